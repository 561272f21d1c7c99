#pragma once

#include <optional>

namespace intercom {

// Answers the command line as a Linux desktop program does, before anything else of the client
// starts: --help (or -h) and --version on standard output, for status 0; an argument that the
// client does not take with one line naming it and the usage on standard error, for status 2.
// Returns the status that the program then ends with, or nothing when the client is to start.
std::optional<int> answerCommandLine(int argc, char** argv);

}  // namespace intercom
