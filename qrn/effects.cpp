/*
 * Maps a Quarnel effect code to a fixed English name; for code 14 the high nibble of the parameter
 * chooses the name. Every result is a string literal, so a caller may keep the pointer for as long
 * as it likes.
 */
#include "qrn/effects.h"

namespace s3m2qrn {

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
            // Only sub-commands 1, 2, 9, 12 and 13 have names of their own. A parameter of 0x93
            // gives 9, "retrigger", while 0x53 falls through to plain "extended".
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
        // Codes with no constant above get null: 12, 15 to 64, 66 to 83, and anything from 86 up.
        // A caller has to test for null before printing.
        default:
            return nullptr;
    }
}

}  // namespace s3m2qrn
