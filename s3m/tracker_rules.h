// Which tracker saved an S3M song, and the rules of playing it that follow, decided once from
// the song header: the tracker-version word names the tracker, the flags and the global volume
// byte say the rest.
#pragma once

#include <cstdint>

#include "core/play_rules.h"
#include "core/song.h"
#include "s3m/views.h"

namespace s3m2qrn {

struct TrackerRules {
    uint32_t version = 0;           // the tracker-version word
    const char* tracker = nullptr;  // its name; none for a word no known tracker writes
    bool saved_by_st3 = false;
    // ScreamTracker 3's one remembered info per channel, shared by D, E, F, I, J, K, L, Q, R
    // and S. OpenMPT plays and saves S3M songs by these rules too, and a song of an unknown
    // tracker is taken for one; the others keep separate memories, like Impulse Tracker.
    bool shared_memory = false;
    // Volume slides on every tick of a row, the first too: flag 64, or ScreamTracker 3.00.
    bool fast_slides = false;
    const char* fast_slides_why = "";
    // ScreamTracker 3 before 3.20 played a global volume of 0 at full volume.
    bool silent_global_volume_is_full = false;
    bool amiga_limits = false;  // flag 16
    bool st2_vibrato = false;   // flag 1: the old vibrato of ScreamTracker 2
    // Impulse Tracker, and Schism Tracker after it, tune a note in equal steps from the
    // sample's c2spd (c2spd x 2^(semitones from C-4 / 12)) where ScreamTracker 3 reads its
    // table of periods: the song was heard so when it was made.
    bool equal_steps = false;
    // The tracker that cuts a note whose period comes to the lowest (st3_lowest_period) or
    // below, leaving the channel silent until its next note, where ScreamTracker 3 plays it at
    // that period; none for a song of another tracker. ModPlug Tracker (and OpenMPT before it
    // wrote its own version word) saves ScreamTracker 3.20's word, but no click removal, no
    // special word, an order count a multiple of 16 and no flags but 16 and 64, which
    // ScreamTracker 3 never writes together; BeRoTracker plays by the same rule.
    const char* cuts_lowest_period = nullptr;
    // The tracker whose players, when an instrument without a note restores a playing note's
    // volume, slide up to it over the whole tick where ScreamTracker 3 sets it at once (so
    // libopenmpt plays ModPlug Tracker's songs); none for a song of another tracker.
    const char* ramps_restored_volume = nullptr;
    // Impulse Tracker, and Schism Tracker after it, slide a note's pitch (E, F) in Hz: each
    // tick's step in periods is turned into one of frequency, rounded down, and nothing stops
    // the note at a lowest pitch, where ScreamTracker 3 adds the step to the period and holds
    // it at st3_highest_period.
    bool slides_in_hertz = false;

    // The pitch the tracker plays a sample at: a c2spd above 65535 read as 65535 (by
    // ScreamTracker 3 itself only), 0 as 8363, and below 1024 as 1024.
    uint32_t c2spd(uint32_t stored) const;
};

TrackerRules rules_of(const S3mHeaderView& header);

// A note's period as ScreamTracker 3 computes it, in integers: 8363 x (table period << 5) /
// (c2spd << octave), rounded down, where the table holds the twelve periods of the octave below
// C-0 for a sample at 8363 Hz (1712 for C). `note` counts as the song's cells do (12 x octave +
// semitone + 12, C-4 = 60, which plays the sample at c2spd); 0 for no note or no rate.
uint32_t st3_period(int note, uint32_t c2spd);

// How far a tracker tuning in equal steps plays `note` from ScreamTracker 3's period of it
// (st3_period), in cents, above 0 where the equal step is the higher; 0 where either is no
// pitch. The table's E to A lie 3 to 4 cents sharp of the equal steps, its others within 1.5;
// short periods (high notes, fast samples) round further apart.
double equal_step_cents(int note, uint32_t c2spd);
// The lowest tempo ScreamTracker 3 takes (T21): a lower one is ignored, in the header too.
constexpr int st3_lowest_tempo = 33;
// The speed and tempo the rows of a song play at, as ScreamTracker 3 keeps them: from the
// header where it takes its values, then each row's A and T, which set them from the row's
// first tick.
struct RowClock {
    int speed = 6, tempo = 125;

    RowClock() = default;
    explicit RowClock(const Song& song);
    // Takes the row's speed and tempo.
    void take_row(const PatternGrid& grid, int row, int channels);
    // How long the row plays, once.
    double row_seconds() const { return speed * tick_milliseconds(tempo) / 1000; }
};

// The shortest period (the highest pitch) ScreamTracker 3 plays: a shorter one plays at it.
constexpr uint32_t st3_lowest_period = 64;
// The longest period (the lowest pitch) ScreamTracker 3 slides a note to: it holds it there.
constexpr uint32_t st3_highest_period = 32767;
// A period's pitch in Hz is this over the period, in ScreamTracker 3 and in the trackers that
// slide in Hz (1712 x 8363: the period of C-4 on a sample at 8363 Hz, times that rate).
constexpr uint32_t period_hertz = 1712 * 8363;

// A set-panning info (X00 to X80) as a tracker places it, on the 0..256 scale: info x 2.
inline int tracker_pan_of_x(uint8_t info) { return info * 2; }

}  // namespace s3m2qrn
