/*
 * Builds two lookup tables that tell, for each S3M command letter and for each subcommand of the S
 * command, whether the module carries it and how. The carried and dropped helpers fill one command
 * entry each: a carried command gets an effect code, a parameter rule, a recall group and a kind
 * of ScreamTracker 3 memory, while a dropped one gets effect 0, the dropped rule and two texts,
 * one saying what the listener loses and one hinting how to rewrite the song. The subcommand table
 * follows the same split, with empty texts for the subcommands that are carried.
 */
#include "qrn/s3m_commands.h"

#include "qrn/effects.h"

namespace s3m2qrn {

namespace {

using G = RecallGroup;
using M = St3Memory;
using R = ParameterRule;
namespace code = effect_code;

// A command the module carries.
constexpr S3mCommand carried(char letter, uint8_t effect, R rule, G recall, M st3,
                             const char* name) {
    // The sixth and seventh fields are derived from the letter: only 'B' (jump to order) and 'C'
    // (pattern break) set them, one each. The lost-sound and hint texts stay empty, since nothing
    // is lost.
    return {letter, effect, rule, recall, st3, letter == 'B', letter == 'C', name, "", ""};
}

// A command the module has no effect for.
constexpr S3mCommand dropped(char letter, M st3, const char* name, const char* lost,
                             const char* hint) {
    // Effect 0 and recall group none, because nothing is played for the command. The ST3 memory
    // kind is still kept as given: 'I' tremor passes M::shared.
    return {letter, 0, R::dropped, G::none, st3, false, false, name, lost, hint};
}

}  // namespace

// Entry 0 ('#') catches a command byte that is no letter, and entries 1 to 26 hold 'A' to 'Z' in
// order, so an S3M command number indexes the table directly. 'Q' and 'S' both map to the extended
// effect code and are told apart only by their rule, retrigger or special. 'D', 'K' and 'L' share
// the volume_slide recall group, 'E' and 'F' share the portamento group, and 'H' and 'U' share
// vibrato memory.
const std::array<S3mCommand, highest_s3m_command + 1> s3m_commands = {{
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

// Reused by every dropped subcommand that changes nothing audible, and also by the '#' command
// entry above, which spells out the same text.
constexpr const char* no_effect = "the module plays the cell without the command";
// Hint for subcommands that have no rewrite to suggest.
constexpr const char* remove = "remove the command: the module cannot carry it";
// Shared by S3x and S4x. Both waveform subcommands fall back to the same default sine.
constexpr const char* waveform_hint =
    "the waveform command is dropped, so the default sine plays: use a sine waveform in the "
    "song, or write the wave as volume or pitch steps";

}  // namespace

// Indexed by the high nibble of an S command's info byte, so entry 1 is S1x and entry 14 is SEx,
// as the hints name them. The second field is true only for S8x, SCx and SDx, and only those three
// leave both texts empty. The third field is true only for set filter and instrument control,
// whose lost-sound text says most players ignore them too.
const std::array<S3mSubcommand, 16> s3m_subcommands = {{
    {"set filter", false, true, "most players of S3M songs ignore it too", remove},
    {"glissando control", false, false, "tone portamento glides instead of stepping by semitones",
     "S1x glissando is dropped: write the slide as notes, one per semitone"},
    {"set finetune", false, false, "the sample plays at its own tuning",
     "S2x finetune is dropped: set the instrument's C2Spd to the tuned rate"},
    {"vibrato waveform", false, false, "vibrato keeps the sine wave", waveform_hint},
    {"tremolo waveform", false, false, "tremolo keeps the sine wave", waveform_hint},
    {"panbrello waveform", false, false, no_effect, remove},
    {"fine pattern delay", false, false, "the row is not held longer",
     "S6x fine pattern delay is dropped: raise the speed with Axx for that row instead"},
    {"instrument control", false, true, "most players of S3M songs ignore it too", remove},
    {"set panning", true, false, "", ""},
    {"sound control", false, false, no_effect, remove},
    {"stereo control", false, false, no_effect, remove},
    {"pattern loop", false, false, "the looped rows play once",
     "SBx pattern loop is dropped: copy the looped rows out, as often as the loop plays them"},
    {"note cut", true, false, "", ""},
    {"note delay", true, false, "", ""},
    {"pattern delay", false, false, "the row is not held longer",
     "SEx pattern delay is dropped: repeat the row (or raise the speed with Axx for that row) "
     "instead"},
    {"funk repeat", false, false, no_effect, remove},
}};

}  // namespace s3m2qrn
