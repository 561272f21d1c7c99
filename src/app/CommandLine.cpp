/*
 * Answers --help, -h and --version from the first argument alone. Any other first argument is
 * refused: one starting with "-" is an unknown option, and anything else is an unexpected
 * argument. After "--", the next argument is always reported as unexpected.
 */
#include "app/CommandLine.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/Log.h"

namespace intercom {

namespace {

constexpr std::string_view kUsage =
    "Usage: intercom [--help] [--version]\n"
    "Push-to-talk voice intercom: sign in, listen and talk on channels, broadcast and place\n"
    "private calls. Without options it opens its window, or brings back the window of the\n"
    "client already running.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n";

}  // namespace

std::optional<int> answerCommandLine(int argc, char** argv) {
    // The first argument decides: the client takes no argument but these two options, so
    // nothing after an answer or a refusal is read.
    if (argc < 2) {
        return std::nullopt;
    }
    std::string_view argument = argv[1];
    if (argument == "--help" || argument == "-h") {
        std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
        return 0;
    }
    if (argument == "--version") {
        std::printf("intercom %s\n", INTERCOM_VERSION);
        return 0;
    }
    // Any other argument starting with "-" is an unknown option.
    bool isOption = argument.starts_with('-');
    if (argument == "--") {
        // A lone "--" starts the client as if there were no arguments.
        if (argc < 3) {
            return std::nullopt;
        }
        argument = argv[2];
        isOption = false;
    }
    // For example, "intercom -- -x" logs "unexpected argument -x", and "intercom -x" logs "unknown
    // option -x".
    logFailure((isOption ? "unknown option " : "unexpected argument ") + std::string(argument));
    std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
    return 2;
}

}  // namespace intercom
