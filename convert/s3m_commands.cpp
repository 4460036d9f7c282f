/*
 * Holds the sixteen S subcommand rows, which s3m_subcommand picks by the info's high nibble. Each
 * row gives the name, whether the module carries the subcommand, whether most S3M players ignore
 * it anyway, what is heard without it, and what to write in the song instead.
 */
#include "convert/s3m_commands.h"

namespace s3m2qrn {

// The rows of s3m_commands are defined in convert/effects.cpp, where the translation's lookup
// tables are built from them at compile time; here are the S subcommands.

namespace {

// Shared report words, so every subcommand that is dropped without any audible change reads the
// same.
constexpr const char* no_effect = "the module plays the cell without the command";
constexpr const char* remove = "remove the command: the module cannot carry it";
// Used by both S3x and S4x, since each falls back to the sine wave.
constexpr const char* waveform_hint =
    "the waveform command is dropped, so the default sine plays: use a sine waveform in the "
    "song, or write the wave as volume or pitch steps";

}  // namespace

// Row k describes Skx, from S0x to SFx. The three carried rows (S8x, SCx, SDx) leave lost and hint
// empty because nothing is lost for them.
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
