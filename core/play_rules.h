// Rules of playing a row that the renderer and the losses analysis both follow: how long a tick
// lasts, how a volume slide's info splits into its first-tick and later-tick steps, and how
// vibrato and tremolo remember their speed and depth.
#pragma once

#include <cstddef>
#include <cstdint>

namespace s3m2qrn {

// A tick lasts 2.5 / tempo seconds (the tempo in beats a minute at 24 ticks a beat).
constexpr double tick_milliseconds(int tempo) { return 2500.0 / double(tempo); }

// A tick in frames: that length rounded down to whole frames as trackers' mixers count it; the
// fraction is not carried over, so a song plays as long as it does in a tracker.
constexpr size_t tick_frames(uint32_t rate, int tempo) {
    return size_t(uint64_t(rate) * 5 / (uint64_t(tempo) * 2));
}

// A volume slide's info (D, and the slide half of K and L) as the steps it makes: fine slides
// (DxF, DFx) act on the first tick only, other slides on every later tick; with both nibbles
// set and neither F, the slide goes down. D0F and DF0 slide by 15 on the first tick too, as
// ScreamTracker 3 plays them.
struct VolumeSlideSteps {
    int first_tick = 0;
    int later_ticks = 0;  // on each tick after the first
};

constexpr VolumeSlideSteps volume_slide_steps(uint8_t info) {
    const int high = info >> 4, low = info & 0x0F;
    if (low == 0xF && high != 0) return {high, 0};
    if (high == 0xF && low != 0) return {-low, 0};
    const int first = info == 0x0F ? -15 : info == 0xF0 ? 15 : 0;
    return {first, low != 0 ? -low : high};
}

// Vibrato's and tremolo's speed (high nibble) and depth (low nibble): each nibble is kept until
// a nonzero one replaces it.
struct NibbleMemory {
    uint8_t value = 0;
    uint8_t take(uint8_t info) {
        if (info & 0xF0) value = uint8_t((value & 0x0F) | (info & 0xF0));
        if (info & 0x0F) value = uint8_t((value & 0xF0) | (info & 0x0F));
        return value;
    }
    int speed() const { return value >> 4; }
    int depth() const { return value & 0x0F; }
};

}  // namespace s3m2qrn
