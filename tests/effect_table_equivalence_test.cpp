// Temporary: the table-driven translation against the switch it replaced, on every command,
// info and remembered value. Removed once it has passed.
#include <gtest/gtest.h>

#include "qrn/effects.h"

namespace s3m2qrn {
namespace {

// The per-channel remembered infos of the switch, one array per recall group. The order positions
// are used to rewrite B jumps.
struct OldMemory {
    int32_t volume_slide[max_channels];
    int32_t portamento[max_channels];
    int32_t arpeggio[max_channels];
    int32_t retrigger[max_channels];
    const OrderPositions* order_positions = nullptr;
};

// A is 1 and each letter follows, up to Z as 26, so 0 and every value above 26 match no case in
// the switch.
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
int32_t* recall_entry(OldMemory& memory, int channel, uint8_t command) {
    // D, K and L share one memory, and so do E and F, so an E with zero info repeats the info of
    // an earlier F on that channel.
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
    // Example: E with 0xF3 gives extended 0x23, and F with 0xE8 gives 0x10 | (8 >> 2) = 0x12,
    // since >> binds tighter than |. A high nibble of F or E with amount 0 is an ordinary slide,
    // and zero info gives no effect.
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

// S8x sets panning to x*8+4, so 0x80 gives 4 and 0x8F gives 124. SCx and SDx pass whole as
// extended, and every other sub-command is dropped.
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

Effect old_translate_effect(OldMemory& memory, int channel, uint8_t command, uint8_t info,
                            bool& end_pattern) {
    // Recall runs before the switch, so portamento() and Q see the remembered value when info is
    // zero. A nonzero info is stored first, even if the command later drops it.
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
            // With no order positions, the jump keeps its info unchanged.
            return {effect_code::jump_to_order,
                    positions != nullptr ? positions->target(info) : info};
        }
        case C:
            // Only C sets the flag, and nothing here clears it.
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
            // Retrigger keeps only the low nibble, so 0x43 gives 0x93.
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

// Exhaustive: 2 position choices × 256 commands × 256 remembered values × 256 infos, each with
// fresh memories on channel 3.
TEST(EffectTableEquivalence, SameEffectMemoryAndBreakOnEveryInput) {
    OrderPositions positions;
    positions.count = 200;
    // k*7/9 is not the identity, for example 9 gives 7, so a B whose positions are ignored would
    // differ.
    for (int k = 0; k < max_orders; ++k) positions.kept_before[k] = uint8_t(k * 7 / 9);
    uint64_t differences = 0, checked = 0;
    const OrderPositions* const choices[] = {nullptr, &positions};
    for (const OrderPositions* with : choices) {
        for (int command = 0; command < 256; ++command) {
            for (int remembered = 0; remembered < 256; ++remembered) {
                for (int info = 0; info < 256; ++info) {
                    OldMemory old{};
                    EffectMemory now{};
                    old.order_positions = now.order_positions = with;
                    // The recalled groups are compared in this order: 0 volume slide, 1
                    // portamento, 2 arpeggio, 3 retrigger.
                    for (int g = 0; g < recall_groups; ++g) now.recalled[g][3] = remembered;
                    old.volume_slide[3] = old.portamento[3] = old.arpeggio[3] = old.retrigger[3] =
                        remembered;
                    bool old_end = false, now_end = false;
                    const Effect a =
                        old_translate_effect(old, 3, uint8_t(command), uint8_t(info), old_end);
                    const Effect b =
                        translate_effect(now, 3, uint8_t(command), uint8_t(info), now_end);
                    const bool same = a.code == b.code && a.parameter == b.parameter &&
                                      old_end == now_end &&
                                      old.volume_slide[3] == now.recalled[0][3] &&
                                      old.portamento[3] == now.recalled[1][3] &&
                                      old.arpeggio[3] == now.recalled[2][3] &&
                                      old.retrigger[3] == now.recalled[3][3];
                    ++checked;
                    // Only the first ten differences are reported, but counting goes on.
                    if (!same && differences++ < 10) {
                        ADD_FAILURE() << "command " << command << " info " << info << " remembered "
                                      << remembered;
                    }
                }
            }
        }
    }
    EXPECT_EQ(differences, 0u);
    // Confirms that no loop was skipped: 33,554,432 comparisons.
    EXPECT_EQ(checked, 2u * 256 * 256 * 256);
}

}  // namespace
}  // namespace s3m2qrn
