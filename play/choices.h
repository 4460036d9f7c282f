// Where a module's meaning is open, how the renderer chose to play it. Each choice is a test
// here that the renderer's effects (play/effects.cpp) make where they play it, and the words
// that `qrnplay --compare` labels a difference with where a cell meets it: a change to how the
// renderer plays one of these is made here, its words beside it.
#pragma once

#include <cstdint>

#include "qrn/reader.h"

namespace s3m2qrn::play {

enum class OpenChoice {
    none,
    surround_pan,        // X (or S8x) past 0x80
    slide_both_digits,   // Dxy with both digits set, neither F
    delay_never_plays,   // SD0, or SDx at or past the row's last tick
    cut_at_tick_zero,    // SC0
    offset_past_end,     // Ox past the end of the sample the cell starts
    porta_keeps_sample,  // G or L to a note naming another instrument than the sample playing
};

// A pan past 0x80 (XA4 is surround) is left as it was.
constexpr bool pan_left_as_it_was(uint8_t parameter) { return parameter > 0x80; }

// A volume slide with both digits set, neither of them F (a fine slide), slides down.
constexpr bool slide_goes_down_with_both_digits(uint8_t parameter) {
    const int hi = parameter >> 4, lo = parameter & 0x0F;
    return hi != 0 && lo != 0 && hi != 0xF && lo != 0xF;
}

// SD0 holds its cell back for good; a delay at or past the row's last tick never comes either.
constexpr bool delay_holds_for_good(int delay) { return delay == 0; }

// SC0 cuts nothing: the cut comes on a tick after the first.
constexpr bool cut_cuts_nothing(int tick) { return tick == 0; }

// A sample offset at or past the sample's end: a looped sample starts at its loop, another one
// stays silent.
constexpr bool offset_past_end(uint32_t offset, uint32_t length) { return offset >= length; }

// A tone portamento to a note goes on with the sample playing, whatever instrument the cell
// names, as ScreamTracker 3 does through the Gravis card; through the Sound Blaster it changes
// to the named instrument's sample. Only a channel that plays no sample yet starts one.
constexpr bool portamento_keeps_sample(bool tone_portamento, bool sample_set) {
    return tone_portamento && sample_set;
}

// The sample each channel plays, followed cell by cell in the order the song plays them as the
// renderer changes it: a note starts its instrument's sample, a tone portamento keeps the one
// set. It finds the cells where a tone portamento meets another instrument than the sample.
class PlayingSamples {
public:
    // The choice the renderer makes at `cell` of `module` for the sample, with what it changes.
    OpenChoice step(const QrnEntry& cell, const QrnModule& module);

private:
    static constexpr size_t channels = 32;
    int instrument_[channels] = {};
    int sample_[channels] = {};  // the instrument whose sample the channel plays, 0 for none
};

// The choice the renderer makes for `cell` of `module` where the song plays at `speed` ticks a
// row; none where the cell's meaning is not open.
OpenChoice open_choice_of(const QrnEntry& cell, const QrnModule& module, int speed);

// The choice in words, as the comparison's report labels a difference: "a note cut at tick 0
// cuts nothing"; empty for none.
const char* open_choice_words(OpenChoice choice);

}  // namespace s3m2qrn::play
