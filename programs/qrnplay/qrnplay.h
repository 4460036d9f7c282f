// The qrnplay command: plays a Quarnel module through the sound device, or renders it into a
// WAV file. Callable in-process; the executable only passes arguments and output through, and
// runs live playback when the command line asks for it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "programs/qrnplay/live.h"
#include "qrn/reader.h"

namespace s3m2qrn {

// Exit codes of qrnplay, in the style of qrninfo's.
namespace qrnplay_exit {
constexpr int ok = 0;          // the WAV file was written; --help; --version
constexpr int usage = 1;       // the command line is wrong
constexpr int unreadable = 2;  // the module cannot be read
constexpr int invalid = 3;     // the module has violations: nothing is played
constexpr int unwritable = 4;  // the WAV file cannot be written
constexpr int no_device = 6;   // no sound device could be opened, or it failed while playing
}  // namespace qrnplay_exit

struct QrnplayRun {
    int exit_code = 0;
    std::string out;  // standard output
    std::string err;  // standard error
    // Set when the command line asks to play live: the caller runs it (run_live), since it
    // takes the terminal and the sound device; nothing has been done yet.
    std::optional<LiveOptions> live;
};

// Runs the command line `args` (without the program's name); `version` is what --version
// shows. When `progress` is given, a render that takes over a second reports how far it got
// there, on one line rewritten in place.
QrnplayRun run_qrnplay(const std::vector<std::string>& args, const std::string& version,
                       std::FILE* progress = nullptr);

// The whole file at `path`; false when it cannot be read.
bool read_module_file(const std::string& path, std::vector<uint8_t>& bytes);
// The reader's violations, one a line with its file offset.
std::string violation_list(const QrnModule& module);

}  // namespace s3m2qrn
