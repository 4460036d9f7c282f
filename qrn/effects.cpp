#include "qrn/effects.h"

namespace s3m2qrn {

namespace {

enum Command : uint8_t {
    A = 1,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z
};

// The table entry a command recalls a zero info from, or null for a command without one.
int32_t* recall_entry(EffectMemory& memory, int channel, uint8_t command) {
    switch (command) {
        case D:
        case K:
        case L:
            return &memory.volume_slide[channel];
        case E:
        case F:
            return &memory.portamento[channel];
        case J:
            return &memory.arpeggio[channel];
        case Q:
            return &memory.retrigger[channel];
        default:
            return nullptr;
    }
}

// E (down) and F (up): fine, extra-fine, then ordinary slides.
Effect portamento(uint8_t command, uint8_t info) {
    uint8_t high = info & 0xF0;
    uint8_t amount = info & 0x0F;
    uint8_t direction = command == E ? 0x20 : 0x10;
    if (high == 0xF0 && amount != 0) return {effect_code::extended, uint8_t(direction | amount)};
    if (high == 0xE0 && amount != 0)
        return {effect_code::extended, uint8_t(direction | amount >> 2)};
    if (info != 0) {
        return {command == E ? effect_code::portamento_down : effect_code::portamento_up, info};
    }
    return {0, 0};
}

Effect special(uint8_t info) {
    switch (info & 0xF0) {
        case 0x80:
            return {effect_code::set_panning, uint8_t((info & 0x0F) * 8 + 4)};
        case 0xC0:  // note cut
        case 0xD0:  // note delay
            return {effect_code::extended, info};
        default:
            return {0, 0};
    }
}

}  // namespace

Effect translate_effect(EffectMemory& memory, int channel, uint8_t command, uint8_t info,
                        bool& end_pattern) {
    if (int32_t* entry = recall_entry(memory, channel, command)) {
        if (info != 0) {
            *entry = info;
        } else {
            info = uint8_t(*entry);
        }
    }
    switch (command) {
        case A:
            return {effect_code::set_speed, info};
        case B: {
            // The position the jump names in the S3M list, as it stands in the written list.
            const OrderPositions* positions = memory.order_positions;
            return {effect_code::jump_to_order,
                    positions != nullptr ? positions->target(info) : info};
        }
        case C:
            end_pattern = true;
            return {effect_code::pattern_break, info};
        case D:
            return {effect_code::volume_slide, info};
        case E:
        case F:
            return portamento(command, info);
        case G:
            return {effect_code::tone_portamento, info};
        case H:
            return {effect_code::vibrato, info};
        case J:
            return {effect_code::arpeggio, info};
        case K:
            return {effect_code::vibrato_volume_slide, info};
        case L:
            return {effect_code::tone_portamento_volume_slide, info};
        case O:
            return {effect_code::sample_offset, info};
        case Q:
            return {effect_code::extended, uint8_t(0x90 | (info & 0x0F))};
        case R:
            return {effect_code::tremolo, info};
        case S:
            return special(info);
        case T:
            return {effect_code::set_tempo, info};
        case U:
            return {effect_code::fine_vibrato, info};
        case X:
            return {effect_code::set_panning, info};
        default:
            return {0, 0};  // none, I, M, N, P, V, W, Y, Z and beyond
    }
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
