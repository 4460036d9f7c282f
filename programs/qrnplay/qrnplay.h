// The qrnplay command: renders a Quarnel module into a WAV file. Callable in-process; the
// executable only passes arguments and output through.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace s3m2qrn {

// Exit codes of qrnplay, in the style of qrninfo's.
namespace qrnplay_exit {
constexpr int ok = 0;          // the WAV file was written; --help; --version
constexpr int usage = 1;       // the command line is wrong
constexpr int unreadable = 2;  // the module cannot be read
constexpr int invalid = 3;     // the module has violations: nothing is played
constexpr int unwritable = 4;  // the WAV file cannot be written
}  // namespace qrnplay_exit

struct QrnplayRun {
    int exit_code = 0;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs the command line `args` (without the program's name); `version` is what --version
// shows. When `progress` is given, a render that takes over a second reports how far it got
// there, on one line rewritten in place.
QrnplayRun run_qrnplay(const std::vector<std::string>& args, const std::string& version,
                       std::FILE* progress = nullptr);

}  // namespace s3m2qrn
