// What converting an S3M song drops or changes, measured against how ScreamTracker 3 plays
// it. The song goes through the converter's own reading steps and pattern writer (nothing is
// written to a file); a model of ScreamTracker 3's per-channel command state follows the song
// as it plays (its jumps, breaks and pattern loops) and compares, cell by cell, what the
// tracker plays with what the module carries; what only the raw S3M shows (header flags, order
// list, channel settings, instrument flags, raw values and sample data, the file's end) is read
// from its bytes, through the typed views of s3m/views.h, and the rules of the tracker that
// saved the song are decided once from its header (s3m/tracker_rules.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "convert/loss_kinds.h"
#include "core/failure.h"
#include "core/song.h"
#include "core/source.h"

namespace s3m2qrn {

// Where a loss is: a cell (pattern, row, channel), an instrument, a pattern, a channel or an
// order, numbered as the file stores them (channels, patterns, rows and orders from 0,
// instruments from 1); -1 for what does not apply. `what` says what was there and what it
// became.
struct LossPlace {
    int pattern = -1, row = -1, channel = -1, instrument = -1, order = -1;
    std::string what;
    // Of a note played at another pitch than the tracker's: how far, in cents (0 otherwise).
    double cents = 0;
};

struct LossGroup {
    LossKind kind;
    std::string key;  // command letter, S subcommand, ...; empty otherwise
    Audibility audibility = Audibility::changes;
    std::string title;              // one line: what is lost
    std::string why;                // why it is audible or not
    std::string hint;               // what to change in the song to avoid it
    uint64_t count = 0;             // cells, instruments, channels or orders
    std::vector<LossPlace> places;  // the first few (or all), in song order
};

struct LossReport {
    Failure failure = Failure::none;  // the converter refuses the song: nothing else is listed
    std::vector<LossGroup> groups;    // in the order of LossKind, then by key
    // The instruments' names as the S3M holds them (up to 22 bytes, control bytes as '.'),
    // from instrument 1 on; empty names for instruments without one.
    std::vector<std::string> instrument_names;
    bool nothing_lost() const { return failure == Failure::none && groups.empty(); }
    const LossGroup* find(LossKind kind, const std::string& key = "") const;
};

constexpr size_t loss_places_kept = 3;
constexpr size_t all_loss_places = SIZE_MAX;

// Reads the song from `s3m` as the converter does; the bytes are read where they are needed,
// so a source on a file is not held in memory. At most `places_kept` places of each group are
// kept (every one is counted).
LossReport analyze_losses(Source& s3m, int max_instruments = default_max_instruments,
                          size_t places_kept = loss_places_kept);
LossReport analyze_losses(std::span<const uint8_t> s3m,
                          int max_instruments = default_max_instruments,
                          size_t places_kept = loss_places_kept);

}  // namespace s3m2qrn
