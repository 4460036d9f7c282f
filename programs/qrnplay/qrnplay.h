// The qrnplay command: plays a Quarnel module through the sound device, renders it into a WAV
// file, or compares an S3M song's module with the tracker's playback. The command line is
// read once into one request, then run; callable in-process, the executable only passes
// arguments and output through.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "play/renderer.h"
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
};

// FILE.qrn into a WAV file (-o OUT.wav or --render).
struct RenderRequest {
    std::string path;
    std::string output;  // the WAV file
    RenderSettings settings;
    double seconds = 0;  // stop after this much of the song (0: no limit)
};

// --compare SONG.s3m.
struct CompareRequest {
    std::string path;
    int max_instruments = 48;
    bool as_st3 = false;
    double seconds = 0;       // 0: the engine's limit
    std::string renders_dir;  // -o DIR
    std::string with;         // --with OTHER: the module (or song) to hear instead of SONG's
    bool json = false;        // --json: the report as one JSON document
};

// What a command line asks for: an answer already known (--help, --version, a usage error),
// a render, live playback or a comparison.
using QrnplayRequest = std::variant<QrnplayRun, RenderRequest, LiveOptions, CompareRequest>;

// Reads the command line `args` (without the program's name); `version` is what --version
// shows. Nothing is read or written but the arguments.
QrnplayRequest parse_qrnplay(const std::vector<std::string>& args, const std::string& version);

// Writes the module of `request` into its WAV file; `progress`, when given, gets a line
// rewritten in place while a long render runs.
QrnplayRun run_render(const RenderRequest& request, std::FILE* progress = nullptr);

// Where a run writes what it prints as it goes: a render's progress, live playback's lines.
struct QrnplayStreams {
    // When given, a render that takes over a second reports how far it got there, on one line
    // rewritten in place.
    std::FILE* progress = nullptr;
    std::FILE* out = stdout;
    std::FILE* err = stderr;
};

// Carries out `request`. Live playback takes the terminal and the sound device and prints as it
// plays, through `streams`; the other requests give their text in the run.
QrnplayRun run_request(const QrnplayRequest& request, const QrnplayStreams& streams = {});

// parse_qrnplay, then run_request.
QrnplayRun run_qrnplay(const std::vector<std::string>& args, const std::string& version,
                       std::FILE* progress = nullptr);

// The reader's violations, one a line with its file offset.
std::string violation_list(const QrnModule& module);

}  // namespace s3m2qrn
