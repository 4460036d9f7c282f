// S3M command and info to a Quarnel effect code and parameter.
#pragma once

#include <cstdint>

#include "core/song.h"
#include "qrn/s3m_commands.h"

namespace s3m2qrn {

// The last nonzero info each channel had for the commands that recall it, one entry per
// channel for each of the converter's recall groups (qrn/s3m_commands.h: D, K and L share one,
// E and F one, J one and Q one). Zeroed once before the first pattern is written and carried
// from pattern to pattern in pattern-number order. With `order_positions`, jumps are renumbered
// to the song's order list (see effect_memory_for).
struct EffectMemory {
    int32_t recalled[recall_groups][max_channels];  // by RecallGroup, from volume_slide on
    const OrderPositions* order_positions = nullptr;
};

// The memory a whole song's patterns are translated with: nothing remembered yet, jumps
// renumbered to the song's order list.
inline EffectMemory effect_memory_for(const Song& song) {
    EffectMemory memory{};
    memory.order_positions = &song.order_positions;
    return memory;
}

struct Effect {
    uint8_t code;
    uint8_t parameter;
};

// Quarnel effect codes.
namespace effect_code {
constexpr uint8_t arpeggio = 0;
constexpr uint8_t portamento_up = 1;
constexpr uint8_t portamento_down = 2;
constexpr uint8_t tone_portamento = 3;
constexpr uint8_t vibrato = 4;
constexpr uint8_t tone_portamento_volume_slide = 5;
constexpr uint8_t vibrato_volume_slide = 6;
constexpr uint8_t tremolo = 7;
constexpr uint8_t set_panning = 8;
constexpr uint8_t sample_offset = 9;
constexpr uint8_t volume_slide = 10;
constexpr uint8_t jump_to_order = 11;
constexpr uint8_t pattern_break = 13;
constexpr uint8_t extended = 14;
constexpr uint8_t set_speed = 65;
constexpr uint8_t set_tempo = 84;
constexpr uint8_t fine_vibrato = 85;
constexpr uint8_t highest = 85;
}  // namespace effect_code

// Translates one visited cell's command and info on `channel`; raises end_pattern for a
// pattern break (C). (0, 0) means no effect.
Effect translate_effect(EffectMemory& memory, int channel, uint8_t command, uint8_t info,
                        bool& end_pattern);

// What a Quarnel effect does, in words: "volume slide"; code 14 is named by its sub-command
// (the parameter's high nibble), "retrigger". Null for a code the format does not have.
const char* effect_name(uint8_t code, uint8_t parameter);

}  // namespace s3m2qrn
