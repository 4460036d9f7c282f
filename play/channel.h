// What the renderer keeps per sample and per channel: the sequencer, the effects and the mixer
// all work on these records.
#pragma once

#include <cstdint>
#include <vector>

#include "core/play_rules.h"
#include "qrn/reader.h"

namespace s3m2qrn::play {

// A sample ready to play: its bytes followed by the bytes interpolation reads past the end
// (the loop start for a looped sample, silence otherwise).
struct Sample {
    std::vector<float> data;  // the 8-bit values, converted once for the mixer
    uint32_t length = 0;
    uint32_t loop_start = 0, loop_end = 0;  // loop_end 0: no loop
    uint32_t c2spd = 0;                     // playback rate of C-4, from the rate word
    uint8_t volume = 0;
};

struct Channel {
    // What plays.
    const Sample* sample = nullptr;
    bool playing = false;
    uint64_t position = 0;   // 32.32 fixed point, in sample frames
    uint64_t increment = 0;  // 32.32 per output frame
    float left = 0, right = 0;
    float peak = 0;  // the largest sample value (0 to 128) mixed in this tick
    // Pitch and volume state.
    int instrument = 0;  // last instrument number named, 1-based; 0 none
    int note = 0;        // last note played (for arpeggio)
    int period = 0;      // base period, changed by slides
    int target_period = 0;
    int volume = 0;  // 0..64
    int pan = 128;   // 0 left .. 256 right
    // The row's effect.
    uint8_t effect = 0, parameter = 0;
    bool has_effect = false;
    // Per-channel effect memory for the commands a tracker continues with a 0 parameter.
    uint8_t porta_speed = 0;
    NibbleMemory vibrato, tremolo;  // speed and depth
    uint8_t vibrato_position = 0, tremolo_position = 0;
    uint8_t arpeggio = 0;
    uint8_t sample_offset = 0;
    int retrigger_count = 0;
    int tremolo_delta = 0;  // volume offset of this tick
    int period_delta = 0;   // vibrato offset of this tick
    int arpeggio_period = 0;
    // A note delayed by SDx.
    const QrnEntry* delayed = nullptr;
    int delay_tick = 0;
};

// Periods a tracker plays: a slide past the highest pitch stops the note, one past the lowest
// stays there.
constexpr int lowest_period = 64;
constexpr int highest_period = 32767;

}  // namespace s3m2qrn::play
