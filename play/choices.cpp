/*
 * Decides, cell by cell, which of the renderer's choices for open meanings applies, using the
 * predicates of choices.h so the report and the renderer test alike. open_choice_of looks only at
 * the cell's effect, its parameter and the song speed, and hands each effect family to a helper.
 * PlayingSamples::step instead keeps per-channel instrument and sample state, so it must see every
 * cell in the order the song plays them. open_choice_words turns each choice into the label of the
 * comparison's report.
 */
#include "play/choices.h"

#include "qrn/effects.h"

namespace s3m2qrn::play {

namespace {

OpenChoice volume_slide_choice(uint8_t parameter) {
    return slide_goes_down_with_both_digits(parameter) ? OpenChoice::slide_both_digits
                                                       : OpenChoice::none;
}

// The high digit picks the sub-command and the low digit is its value. At speed 3, SD3 gives value
// 3 >= 3, so delay_never_plays; SD2 plays on tick 2 and gives none.
OpenChoice extended_choice(uint8_t parameter, int speed) {
    const int command = parameter >> 4, value = parameter & 0x0F;
    if (command == 0xD && (delay_holds_for_good(value) || value >= speed)) {
        return OpenChoice::delay_never_plays;
    }
    if (command == 0xC && cut_cuts_nothing(value)) return OpenChoice::cut_at_tick_zero;
    return OpenChoice::none;
}

// Only where the cell starts a note of the instrument it names: the offset is that sample's.
OpenChoice sample_offset_choice(const QrnEntry& cell, const QrnModule& module) {
    // Without a note and an in-range instrument (1..size) the cell starts no sample of its own, so
    // no offset is judged.
    if (!cell.has_note || !cell.has_instrument || cell.instrument < 1 ||
        size_t(cell.instrument) > module.instruments.size()) {
        return OpenChoice::none;
    }
    // The parameter counts 256-frame steps. O01 gives offset 256, which is past the end of a
    // 200-frame sample.
    const uint32_t offset = uint32_t(cell.parameter) << 8;
    return offset_past_end(offset, module.instruments[cell.instrument - 1].length)
               ? OpenChoice::offset_past_end
               : OpenChoice::none;
}

// Note values of a note played (from C-0 up to the special values from 240 on).
bool plays_a_note(const QrnEntry& cell) {
    // Values below 12 and from 240 up count as no note played.
    return cell.has_note && cell.note >= 12 && cell.note < 240;
}

bool names_tone_portamento(const QrnEntry& cell) {
    return cell.has_effect && (cell.effect == effect_code::tone_portamento ||
                               cell.effect == effect_code::tone_portamento_volume_slide);
}

}  // namespace

OpenChoice PlayingSamples::step(const QrnEntry& cell, const QrnModule& module) {
    // Channels from 32 up lie outside the state arrays and are ignored.
    if (cell.channel >= channels) return OpenChoice::none;
    int& instrument = instrument_[cell.channel];
    int& sample = sample_[cell.channel];
    // An instrument of 0 keeps the last one named, so a later bare note uses it.
    if (cell.has_instrument && cell.instrument != 0) instrument = cell.instrument;
    if (!plays_a_note(cell)) return OpenChoice::none;
    // While the channel has a sample, a portamento leaves it unchanged. It is reported only when
    // the named instrument differs from it.
    if (portamento_keeps_sample(names_tone_portamento(cell), sample != 0)) {
        return instrument != sample ? OpenChoice::porta_keeps_sample : OpenChoice::none;
    }
    // A note of an instrument without a playable sample stops the channel's, which stays set.
    if (instrument < 1 || size_t(instrument) > module.instruments.size()) return OpenChoice::none;
    const QrnInstrument& named = module.instruments[size_t(instrument) - 1];
    // Only an instrument with both a length and a rate word becomes the channel's sample.
    if (named.length != 0 && named.rate_word != 0) sample = instrument;
    return OpenChoice::none;
}

OpenChoice open_choice_of(const QrnEntry& cell, const QrnModule& module, int speed) {
    if (!cell.has_effect) return OpenChoice::none;
    switch (cell.effect) {
        case effect_code::set_panning:
            return pan_left_as_it_was(cell.parameter) ? OpenChoice::surround_pan : OpenChoice::none;
        case effect_code::volume_slide:
        case effect_code::vibrato_volume_slide:
        case effect_code::tone_portamento_volume_slide:
            return volume_slide_choice(cell.parameter);
        case effect_code::extended:
            return extended_choice(cell.parameter, speed);
        case effect_code::sample_offset:
            return sample_offset_choice(cell, module);
        default:
            return OpenChoice::none;
    }
}

const char* open_choice_words(OpenChoice choice) {
    switch (choice) {
        case OpenChoice::none:
            return "";
        case OpenChoice::surround_pan:
            return "a pan past 0x80 (surround) is left as it was";
        case OpenChoice::slide_both_digits:
            return "a volume slide with both digits set slides down";
        case OpenChoice::delay_never_plays:
            return "a note delay of 0 or past the row's last tick never plays its note";
        case OpenChoice::cut_at_tick_zero:
            return "a note cut at tick 0 cuts nothing";
        case OpenChoice::offset_past_end:
            return "a sample offset past the sample's end";
        case OpenChoice::porta_keeps_sample:
            return "a tone portamento naming another instrument goes on with the sample playing";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

}  // namespace s3m2qrn::play
