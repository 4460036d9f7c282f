/*
 * Holds one row of texts and attributes per loss kind, and answers lookups into it. Each row gives
 * the kind, an optional key that picks a variant, a machine name and an audibility. It also gives
 * the singular and plural unit, a counted flag, and three texts: what is lost (with {} where a
 * detail goes), how it sounds, and what to do. Empty texts mean none is given. The functions below
 * find a row by kind and key and return one field of it.
 */
#include "convert/loss_kinds.h"

namespace s3m2qrn {

namespace {

using A = Audibility;

// Shared as the "what to do" text of the rows whose loss needs no change in the song.
constexpr const char* nothing_to_change = "nothing to change";

// Three kinds have two rows: order_list_cut keyed "end mark", sample_packed keyed "ADPCM", and
// note_passed_through keyed "254". In each pair the keyed row comes first, and the second row has
// an empty key and serves every other key. Both rows of a pair share name, units and counted flag,
// but their audibility and texts differ. Rows whose unit is "song" are exactly the ones whose
// counted flag is false.
const LossKindRow loss_kinds[] = {
    {LossKind::file_cut, "", "file_cut", A::may_change, "place", "places", true,
     "the file ends at byte {}",
     "what the file does not hold is converted as zeros: silent samples, empty patterns and "
     "instruments; a tracker playing the cut file misses the same data, but players differ in "
     "what they make of a short sample or pattern (some leave the whole pattern empty)",
     "the file is cut short: save the song again from the tracker, or use a complete copy"},
    {LossKind::pattern_ends_early, "", "pattern_ends_early", A::may_change, "pattern", "patterns",
     true, "patterns end before their 64th row: their length words count fewer bytes",
     "the module plays the rows past the counted bytes empty; players that read on past the count "
     "take the bytes that follow (padding, the next pattern) as cells, and may play other notes "
     "and another speed from there on",
     "the patterns' last bytes are most likely damaged: check their last rows in the tracker and "
     "save the song again"},
    {LossKind::saved_by_other_tracker, "", "saved_by_other_tracker", A::none, "song", "songs",
     false, "the song was saved by {}, not by ScreamTracker 3",
     "this report compares with ScreamTracker 3; where the other tracker plays a command in its "
     "own way (Impulse Tracker keeps separate effect memories, as the module does), the item "
     "says \"may change\"",
     nothing_to_change},
    {LossKind::command_dropped, "", "command_dropped", A::changes, "cell", "cells", true,
     "command {} has no Quarnel effect and is dropped", "", ""},
    {LossKind::s_subcommand_dropped, "", "s_subcommand_dropped", A::changes, "cell", "cells", true,
     "S subcommand {} is dropped: only S8x, SCx and SDx are carried", "", ""},
    {LossKind::q_volume_dropped, "", "q_volume_dropped", A::changes, "cell", "cells", true,
     "Q keeps its retrigger interval only: the volume change (high nibble) is dropped",
     "the retriggered notes keep one volume instead of rising or fading",
     "use Q0y or Q8y (no volume change) and shape the volume with the volume column or Dxy "
     "slides"},
    {LossKind::extra_fine_rounded, "", "extra_fine_rounded", A::changes, "cell", "cells", true,
     "extra-fine portamento EEx/FEx becomes a fine slide by x/4, rounded down",
     "the pitch slides by less than asked (EE1 to EE3 not at all)",
     "use extra-fine amounts of 4, 8 or 12 (EE4 = EF1), or fine slides EFx/FFx"},
    {LossKind::surround_dropped, "", "surround_dropped", A::changes, "cell", "cells", true,
     "XA4 (surround) has no Quarnel meaning and changes nothing in the module",
     "the channel keeps its pan where a tracker plays it in the middle, in surround",
     "set the pan with X40 or S88 instead of XA4"},
    {LossKind::pan_changed, "", "pan_changed", A::changes, "cell", "cells", true,
     "X pans that the module places slightly elsewhere than a tracker",
     "a set-panning value of 8n + 4 (X04, X0C, ..., X7C) stands in the module for the tracker's "
     "pan position n of 16 (as S8n), spread over the whole field, while a tracker plays X as "
     "the value over 128 itself",
     "use S8x for the sixteen positions, or an X value that is no multiple of 8 plus 4 (X04 -> "
     "X03 or X05)"},
    {LossKind::memory_shared, "", "memory_shared", A::changes, "cell", "cells", true,
     "a zero info plays another value in ScreamTracker 3, which keeps one memory per channel "
     "for D, E, F, I, J, K, L, Q, R and S; the module remembers per command family",
     "where the song says \"as before\" (00), the tracker repeats the last nonzero info any "
     "command had on the channel (A, B, G, H and the others set it too), and the module holds "
     "another one",
     "write the value in the cell instead of 00: {}"},
    {LossKind::memory_recalled, "", "memory_recalled", A::none, "cell", "cells", true,
     "a zero info takes the value remembered for the channel, the value a tracker playing the "
     "order list recalls there too",
     "the module holds the value itself where the S3M said \"as before\"; every time the order "
     "list plays the cell, a tracker has the same one",
     nothing_to_change},
    {LossKind::memory_recalled_out_of_order, "", "memory_recalled_out_of_order", A::may_change,
     "cell", "cells", true,
     "a zero info takes the value remembered for the channel in pattern-number order, but the "
     "order list plays the channel's patterns in another order",
     "where the song reaches the cell from another pattern than the one before it in number, a "
     "tracker recalls another value than the module holds",
     "write the value in the cell instead of 00 (for example D04 rather than D00)"},
    {LossKind::fast_volume_slides, "", "fast_volume_slides", A::changes, "cell", "cells", true,
     "the song asks for fast volume slides ({}): ScreamTracker 3 slides on every tick of a row, "
     "the module not on the first",
     "each Dxy, Kxy and Lxy slide moves the volume one step less per row than in the tracker",
     "slide on one more row (or by a larger step), then switch the song's fast volume slides "
     "off in the tracker to hear it as the module plays it"},
    {LossKind::rows_after_break, "", "rows_after_break", A::none, "cell", "cells", true,
     "rows after a pattern break are dropped",
     "a tracker never plays them either: the break leaves the pattern",
     "nothing to change (delete the rows to tidy the pattern)"},
    {LossKind::channel_above_count, "", "channel_above_count", A::none, "cell", "cells", true,
     "data in channels switched off after the last used one (channels from {} on) is dropped",
     "a tracker does not play a channel that is switched off either",
     "nothing to change; to hear those notes, switch the channel on or move them into a used "
     "channel"},
    {LossKind::channel_setting_ignored, "", "channel_setting_ignored", A::changes, "channel",
     "channels", true,
     "channel settings are ignored: every carried channel plays as a sample channel",
     "a muted, AdLib or unused channel that a tracker keeps silent plays in the module",
     "unmute the channel or clear its notes; make AdLib channels sample channels (L1 to R8)"},
    {LossKind::mono_song, "", "mono_song", A::changes, "song", "songs", false,
     "the song is marked mono, but the module pans its channels left and right",
     "a tracker plays the song in mono; the module plays it in stereo",
     "switch the song to stereo in the tracker and set the channel pans you want"},
    {LossKind::global_volume_ignored, "", "global_volume_ignored", A::changes, "song", "songs",
     false, "the song's global volume is {}; the module has no global volume",
     "the module plays every channel louder than the tracker",
     "set the global volume to 64 and lower the instruments' volumes (or the volume column) "
     "instead"},
    {LossKind::initial_speed_tempo, "", "initial_speed_tempo", A::may_change, "song", "songs",
     false, "the song starts at {}, outside what ScreamTracker 3 takes",
     "players read such a start in their own ways: the first rows may play faster or slower",
     "set the initial speed to 1 to 254 and the initial tempo to 33 to 255"},
    {LossKind::playback_flag_ignored, "", "playback_flag_ignored", A::may_change, "song", "songs",
     false, "the header asks for {}, which the module does not carry",
     "Amiga limits keep notes and slides inside the Amiga's range; the old vibrato is "
     "ScreamTracker 2's",
     "clear the flag in the tracker and listen to the song's slides and vibratos"},
    {LossKind::order_list_cut, "end mark", "order_list_cut", A::none, "order", "orders", true,
     "the order list ends at its end mark (---) at order {}; the orders after it are dropped",
     "a tracker stops at the end mark too", nothing_to_change},
    {LossKind::order_list_cut, "", "order_list_cut", A::changes, "order", "orders", true,
     "the order list ends at order {}; the orders after it are dropped",
     "a tracker skips the entry and plays the orders after it",
     "remove that order entry, or mark the end with ---"},
    {LossKind::jump_renumbered, "", "jump_renumbered", A::none, "cell", "cells", true,
     "jumps (B) are renumbered to land on the same entry, since the order list's separators "
     "(+++) are left out",
     "the jump plays the same part of the song as in the tracker: the number changes with the "
     "shorter list, the target does not",
     nothing_to_change},
    {LossKind::sample_16bit, "", "sample_16bit", A::may_change, "instrument", "instruments", true,
     "16-bit samples are reduced to 8 bits",
     "loud samples sound the same; quiet ones and long fades get grainy",
     "normalize quiet 16-bit samples before converting so the 8 bits are well used"},
    {LossKind::sample_16bit_quiet, "", "sample_16bit_quiet", A::changes, "instrument",
     "instruments", true, "quiet 16-bit samples keep too little of their sound in 8 bits",
     "the high byte of a quiet sample holds a few steps only: it plays as a coarse, buzzing or "
     "square wave, or as silence",
     "normalize the sample to full scale and lower the instrument's volume instead"},
    {LossKind::sample_stereo, "", "sample_stereo", A::changes, "instrument", "instruments", true,
     "stereo samples are read as one channel: the left one",
     "the right channel of the sample is not heard",
     "mix the sample down to mono in a sample editor"},
    {LossKind::sample_packed, "ADPCM", "sample_packed", A::changes, "instrument", "instruments",
     true, "samples packed as 4-bit ADPCM (pack byte 4) are read as plain samples",
     "players of S3M songs unpack them; the module plays the packed bytes as noise",
     "save the sample unpacked (8- or 16-bit PCM) in the tracker"},
    {LossKind::sample_packed, "", "sample_packed", A::may_change, "instrument", "instruments", true,
     "samples marked as packed are read as plain samples",
     "ScreamTracker 3 never packed samples and players read such data as plain samples too, "
     "which the module does; a player that unpacks them plays another sound",
     "save the sample unpacked (8- or 16-bit PCM) in the tracker, with a pack byte of 0"},
    {LossKind::sample_too_short, "", "sample_too_short", A::may_change, "instrument", "instruments",
     true, "samples shorter than 4 are dropped", "a sample of 1 to 3 samples is at most a click",
     "lengthen the sample to 4 samples or more, or remove the instrument"},
    {LossKind::loop_switched_off, "", "loop_switched_off", A::changes, "instrument", "instruments",
     true, "loops shorter than 8 samples (or empty) are switched off",
     "the sample stops where a tracker keeps repeating its loop",
     "make the loop 8 samples or longer (repeat the loop's cycle)"},
    {LossKind::loop_pulled_inside, "", "loop_pulled_inside", A::may_change, "instrument",
     "instruments", true, "loop points outside the sample are pulled inside",
     "players differ on loops past the sample's end; the module loops inside it",
     "set the loop end to the sample's length or less"},
    {LossKind::volume_clamped, "", "volume_clamped", A::none, "instrument", "instruments", true,
     "instrument volumes above 64 are clamped to 64", "a tracker plays volumes above 64 as 64 too",
     "set the instrument's volume to 64 or less"},
    {LossKind::rate_clamped, "", "rate_clamped", A::none, "instrument", "instruments", true,
     "playback rates (c2spd) from 1 to 1023 Hz are raised to 1024",
     "ScreamTracker 3 raises them to 1024 too", nothing_to_change},
    {LossKind::pitch_changed, "", "pitch_changed", A::changes, "instrument", "instruments", true,
     "the module plays samples at another pitch than ScreamTracker 3",
     "the module's 16-bit rate word holds 8363 * 2048 / c2spd, and ScreamTracker 3 reads a "
     "c2spd of 0 as 8363 and one above 65535 as 65535",
     "set the instrument's C2Spd to 1024 to 65535 (resample the sample where it needs more)"},
    {LossKind::note_pitch_changed, "", "note_pitch_changed", A::changes, "note", "notes", true,
     "notes play at another pitch than in ScreamTracker 3, note by note",
     "the tracker computes each note's period in integers, 8363 x 32 x (table period) / (c2spd "
     "<< octave) rounded down, from the instrument's c2spd; the module from the rate its rate "
     "word stands for, so high notes with short periods round apart",
     "set the instrument's C2Spd to a value the module keeps exactly (8363 x 2048 / C2Spd a "
     "whole number, such as 8363 or 16726), or play the note an octave lower on a sample "
     "resampled to twice the rate"},
    {LossKind::equal_step_pitch, "", "equal_step_pitch", A::may_change, "note", "notes", true,
     "notes play at other pitches than in {}, which tunes them in equal steps",
     "that tracker plays a note at c2spd x 2^(semitones from C-4 / 12); the module, as "
     "ScreamTracker 3, at its table's period, rounded down: E to A some 3 to 4 cents sharp, "
     "high notes further apart, which is heard against the other channels as a slow beat and "
     "in a long note as a slightly other tone",
     "listen to the song in ScreamTracker 3 (qrnplay --as st3) and, where a note sounds out of "
     "tune, play it from another note of a sample whose C2Spd is set to match (each listed "
     "place gives the cents)"},
    {LossKind::held_note_drift, "", "held_note_drift", A::may_change, "note", "notes", true,
     "long notes play a few cents apart from the tracker, so their samples run ahead or behind",
     "the module plays the note a period step or an equal step apart, which nobody hears as a "
     "pitch; but the sample plays through at that rate for as long as the note is held, and "
     "what the sample does of its own (a rhythm, a sweep, a chord change inside a long loop) "
     "comes the listed milliseconds early or late by the note's end, against the other channels",
     "set the instrument's C2Spd to a value the module keeps exactly (8363 x 2048 / C2Spd a "
     "whole number), or play the note anew where its sample's own rhythm must stay on the beat"},
    {LossKind::lowest_period_cut, "", "lowest_period_cut", A::may_change, "note", "notes", true,
     "notes come to the lowest period (64) or below, which {} leaves silent",
     "ScreamTracker 3 plays such a note at period 64, and the module does too; the tracker that "
     "saved the song cuts it, so the channel is silent until its next note there",
     "play the note an octave lower on a sample resampled to twice the rate, or clear it where "
     "the silence was meant"},
    {LossKind::restored_volume_ramped, "", "restored_volume_ramped", A::may_change, "cell", "cells",
     true,
     "an instrument without a note restores a playing note's volume, which {} slides up to "
     "over a tick",
     "ScreamTracker 3 sets the instrument's volume at once, and the module does too; the "
     "tracker that saved the song slides a louder volume in over the whole tick, so the note "
     "is heard to come in up to a tick later there",
     "where the slide was meant, write the volume in steps over the row (or a volume slide); "
     "otherwise nothing"},
    {LossKind::slide_in_hertz, "", "slide_in_hertz", A::may_change, "row", "rows", true,
     "pitch slides end audibly elsewhere than in {}, which slides in Hz",
     "ScreamTracker 3 adds each tick's slide to the period and holds it at 32767, and the module "
     "does too; the tracker that saved the song turns each step into Hz, rounded down, so a "
     "long slide drifts lower, and it slides on past that period, so the note plays at another "
     "pitch (and, on a sample played slowly, at other levels) until the channel's next note",
     "listen to the song in ScreamTracker 3 (qrnplay --as st3); where the slide ends off the "
     "pitch meant, shorten or lengthen it, or end it with a new note"},
    {LossKind::non_sample_instrument, "", "non_sample_instrument", A::changes, "instrument",
     "instruments", true, "non-sample (AdLib) instruments are written silent",
     "their notes are not heard",
     "replace the AdLib instrument with a sampled one (record it as a sample)"},
    {LossKind::note_passed_through, "254", "note_passed_through", A::none, "cell", "cells", true,
     "note cuts (^^, note byte 254) are written unchanged",
     "a Quarnel player takes 254 as the same note cut", nothing_to_change},
    {LossKind::note_passed_through, "", "note_passed_through", A::may_change, "cell", "cells", true,
     "notes 240 to 253 are written unchanged", "they are no notes; players differ on what they do",
     "clear those notes in the tracker (they are most likely damage)"},
    {LossKind::instrument_above_count, "", "instrument_above_count", A::may_change, "cell", "cells",
     true, "cells name an instrument above the instrument count ({})",
     "no instrument answers the number; players differ on what they play",
     "set those cells to an instrument the song has, or add the instrument"},
};

}  // namespace

// Finds the row for kind and key. A row of that kind whose key is nonempty and equal to key is
// returned at once. Otherwise the result is the last row of that kind with an empty key. When
// neither exists, the result is the first row of the table, file_cut. Examples: (order_list_cut,
// "end mark") gives the first order_list_cut row; (order_list_cut, "") or any other key gives the
// second.
const LossKindRow& loss_kind_row(LossKind kind, const std::string& key) {
    const LossKindRow* any = &loss_kinds[0];
    for (const LossKindRow& row : loss_kinds) {
        if (row.kind != kind) continue;
        // key is compared only with nonempty row keys. An empty key therefore never matches a
        // keyed row.
        if (*row.key != '\0' && key == row.key) return row;
        // The empty-key row is remembered while the search goes on, so a keyed row listed later
        // can still win.
        if (*row.key == '\0') any = &row;
    }
    return *any;
}

// The heading of each audibility group, in words. A value outside the three enumerators gives an
// empty string.
const char* audibility_heading(Audibility a) {
    switch (a) {
        case Audibility::changes:
            return "Changes the sound";
        case Audibility::may_change:
            return "May change the sound";
        case Audibility::none:
            return "No audible change";
    }
    return "";
}

// Short machine-readable keys in the same style as the rows' names. An unknown value gives an
// empty string.
const char* audibility_key(Audibility a) {
    switch (a) {
        case Audibility::changes:
            return "changes";
        case Audibility::may_change:
            return "may_change";
        case Audibility::none:
            return "none";
    }
    return "";
}

// The one-argument lookup reaches the empty-key row, so the name is the one both rows of a pair
// share.
const char* loss_kind_key(LossKind kind) { return loss_kind_row(kind).name; }

const char* loss_unit(LossKind kind, uint64_t count) {
    const LossKindRow& row = loss_kind_row(kind);
    // Only a count of exactly 1 takes the singular. Examples: 0 cells, 1 cell, 3 cells.
    return count == 1 ? row.unit : row.units;
}

// Comes from the empty-key row, which agrees with its keyed partner on this flag. It is false only
// for the song-wide kinds such as mono_song and global_volume_ignored.
bool loss_counted(LossKind kind) { return loss_kind_row(kind).counted; }

}  // namespace s3m2qrn
