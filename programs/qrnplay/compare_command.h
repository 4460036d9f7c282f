// The command line of `qrnplay --compare`, run in-process like the rest of qrnplay.
#pragma once

#include <string>
#include <vector>

#include "programs/qrnplay/qrnplay.h"

namespace s3m2qrn {

constexpr const char* compare_usage_text =
    "       qrnplay --compare [-maxinstr N] [--as st3] [--seconds N] SONG.s3m [-o DIR]\n";

constexpr const char* compare_help_text =
    "Comparison (--compare): converts SONG.s3m in memory as s3m2qrn does (same -maxinstr),\n"
    "plays it through libopenmpt by the rules of the tracker that saved it (--as st3: of\n"
    "ScreamTracker 3.20) and its module through qrnplay's renderer, channel by channel, and\n"
    "lists where what is heard differs (order, pattern, row, channel; level, pitch, note\n"
    "starts, pan) on standard output. libopenmpt is loaded only for it (Debian: libopenmpt0);\n"
    "the Windows build has no comparison.\n"
    "  -maxinstr N    the largest instrument count accepted, 1 to 128 (default 48)\n"
    "  --as st3       play the song as ScreamTracker 3.20 plays it\n"
    "  --seconds N    compare at most N seconds (default: the whole song, up to 600)\n"
    "  -o DIR         write tracker.wav, module.wav and both renders of each diverging\n"
    "                 channel (channel-NN-tracker.wav, channel-NN-module.wav) into DIR\n"
    "Exit codes of --compare: 0 nothing audible differs, 1 the command line is wrong, 2 the\n"
    "song cannot be read, 3 the song does not convert or libopenmpt cannot play it, 4 a\n"
    "render cannot be written, 5 something audible differs, 6 libopenmpt is not installed\n"
    "(or the build has no comparison).\n";

// Runs `qrnplay --compare ...`; `args` holds the whole command line without the program name.
QrnplayRun run_compare_command(const std::vector<std::string>& args);

}  // namespace s3m2qrn
