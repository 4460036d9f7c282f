/*
 * Describes every S3M command once, in a table indexed by command number, and derives from it at
 * compile time a 256-entry effect lookup per command and each command's recall group.
 * translate_effect then does only a little per cell: the recall step, one table lookup, and the
 * two special cases of B (target renumbered through the order positions) and C (raising
 * end_pattern). The recall memory is state the caller keeps across cells and patterns, so the
 * order of the calls decides which value a zero info recalls.
 */
#include "convert/effects.h"

#include <array>

namespace s3m2qrn {

namespace {

using G = RecallGroup;
using M = St3Memory;
using R = ParameterRule;
namespace code = effect_code;

// A command the module carries.
constexpr S3mCommand carried(char letter, uint8_t effect, R rule, G recall, M st3,
                             const char* name) {
    // The rule fixes how info becomes the Quarnel parameter when the lookup table is built. Only
    // the B row gets renumbers_order and only the C row gets ends_pattern, which the
    // static_asserts below check. The lost and hint texts stay empty because the command is
    // carried.
    return {letter, effect, rule, recall, st3, letter == 'B', letter == 'C', name, "", ""};
}

// A command the module has no effect for.
constexpr S3mCommand dropped(char letter, M st3, const char* name, const char* lost,
                             const char* hint) {
    // Effect code 0 and the dropped rule make every info of this command look up (0, 0). With no
    // recall group, a zero info recalls nothing. The name, lost and hint texts describe what goes
    // missing.
    return {letter, 0, R::dropped, G::none, st3, false, false, name, lost, hint};
}

}  // namespace

// Defined here, where the translation tables are built from it at compile time.
constexpr std::array<S3mCommand, highest_s3m_command + 1> s3m_commands = {{
    dropped('#', M::none, "not an S3M command", "the module plays the cell without the command",
            "this is not an S3M command letter (a damaged cell?): clear the cell's command in "
            "the tracker"),
    carried('A', code::set_speed, R::info, G::none, M::none, "set speed"),
    carried('B', code::jump_to_order, R::info, G::none, M::none, "jump to order"),
    carried('C', code::pattern_break, R::info, G::none, M::none, "pattern break"),
    carried('D', code::volume_slide, R::info, G::volume_slide, M::shared, "volume slide"),
    carried('E', code::portamento_down, R::portamento, G::portamento, M::shared, "portamento down"),
    carried('F', code::portamento_up, R::portamento, G::portamento, M::shared, "portamento up"),
    carried('G', code::tone_portamento, R::info, G::none, M::tone_portamento, "tone portamento"),
    carried('H', code::vibrato, R::info, G::none, M::vibrato, "vibrato"),
    dropped('I', M::shared, "tremor", "the note sounds throughout instead of switching on and off",
            "Ixy tremor has no Quarnel effect: write the on and off volumes in the volume "
            "column, or cut the note with SCx"),
    carried('J', code::arpeggio, R::info, G::arpeggio, M::shared, "arpeggio"),
    carried('K', code::vibrato_volume_slide, R::info, G::volume_slide, M::shared,
            "vibrato + volume slide"),
    carried('L', code::tone_portamento_volume_slide, R::info, G::volume_slide, M::shared,
            "tone portamento + volume slide"),
    dropped('M', M::none, "set channel volume", "the channel plays at its full channel volume",
            "Mxx channel volume has no Quarnel effect: put the volume in the volume column of "
            "the notes, or lower the instrument's volume"),
    dropped('N', M::none, "channel volume slide", "the channel volume does not slide",
            "Nxy channel volume slide has no Quarnel effect: use Dxy volume slides"),
    carried('O', code::sample_offset, R::info, G::none, M::offset, "sample offset"),
    dropped('P', M::none, "panning slide", "the pan does not slide",
            "Pxy panning slide has no Quarnel effect: step the pan with S8x or volume-column "
            "pans row by row"),
    carried('Q', code::extended, R::retrigger, G::retrigger, M::shared, "retrigger"),
    carried('R', code::tremolo, R::info, G::none, M::shared, "tremolo"),
    carried('S', code::extended, R::special, G::none, M::shared, "special"),
    carried('T', code::set_tempo, R::info, G::none, M::none, "set tempo"),
    carried('U', code::fine_vibrato, R::info, G::none, M::vibrato, "fine vibrato"),
    dropped('V', M::none, "set global volume",
            "the song keeps its global volume where V changes it",
            "Vxx global volume has no Quarnel effect: set the volumes of the notes (volume "
            "column) or instruments instead"),
    dropped('W', M::none, "global volume slide", "the global volume does not slide",
            "Wxy global volume slide has no Quarnel effect: use Dxy volume slides on the "
            "channels that play"),
    carried('X', code::set_panning, R::info, G::none, M::none, "set panning"),
    dropped('Y', M::none, "panbrello", "the pan does not wobble",
            "Yxy panbrello has no Quarnel effect: replace it with pan commands S8x or "
            "volume-column pans"),
    dropped('Z', M::none, "MIDI macro", "the filter or MIDI macro does nothing",
            "Zxx MIDI macros (filters) have no Quarnel effect: bake the filter into the sample, "
            "or remove the command"),
}};

namespace {

// The Quarnel effect of every command with every (resolved) info, from the rows of the command
// table: a lookup per cell instead of a switch per command and rule.
constexpr Effect effect_of(const S3mCommand& row, uint8_t info) {
    // The nibbles split here serve the retrigger, portamento and special rules below. Example:
    // info 0xE5 gives high 0xE0 and low 0x05.
    const uint8_t high = info & 0xF0, low = info & 0x0F;
    // Each rule has a case. The return after the switch gives (0, 0) for a rule value outside the
    // enum.
    switch (row.rule) {
        case ParameterRule::dropped:
            return {0, 0};
        case ParameterRule::info:
            return {row.code, info};
        case ParameterRule::retrigger:
            // Only the interval nibble survives, under a fixed high nibble of 9. Example: Q38
            // gives parameter 0x98, and the 3 is lost.
            return {row.code, uint8_t(0x90 | low)};
        case ParameterRule::portamento: {
            // E (down) and F (up): fine, extra-fine, then ordinary slides.
            const uint8_t direction = row.letter == 'E' ? 0x20 : 0x10;
            // A fine slide keeps its amount under the direction nibble. Example: EF3 gives
            // (extended, 0x23) and FF3 gives (extended, 0x13).
            if (high == 0xF0 && low != 0) return {effect_code::extended, uint8_t(direction | low)};
            if (high == 0xE0 && low != 0) {
                // The shift binds tighter than |, so the amount is low divided by 4, rounded down.
                // Examples: EE5 gives 0x21, FE8 gives 0x12, and EE1 to EE3 give 0x20.
                return {effect_code::extended, uint8_t(direction | low >> 2)};
            }
            // translate_effect recalls before the lookup, so an info of 0 arriving here means
            // nothing was remembered yet, and it yields no effect.
            if (info != 0) return {row.code, info};
            return {0, 0};
        }
        case ParameterRule::special:
            switch (high) {
                case 0x80:
                    // S8x pans to the middle of one of 16 steps of 8. Examples: S80 gives 4, S85
                    // gives 44 and S8F gives 124.
                    return {effect_code::set_panning, uint8_t(low * 8 + 4)};
                case 0xC0:  // note cut
                case 0xD0:  // note delay
                    // The whole info is passed on unchanged. Example: SC3 gives (extended, 0xC3).
                    return {effect_code::extended, info};
                default:
                    // Every other S subcommand (S0x to S7x, S9x to SBx, SEx, SFx) has no effect.
                    return {0, 0};
            }
    }
    return {0, 0};
}

struct EffectTable {
    // One Effect for each command number and each of the 256 info bytes, so a cell's two bytes
    // index it directly.
    Effect of[highest_s3m_command + 1][256];
};

// Runs effect_of over every command and info pair at compile time. At run time the switch above is
// never taken.
constexpr EffectTable effect_table = [] {
    EffectTable table{};
    for (int command = 0; command <= highest_s3m_command; ++command) {
        for (int info = 0; info < 256; ++info) {
            table.of[command][info] = effect_of(s3m_commands[size_t(command)], uint8_t(info));
        }
    }
    return table;
}();

// Per command, what the translation does besides the lookup: the recall group's entries
// (0 for none) and the two commands that do more.
constexpr std::array<uint8_t, highest_s3m_command + 1> recall_of = [] {
    std::array<uint8_t, highest_s3m_command + 1> groups{};
    // Copies each row's RecallGroup value as a byte. A value of 0 means the command recalls
    // nothing.
    for (size_t c = 0; c < groups.size(); ++c) groups[c] = uint8_t(s3m_commands[c].recall);
    return groups;
}();

constexpr uint8_t command_of(char letter) {
    // The search starts at 1 so the '#' row at index 0 never matches. A letter without a row gives
    // 0.
    for (size_t c = 1; c < s3m_commands.size(); ++c) {
        if (s3m_commands[c].letter == letter) return uint8_t(c);
    }
    return 0;
}

// Found by letter, so the table's row order decides these command numbers.
constexpr uint8_t jump_command = command_of('B');
constexpr uint8_t break_command = command_of('C');
// Compilation fails if the rows found for B and C lose the flags that carried() sets for those
// letters.
static_assert(s3m_commands[jump_command].renumbers_order);
static_assert(s3m_commands[break_command].ends_pattern);

}  // namespace

Effect translate_effect(EffectMemory& memory, int channel, uint8_t command, uint8_t info,
                        bool& end_pattern) {
    // A number beyond the table gives no effect and leaves the memory and end_pattern untouched.
    if (command > highest_s3m_command) return {0, 0};
    // Group values start at 1, so group - 1 picks the memory row. channel indexes that row and
    // must be below max_channels.
    if (const uint8_t group = recall_of[command]; group != 0) {
        int32_t& entry = memory.recalled[group - 1][channel];
        // A nonzero info is stored and then used. A zero info takes the group's last stored value
        // on this channel, or 0 if none was stored since the memory was zeroed. Example: D04 and
        // then K00 on the same channel look up K with 04, because D, K and L share a group.
        if (info != 0) {
            entry = info;
        } else {
            info = uint8_t(entry);
        }
    }
    Effect effect = effect_table.of[command][info];
    // info here is already the recalled value. Without order positions, the jump keeps its S3M
    // number from the table.
    if (command == jump_command && memory.order_positions != nullptr) {
        // The position the jump names in the S3M list, as it stands in the written list.
        effect.parameter = memory.order_positions->target(info);
    }
    // end_pattern is only ever set to true here. Clearing it between patterns is the caller's job.
    if (command == break_command) end_pattern = true;
    return effect;
}

}  // namespace s3m2qrn
