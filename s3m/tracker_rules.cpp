/*
 * Decides once, from the S3M song header, which tracker saved a song and the playing rules that
 * follow, and holds ScreamTracker 3's integer period arithmetic and row clock. rules_of reads the
 * version word's high nibble for the tracker, the header flags for the slide and vibrato rules,
 * and several header marks together for the lowest-period cutter. RowClock starts from the song's
 * header speed and tempo and is then fed each row, in play order, through take_row. st3_period
 * feeds equal_step_cents, which sets it against an equal-tempered pitch.
 */
#include "s3m/tracker_rules.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace s3m2qrn {

namespace {

// The trackers the tracker-version word names (its high nibble).
const char* tracker_name(uint32_t version) {
    // Only the high nibble counts: 0x1320 >> 12 = 1 names ScreamTracker 3, and nibble 0 or
    // anything above 7 gives null.
    switch (version >> 12) {
        case 0x1:
            return "ScreamTracker 3";
        case 0x2:
            return "Imago Orpheus";
        case 0x3:
            return "Impulse Tracker";
        case 0x4:
            return "Schism Tracker";
        case 0x5:
            return "OpenMPT";
        case 0x6:
            return "BeRoTracker";
        case 0x7:
            return "CreamTracker";
        default:
            return nullptr;
    }
}

constexpr uint32_t st3 = 0x1, impulse_tracker = 0x3, schism_tracker = 0x4, openmpt = 0x5,
                   berotracker = 0x6;
constexpr uint32_t st3_20 = 0x1320, old_berotracker = 0x4100;
constexpr uint32_t fast_slides_flag = 0x40, amiga_limits_flag = 0x10, st2_vibrato_flag = 0x01;

// The tracker whose players cut the notes at or above the lowest period, from the header's
// marks (see TrackerRules::cuts_lowest_period).
const char* lowest_period_cutter(const S3mHeaderView& header) {
    const uint32_t version = header.tracker_version();
    // All five marks must hold at once. The mask lets the flags hold only 16 and 64: flags 0x50
    // passes, 0x51 fails.
    if (version == st3_20 && header.special() == 0 && header.order_count() % 16 == 0 &&
        header.ultra_click_removal() == 0 &&
        (header.flags() & ~(fast_slides_flag | amiga_limits_flag)) == 0) {
        return "ModPlug Tracker";
    }
    // 0x4100 has nibble 4, which tracker_name gives to Schism Tracker, so the exact word must be
    // tested here apart from the nibble test.
    if (version >> 12 == berotracker || version == old_berotracker) return "BeRoTracker";
    return nullptr;
}

}  // namespace

TrackerRules rules_of(const S3mHeaderView& header) {
    TrackerRules r;
    r.version = header.tracker_version();
    r.tracker = tracker_name(r.version);
    const uint32_t tracker = r.version >> 12;
    r.saved_by_st3 = tracker == st3;
    // A null name (no known tracker) is also taken for shared memory.
    r.shared_memory = tracker == st3 || tracker == openmpt || r.tracker == nullptr;
    const uint32_t flags = header.flags();
    r.fast_slides = (flags & fast_slides_flag) != 0 || r.version == 0x1300;
    r.fast_slides_why =
        (flags & fast_slides_flag) != 0 ? "flag 64 of the header" : "saved by ScreamTracker 3.00";
    // Compares the whole word, so an unknown word of nibble 0 also counts as before 3.20.
    r.silent_global_volume_is_full = r.version < 0x1320;
    r.amiga_limits = (flags & amiga_limits_flag) != 0;
    r.st2_vibrato = (flags & st2_vibrato_flag) != 0;
    r.equal_steps = tracker == impulse_tracker || tracker == schism_tracker;
    r.slides_in_hertz = r.equal_steps;
    r.cuts_lowest_period = lowest_period_cutter(header);
    // Compares the text, not the pointer, so BeRoTracker sets cuts_lowest_period but leaves
    // ramps_restored_volume null.
    const bool modplug = r.cuts_lowest_period != nullptr &&
                         std::string_view(r.cuts_lowest_period) == "ModPlug Tracker";
    if (modplug) r.ramps_restored_volume = r.cuts_lowest_period;
    return r;
}

uint32_t TrackerRules::c2spd(uint32_t stored) const {
    // Clamped before the zero test. ScreamTracker 3's 70000 becomes 65535, another tracker's 70000
    // stays as it is, 0 gives 8363, and 500 gives 1024.
    if (saved_by_st3) stored = std::min<uint32_t>(stored, 65535);
    if (stored == 0) return 8363;
    return std::max<uint32_t>(stored, 1024);
}

RowClock::RowClock(const Song& song) {
    // A header speed of 0 or a tempo below 33 leaves the defaults 6 and 125: tempo 20 plays at
    // 125.
    if (song.initial_speed > 0) speed = song.initial_speed;
    if (song.initial_tempo >= st3_lowest_tempo) tempo = song.initial_tempo;
}

void RowClock::take_row(const PatternGrid& grid, int row, int channels) {
    // Commands count from 'A' = 1, so A is 1 and T is 20. Later channels override earlier ones in
    // the same row.
    constexpr uint8_t set_speed = 'A' - 'A' + 1, set_tempo = 'T' - 'A' + 1;
    for (int c = 0; c < channels; ++c) {
        const PatternCell cell = grid.cell(row, c);
        if (cell.command == set_speed && cell.info != 0) speed = cell.info;
        if (cell.command == set_tempo && cell.info >= st3_lowest_tempo) tempo = cell.info;
    }
}

uint32_t st3_period(int note, uint32_t c2spd) {
    static constexpr uint32_t octave_periods[12] = {1712, 1616, 1524, 1440, 1356, 1280,
                                                    1208, 1140, 1076, 1016, 960,  907};
    // Note 60 with c2spd 8363: octave 5, table 1712, (8363 x 1712 x 32) / (8363 x 32) = 1712.
    if (c2spd == 0 || note <= 0) return 0;
    const int octave = note / 12;
    // Caps the shift so that c2spd << octave cannot overflow 64 bits.
    if (octave > 20) return 0;
    const uint64_t num = uint64_t(8363) * (uint64_t(octave_periods[note % 12]) << 5);
    return uint32_t(num / (uint64_t(c2spd) << octave));
}

double equal_step_cents(int note, uint32_t c2spd) {
    const uint32_t period = st3_period(note, c2spd);
    if (period == 0) return 0;
    // ScreamTracker 3 plays a period p at 8363 x 1712 / p Hz (C-4 of an 8363 Hz sample at
    // period 1712).
    constexpr int c4 = 60;
    // Period 1712 gives 8363 Hz; note 60 at c2spd 8363 gives 8363 Hz too, so 0 cents.
    const double st3_hz = 8363.0 * 1712.0 / double(period);
    const double equal_hz = double(c2spd) * std::exp2(double(note - c4) / 12.0);
    return 1200.0 * std::log2(equal_hz / st3_hz);
}

}  // namespace s3m2qrn
