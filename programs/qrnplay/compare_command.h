// The command line of `qrnplay --compare`, run in-process like the rest of qrnplay.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "programs/qrnplay/qrnplay.h"

namespace s3m2qrn {

// compare/reference_player.h: qrnplay's command line (qrnplay_command) includes this header for
// the help text without the comparison.
class ReferencePlayer;

// Exit codes of a comparison, beside qrnplay's own (qrnplay.h).
namespace compare_exit {
constexpr int same = 0;        // nothing audible diverges
constexpr int unreadable = 2;  // the song cannot be read
constexpr int unplayable = 3;  // the song does not convert, or libopenmpt cannot read it
constexpr int unwritable = 4;  // a render of -o DIR cannot be written
constexpr int diverges = 5;    // something audible diverges
constexpr int no_openmpt = 6;  // libopenmpt is not installed (or not on this system)
}  // namespace compare_exit

constexpr const char* compare_usage_text =
    "       qrnplay --compare [-maxinstr N] [--as st3] [--seconds N] [--json] SONG.s3m\n"
    "               [--with OTHER.qrn|OTHER.s3m] [-o DIR]\n";

// Lines of --help's options and exit codes, and the paragraph on the comparison.
constexpr const char* compare_help_options =
    "  --compare      compare SONG.s3m as the tracker plays it with its module (below)\n"
    "  --as st3       with --compare, and for b while playing SONG.s3m: play the song as\n"
    "                 ScreamTracker 3.20 plays it\n"
    "  --with OTHER   with --compare: hear OTHER.qrn (or OTHER.s3m's module) instead\n"
    "  --json         with --compare: the report as one JSON document\n";

constexpr const char* compare_help_codes =
    "  5  --compare: something audible differs\n"
    "  6  --compare: libopenmpt is not installed (or this build has no comparison)\n";

constexpr const char* compare_help_text =
    "--compare converts SONG.s3m in memory as s3m2qrn does (same -maxinstr), plays it through\n"
    "libopenmpt by the rules of the tracker that saved it (or of ScreamTracker 3.20) and its\n"
    "module through the renderer, channel by channel, and lists on standard output where what\n"
    "is heard differs: order, pattern, row and channel; level, pitch, note starts, pan; for how\n"
    "long; under each, what explains it: the item of the song's losses report (qrninfo\n"
    "--losses) at that place or for its channel, or \"not explained by the report\" (the\n"
    "renderer's choices are labelled on the line); a last line counts them. --with OTHER\n"
    "compares the tracker's SONG with OTHER.qrn, or with OTHER.s3m converted, instead of\n"
    "SONG's own module. --json prints the same as one JSON document. --seconds N compares the "
    "first N seconds (up to 600, the default); -o DIR writes\n"
    "tracker.wav and module.wav (the whole mixes) and channel-NN-tracker.wav and\n"
    "channel-NN-module.wav for each channel that differs into the folder DIR. libopenmpt is\n"
    "loaded only for it (Debian: libopenmpt0); the Windows build has no comparison. With\n"
    "--compare, exit code 2 means the song cannot be read, 3 that it does not convert or\n"
    "libopenmpt cannot play it, 4 that a render cannot be written.\n";

// Reads `qrnplay --compare ...`; `args` holds the whole command line without the program name.
// Gives a CompareRequest, or the usage error.
QrnplayRequest parse_compare_line(const std::vector<std::string>& args);

// Compares the song and gives the report of what differs. When `progress` is given, how far
// the rendering has come is shown there on one line rewritten in place, and wiped at the end.
QrnplayRun run_compare(const CompareRequest& request, std::FILE* progress = nullptr);

// Where a comparison runs when it is not on a terminal: the page hands in its own reference
// player (libopenmpt's browser build, played from JavaScript), runs it on its one thread and
// shows the progress itself.
struct CompareHost {
    const ReferencePlayer* tracker = nullptr;  // null: the system's libopenmpt, loaded
    int threads = 0;                           // as CompareOptions::threads
    std::function<void(double)> progress;      // as CompareOptions::progress
};

// The same comparison run by `host`.
QrnplayRun run_compare(const CompareRequest& request, const CompareHost& host);

// The progress line of a comparison `share` (0 to 1) done: "qrnplay: comparing, 42 %".
std::string compare_progress_text(double share);

}  // namespace s3m2qrn
