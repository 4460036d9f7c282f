// What converting an S3M song drops or changes, measured against how ScreamTracker 3 plays
// it. The song goes through the converter's own reading steps and pattern writer (nothing is
// written to a file); a model of ScreamTracker 3's per-channel command state follows the order
// list and compares, cell by cell, what the tracker plays with what the module carries; what
// only the raw S3M shows (header flags, order list, channel settings, instrument flags, raw
// values and sample data, the file's end) is read from its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/song.h"
#include "core/source.h"

namespace s3m2qrn {

// The kinds of difference between the module and ScreamTracker 3 playing the S3M. Each has
// one row in the table of loss_kinds (convert/losses.cpp): its key for programs, audibility,
// unit, title, why and what to change.
enum class LossKind {
    file_cut,                      // the file ends before what its headers point to: one place each
    saved_by_other_tracker,        // the tracker-version word names another tracker than ST3
    command_dropped,               // a command letter with no Quarnel effect; key: the letter
    s_subcommand_dropped,          // S other than S8x, SCx, SDx; key: "S3x" and the like
    q_volume_dropped,              // Q keeps its interval, not its volume change
    extra_fine_rounded,            // EEx / FEx become fine slides by x / 4, rounded down
    surround_dropped,              // XA4 (surround) has no Quarnel meaning
    memory_shared,                 // a zero info that ST3's shared memory plays as another value
    memory_recalled,               // a zero info replaced by the value a tracker recalls too
    memory_recalled_out_of_order,  // ... that a tracker recalls otherwise only when the song loops
    fast_volume_slides,            // the song asks for volume slides on the first tick too
    rows_after_break,              // cells in rows after a pattern break
    channel_above_count,           // cells in channels at or above the channel count
    channel_setting_ignored,  // muted or AdLib channels, or unused ones with data, played as sample
                              // channels
    mono_song,                // the S3M is marked mono; the module pans left and right
    global_volume_ignored,    // the header's global volume below 64
    initial_speed_tempo,      // a header speed or tempo outside what ST3 takes
    playback_flag_ignored,    // Amiga limits or the old vibrato of the header's flags
    order_list_cut,           // orders after the entry that ends the list; key: that entry
    jump_renumbered,          // B jumps renumbered because separators left the order list
    sample_16bit,             // 16-bit samples reduced to 8 bits
    sample_16bit_quiet,       // ... whose high bytes leave little of the sound
    sample_stereo,            // stereo samples read as one channel
    sample_packed,            // packed sample data read as plain bytes
    sample_too_short,         // samples shorter than 4 dropped
    loop_switched_off,        // loops shorter than 8 samples (or empty) switched off
    loop_pulled_inside,       // loop points outside the sample pulled inside
    volume_clamped,           // instrument volumes above 64
    rate_clamped,             // c2spd below 1024 raised
    pitch_changed,            // the rate word plays another pitch than ST3 plays the c2spd
    non_sample_instrument,    // AdLib and other non-sample instruments written silent
    note_passed_through,      // notes 240..254 written unchanged; key: "254" or "240-253"
    instrument_above_count,   // cells naming an instrument the module does not have
};

// What a kind of loss does to the sound, compared with a tracker playing the S3M.
enum class Audibility {
    changes,
    may_change,
    none
};

// Where a loss is: a cell (pattern, row, channel), an instrument, a pattern, a channel or an
// order, numbered as the file stores them (channels, patterns, rows and orders from 0,
// instruments from 1); -1 for what does not apply. `what` says what was there and what it
// became.
struct LossPlace {
    int pattern = -1, row = -1, channel = -1, instrument = -1, order = -1;
    std::string what;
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

// Names and words for people and for programs.
const char* audibility_heading(Audibility a);          // "Changes the sound"
const char* audibility_key(Audibility a);              // "changes", "may_change", "none"
const char* loss_kind_key(LossKind kind);              // "command_dropped"
const char* loss_unit(LossKind kind, uint64_t count);  // "cell", "cells", "instrument", ...
bool loss_counted(LossKind kind);  // false for what the song has once (mono, global volume)

}  // namespace s3m2qrn
