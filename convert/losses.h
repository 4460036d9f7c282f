// What converting an S3M song drops or changes. The song goes through the converter's own
// reading steps and pattern writer (nothing is written to a file); what only the raw S3M
// shows (order list, channel settings, instrument flags and raw values, the file's end) is
// read from its bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/song.h"

namespace s3m2qrn {

enum class LossKind {
    command_dropped,          // a command letter with no Quarnel effect; key: the letter
    s_subcommand_dropped,     // S other than S8x, SCx, SDx; key: "S3x" and the like
    q_volume_dropped,         // Q keeps its interval, not its volume change
    extra_fine_rounded,       // EEx / FEx become fine slides by x / 4, rounded down
    memory_recalled,          // a zero info replaced by the channel's remembered value
    rows_after_break,         // cells in rows after a pattern break
    channel_above_count,      // cells in channels at or above the channel count
    channel_setting_ignored,  // muted or AdLib channels, or unused ones with data, played as sample
                              // channels
    mono_song,                // the S3M is marked mono; the module pans left and right
    order_list_cut,           // patterns named after the order list's end
    jump_renumbered,          // B jumps renumbered because separators left the order list
    sample_16bit,             // 16-bit samples reduced to 8 bits
    sample_stereo,            // stereo samples read as one channel
    sample_too_short,         // samples shorter than 4 dropped
    loop_switched_off,        // loops shorter than 8 samples (or empty) switched off
    loop_pulled_inside,       // loop points outside the sample pulled inside
    volume_clamped,           // instrument volumes above 64
    rate_clamped,             // c2spd below 1024 raised
    data_past_end,            // sample or pattern data missing at the end of the file
    non_sample_instrument,    // AdLib and other non-sample instruments written silent
    note_passed_through,      // notes 240..254 written unchanged
    instrument_above_count,   // cells naming an instrument the module does not have
};

// Where a loss is: a cell (pattern, row, channel), an instrument, a pattern, a channel or an
// order; -1 for what does not apply. `what` says what was there and what it became.
struct LossPlace {
    int pattern = -1, row = -1, channel = -1, instrument = -1, order = -1;
    std::string what;
};

struct LossGroup {
    LossKind kind;
    std::string key;                // command letter or S subcommand; empty otherwise
    std::string title;              // one line: what is lost
    uint64_t count = 0;             // cells, instruments, channels or orders
    std::vector<LossPlace> places;  // the first few, in song order
};

struct LossReport {
    Failure failure = Failure::none;  // the converter refuses the song: nothing else is listed
    std::vector<LossGroup> groups;    // in the order of LossKind, then by key
    bool nothing_lost() const { return failure == Failure::none && groups.empty(); }
    const LossGroup* find(LossKind kind, const std::string& key = "") const;
};

constexpr size_t loss_places_kept = 3;

LossReport analyze_losses(std::span<const uint8_t> s3m,
                          int max_instruments = default_max_instruments);

// The report as qrninfo prints it.
std::string format_losses(const LossReport& report, const std::string& path);

}  // namespace s3m2qrn
