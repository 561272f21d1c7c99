/*
 * Starts the server: parses the options, loads the data file, starts signalling and then HTTP on
 * the loopback address, prints both ports, and then waits for SIGINT or SIGTERM to stop both.
 */
#include <csignal>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "server/HTTPServer.h"
#include "server/ServerOptions.h"
#include "server/ServerState.h"
#include "server/SignallingServer.h"

using namespace intercom::server;

int main(int argc, char** argv) {
    intercom::setLogProgramName("intercom-server");
    // Blocked before any thread starts, so that only the wait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads started later inherit this mask, so none of them is interrupted by these signals.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const auto parsed = parseServerOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.command == Command::showHelp) {
        std::cout << serverHelp();
        return 0;
    }
    if (parsed.command == Command::showVersion) {
        std::cout << "intercom-server " << INTERCOM_VERSION << "\n";
        return 0;
    }
    if (!parsed.options) {
        intercom::logFailure(parsed.error);
        std::cerr << serverHelp();
        // Exit status 2 marks bad options; a data file or listening failure gives 1.
        return 2;
    }
    const auto& options = *parsed.options;

    std::optional<ServerState> state;
    try {
        state.emplace(ServerData::load(options.dataFile));
    } catch (const DataFileError& error) {
        intercom::logFailure(error.what());
        return 1;
    }

    SignallingServer signalling(*state);
    std::error_code error;
    // Port 0 lets the system pick a free port, so the printed lines below give the port actually
    // bound.
    const auto signallingPort = signalling.start("127.0.0.1", options.signallingPort, error);
    if (!signallingPort) {
        intercom::logFailure("cannot listen on signalling port " +
                             std::to_string(options.signallingPort) + ": " + error.message());
        return 1;
    }

    // The HTTP side pushes frames through `signalling.push`, which blocks until the network thread
    // has run the push.
    HTTPServer http(*state,
                    [&signalling](std::int64_t userId, std::span<const std::uint8_t> frame) {
                        return signalling.push(userId, frame);
                    });
    const auto httpPort = http.start("127.0.0.1", options.httpPort, error);
    if (!httpPort) {
        intercom::logFailure("cannot listen on HTTP port " + std::to_string(options.httpPort) +
                             ": " + error.message());
        return 1;
    }
    // Printed only after both servers listen, so a reader of standard output knows both are up.
    std::cout << "http " << *httpPort << std::endl;
    std::cout << "signalling " << *signallingPort << std::endl;

    int received = 0;
    // Returns once one of the blocked signals is pending, and takes it.
    sigwait(&stopSignals, &received);
    // The HTTP side first: an operator's push waits on the signalling thread.
    http.stop();
    signalling.stop();
    return 0;
}
