// The Quarnel effects: the codes a module's effect bytes hold, as the player reads them, and
// their names.
#pragma once

#include <cstdint>

namespace s3m2qrn {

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

// What a Quarnel effect does, in words: "volume slide"; code 14 is named by its sub-command
// (the parameter's high nibble), "retrigger". Null for a code the format does not have.
const char* effect_name(uint8_t code, uint8_t parameter);

}  // namespace s3m2qrn
