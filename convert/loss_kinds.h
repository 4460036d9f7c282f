// The kinds of loss the analysis reports, and their one table: for each kind (and key where
// the key changes its meaning) the name programs use, what it does to the sound, what it counts,
// and the words for people.
#pragma once

#include <cstdint>
#include <string>

namespace s3m2qrn {

// The kinds of difference between the module and ScreamTracker 3 playing the S3M. Each has
// one row in the table of loss_kinds (convert/loss_kinds.cpp): its key for programs, audibility,
// unit, title, why and what to change.
enum class LossKind {
    file_cut,                      // the file ends before what its headers point to: one place each
    pattern_ends_early,            // a pattern's length word counts fewer bytes than its rows take
    saved_by_other_tracker,        // the tracker-version word names another tracker than ST3
    command_dropped,               // a command letter with no Quarnel effect; key: the letter
    s_subcommand_dropped,          // S other than S8x, SCx, SDx; key: "S3x" and the like
    q_volume_dropped,              // Q keeps its interval, not its volume change
    extra_fine_rounded,            // EEx / FEx become fine slides by x / 4, rounded down
    surround_dropped,              // XA4 (surround) has no Quarnel meaning
    pan_changed,                   // X with an info the module reads as one of the 16 positions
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
    note_pitch_changed,       // a note (with its instrument) whose period ST3 rounds otherwise
    equal_step_pitch,         // a note the tracker that saved the song tuned in equal steps
    held_note_drift,          // a long note a few cents apart, whose sample runs ahead or behind
    lowest_period_cut,        // a note at ST3's lowest period, which the saving tracker cuts
    restored_volume_ramped,   // an instrument without a note, whose volume the tracker slides to
    slide_in_hertz,           // a pitch slide the saving tracker runs in Hz, audibly elsewhere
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

// One row per kind of loss (and per key where the key changes what it means): what programs
// call it, what it does to the sound, what it counts, and the words for people. "{}" in a title
// or hint stands for the group's detail, which the analysis gives.
struct LossKindRow {
    LossKind kind;
    const char* key;  // "" for every key of the kind
    const char* name;
    Audibility audibility;
    const char* unit;
    const char* units;
    bool counted;  // false for what a song has once
    const char* title;
    const char* why;
    const char* hint;
};

// The row of a kind and key: the key's own row, else the kind's row for every key.
const LossKindRow& loss_kind_row(LossKind kind, const std::string& key = "");

// Names and words for people and for programs.
const char* audibility_heading(Audibility a);          // "Changes the sound"
const char* audibility_key(Audibility a);              // "changes", "may_change", "none"
const char* loss_kind_key(LossKind kind);              // "command_dropped"
const char* loss_unit(LossKind kind, uint64_t count);  // "cell", "cells", "instrument", ...
bool loss_counted(LossKind kind);  // false for what the song has once (mono, global volume)

}  // namespace s3m2qrn
