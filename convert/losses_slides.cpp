#include <algorithm>
#include <cmath>
#include <utility>

#include "convert/losses_analysis.h"
#include "core/text.h"

namespace s3m2qrn::loss_analysis {

namespace {

constexpr int note_cut = 254;

// A note's pitch as ScreamTracker 3 slides it and as a tracker that slides in Hz does.
struct SlidingPitch {
    int64_t period = 0;      // ScreamTracker 3's; 0 while no note is known to sound
    int64_t hertz = 0;       // the other tracker's
    double start_cents = 0;  // how far apart the note starts (its equal step)
    int pattern = -1;        // where the note was last stepped
    bool listed = false;     // its drift listed in that pattern
    bool held = false;       // ScreamTracker 3 holds it at its longest period
};

// ScreamTracker 3 adds the step to the period and holds it at its longest.
int64_t st3_slid(int64_t period, int step) {
    return std::clamp<int64_t>(period + step, 1, st3_highest_period);
}

// A tracker sliding in Hz turns the step into one of frequency, rounded down: a slide down
// never ends; 0 where a slide up passes period 1, which stops the note (as the module and
// ScreamTracker 3 silence it there too, nothing is heard apart).
int64_t hertz_slid(int64_t hertz, int step) {
    const int64_t base = period_hertz;
    if (step >= 0) return base * hertz / (hertz * step + base);
    const int64_t divisor = base + hertz * step;
    return divisor <= 0 ? 0 : base * hertz / divisor;
}

// How far the tracker's pitch lies above ScreamTracker 3's, in cents; ScreamTracker 3 plays a
// period shorter than its shortest at that.
double cents_apart(const SlidingPitch& s) {
    const int64_t period = std::max<int64_t>(s.period, st3_lowest_period);
    const double st3_hertz = double(period_hertz) / double(period);
    return 1200.0 * std::log2(double(s.hertz) / st3_hertz);
}

}  // namespace

void Analysis::slide_step(const PatternCell& cell, int p, int r, int c, St3Channels& st3) {
    if (r >= rows_[size_t(p)]) return;  // not in the module
    const bool new_pattern = st3.slide_pattern[c] != p;
    st3.slide_pattern[c] = p;
    const bool down = cell.command == command('E'), up = cell.command == command('F');
    if ((down || up) && cell.info != 0) st3.slide_info[c] = cell.info;
    const auto add = [&](int instrument, int note, int step, int ticks, std::string what) {
        slide_steps_.push_back(
            {c, instrument, note, step, ticks, cell_place(p, r, c, std::move(what))});
    };
    const std::string written = command_text(cell.command, cell.info);
    // A tone portamento slides to its note from wherever the pitch is: which pitch each
    // tracker then plays is not followed.
    const bool tone_portamento = cell.command == command('G') || cell.command == command('L');
    if (cell.note == note_cut || (cell.note != 0 && cell.note < 240 && tone_portamento)) {
        add(0, -1, 0, 0, written);
        return;
    }
    if (cell.note != 0 && cell.note < 240 && st3.instrument[c] != 0) {
        add(st3.instrument[c], cell.note, 0, 0, written);
    }
    if (down || up) {
        // EFx slides 4x periods once, EEx x once, Exx 4xx on each tick but the first.
        const uint8_t info = st3.slide_info[c];
        int step = info * 4, ticks = st3.clock.speed - 1;
        if (info >> 4 == 0xF) {
            step = (info & 0x0F) * 4;
            ticks = 1;
        } else if (info >> 4 == 0xE) {
            step = info & 0x0F;
            ticks = 1;
        }
        add(0, 0, up ? -step : step, std::max(ticks, 0), written);
    } else if (new_pattern) {
        add(0, 0, 0, 0, "the note sounds on");
    }
    // A volume of 0 silences the note: its pitch is heard no more.
    if (cell.volume_kind == VolumeKind::volume && cell.volume == 0) add(0, -1, 0, 0, written);
}

// Each note's slides as ScreamTracker 3 runs them and as the tracker that saved the song
// does, in the order the song plays them: the first row of each pattern where the two
// pitches lie audibly further apart than where the note started is listed, and the row where
// ScreamTracker 3 comes to hold the note at its longest period; each once the note is heard
// on past that row (a new note on the next row leaves a row's slide unheard).
void Analysis::slides_in_hertz() {
    SlidingPitch pitch[max_channels];
    std::vector<LossPlace> pending(max_channels);  // a place to list once the note sounds on
    const auto confirm = [&](int c) {
        if (pending[size_t(c)].pattern < 0) return;
        found_.add(LossKind::slide_in_hertz, "", std::move(pending[size_t(c)]));
        pending[size_t(c)] = LossPlace{};
    };
    for (SlideStep& s : slide_steps_) {
        SlidingPitch& at = pitch[s.channel];
        const LossPlace& waiting = pending[size_t(s.channel)];
        if (s.note != 0) {
            // Rows the slid pitch sounded for, counting a pattern's end as its row 63.
            const int rows =
                waiting.pattern == s.place.pattern ? s.place.row - waiting.row : s.place.row + 1;
            if (rows > 1) confirm(s.channel);
            pending[size_t(s.channel)] = LossPlace{};
            at = SlidingPitch{};
            at.pattern = s.place.pattern;
            const auto c2spd = tracker_c2spd_.find(s.instrument);
            if (s.note < 0 || c2spd == tracker_c2spd_.end()) continue;
            at.period = st3_period(s.note, c2spd->second);
            at.hertz = int64_t(double(c2spd->second) * std::exp2((s.note - 60) / 12.0));
            if (at.period == 0 || at.hertz == 0) at.period = 0;
            if (at.period != 0) at.start_cents = cents_apart(at);
            continue;
        }
        confirm(s.channel);
        if (at.period == 0) continue;
        if (s.place.pattern != at.pattern) {
            at.pattern = s.place.pattern;
            at.listed = false;
        }
        for (int t = 0; t < s.ticks && at.hertz != 0; ++t) {
            at.period = st3_slid(at.period, s.step);
            at.hertz = hertz_slid(at.hertz, s.step);
        }
        if (at.hertz == 0) at.period = 0;
        // Where ScreamTracker 3 comes to hold the note, the other tracker slides on: listed.
        const bool held = at.period == st3_highest_period && !at.held;
        at.held = at.held || held;
        if ((at.listed && !held) || at.period == 0) continue;
        const double drift = cents_apart(at) - at.start_cents;
        if (!held && std::fabs(drift) < audible_cents) continue;
        std::string what =
            format_text(": %s plays the note %.0f cents %s than ScreamTracker 3 here",
                        rules_.tracker, std::fabs(drift), drift < 0 ? "lower" : "higher");
        if (held) what += ", which holds it at its longest period (32767)";
        at.listed = true;
        s.place.what += what;
        pending[size_t(s.channel)] = std::move(s.place);
    }
    for (int c = 0; c < max_channels; ++c) confirm(c);
}

}  // namespace s3m2qrn::loss_analysis
