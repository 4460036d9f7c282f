// qrnplay's live playback: the module (or an S3M song converted in memory, and with --watch
// converted again on each save) played through the sound device, with the rows shown and keys read
// on a terminal, or one line per order when standard output is no terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "core/song.h"

namespace s3m2qrn {

struct LiveOptions {
    std::string path;          // FILE.qrn or SONG.s3m
    bool watch = false;        // convert `path` and play it again whenever it changes
    int max_instruments = 48;  // SONG.s3m: the converter's -maxinstr
    std::string output_dir;    // --watch -o DIR: each good conversion also written there
    int start_order = 0;       // --start
    bool loop = false;         // --loop: the order list again at its end
    uint32_t buffer_ms = 0;    // --buffer (0: default_buffer_ms)
    std::string device;        // --device (empty: the default device)
    double seconds = 0;        // --seconds: stop after this much of the song (0: no limit)
    bool as_st3 = false;       // --as st3: b plays the song as ScreamTracker 3.20 plays it
};

constexpr uint32_t default_buffer_ms = 100;
constexpr uint32_t lowest_buffer_ms = 5;
constexpr uint32_t highest_buffer_ms = 2000;

// --start's order in the module: `start` counts the module's orders, or, for an S3M song
// (`s3m` its order list's positions), the S3M's order list as the tracker numbers it,
// separators ("+++") counted, a separator starting at the order after it. `last` is the last
// order that may be given; `order` is empty for one out of range.
struct StartOrder {
    std::optional<size_t> order;
    int last = 0;
};
StartOrder start_order(int start, size_t module_orders, const OrderPositions* s3m);

// Plays until the song ends (without --loop), `q`, or a signal, printing as it plays to `out`
// (without a terminal, a line per order) and `err` (errors, the notes of a save). Gives the
// exit code (qrnplay_exit). A run ended by SIGINT, SIGTERM or SIGHUP ends the process by that
// signal once the terminal is restored.
int run_live(const LiveOptions& options, std::FILE* out, std::FILE* err);

}  // namespace s3m2qrn
