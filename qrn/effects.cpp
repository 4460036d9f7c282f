#include "qrn/effects.h"

namespace s3m2qrn {

namespace {

// The Quarnel effect of every command with every (resolved) info, from the rows of the command
// table: a lookup per cell instead of a switch per command and rule.
Effect effect_of(const S3mCommand& row, uint8_t info) {
    const uint8_t high = info & 0xF0, low = info & 0x0F;
    switch (row.rule) {
        case ParameterRule::dropped:
            return {0, 0};
        case ParameterRule::info:
            return {row.code, info};
        case ParameterRule::retrigger:
            return {row.code, uint8_t(0x90 | low)};
        case ParameterRule::portamento: {
            // E (down) and F (up): fine, extra-fine, then ordinary slides.
            const uint8_t direction = row.letter == 'E' ? 0x20 : 0x10;
            if (high == 0xF0 && low != 0) return {effect_code::extended, uint8_t(direction | low)};
            if (high == 0xE0 && low != 0) {
                return {effect_code::extended, uint8_t(direction | low >> 2)};
            }
            if (info != 0) return {row.code, info};
            return {0, 0};
        }
        case ParameterRule::special:
            switch (high) {
                case 0x80:
                    return {effect_code::set_panning, uint8_t(low * 8 + 4)};
                case 0xC0:  // note cut
                case 0xD0:  // note delay
                    return {effect_code::extended, info};
                default:
                    return {0, 0};
            }
    }
    return {0, 0};
}

struct EffectTable {
    Effect of[highest_s3m_command + 1][256];
};

const EffectTable effect_table = [] {
    EffectTable table{};
    for (int command = 0; command <= highest_s3m_command; ++command) {
        for (int info = 0; info < 256; ++info) {
            table.of[command][info] = effect_of(s3m_commands[size_t(command)], uint8_t(info));
        }
    }
    return table;
}();

}  // namespace

Effect translate_effect(EffectMemory& memory, int channel, uint8_t command, uint8_t info,
                        bool& end_pattern) {
    if (command > highest_s3m_command) return {0, 0};
    const S3mCommand& row = s3m_commands[command];
    if (row.recall != RecallGroup::none) {
        int32_t& entry = memory.recalled[int(row.recall) - 1][channel];
        if (info != 0) {
            entry = info;
        } else {
            info = uint8_t(entry);
        }
    }
    Effect effect = effect_table.of[command][info];
    if (row.renumbers_order && memory.order_positions != nullptr) {
        // The position the jump names in the S3M list, as it stands in the written list.
        effect.parameter = memory.order_positions->target(info);
    }
    if (row.ends_pattern) end_pattern = true;
    return effect;
}

const char* effect_name(uint8_t code, uint8_t parameter) {
    switch (code) {
        case effect_code::arpeggio:
            return "arpeggio";
        case effect_code::portamento_up:
            return "portamento up";
        case effect_code::portamento_down:
            return "portamento down";
        case effect_code::tone_portamento:
            return "tone portamento";
        case effect_code::vibrato:
            return "vibrato";
        case effect_code::tone_portamento_volume_slide:
            return "tone portamento + volume slide";
        case effect_code::vibrato_volume_slide:
            return "vibrato + volume slide";
        case effect_code::tremolo:
            return "tremolo";
        case effect_code::set_panning:
            return "set panning";
        case effect_code::sample_offset:
            return "sample offset";
        case effect_code::volume_slide:
            return "volume slide";
        case effect_code::jump_to_order:
            return "jump to order";
        case effect_code::pattern_break:
            return "pattern break";
        case effect_code::extended:
            switch (parameter >> 4) {
                case 0x1:
                    return "fine portamento up";
                case 0x2:
                    return "fine portamento down";
                case 0x9:
                    return "retrigger";
                case 0xC:
                    return "note cut";
                case 0xD:
                    return "note delay";
                default:
                    return "extended";
            }
        case effect_code::set_speed:
            return "set speed";
        case effect_code::set_tempo:
            return "set tempo";
        case effect_code::fine_vibrato:
            return "fine vibrato";
        default:
            return nullptr;
    }
}

}  // namespace s3m2qrn
