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
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && (argument == "--help" || argument == "-h")) {
            std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
            return 0;
        }
        if (!optionsEnded && argument == "--version") {
            std::printf("intercom %s\n", INTERCOM_VERSION);
            return 0;
        }
        const bool isOption = !optionsEnded && argument.starts_with('-');
        logFailure((isOption ? "unknown option " : "unexpected argument ") + std::string(argument));
        std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
        return 2;
    }
    return std::nullopt;
}

}  // namespace intercom
