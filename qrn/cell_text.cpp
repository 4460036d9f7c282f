/*
 * Turns a note byte and a decoded pattern cell into fixed-width tracker text. The cell is built
 * from note_name, from volume_column's reading of the volume byte, and from the effect fields
 * written in hexadecimal.
 */
#include "qrn/cell_text.h"

#include "core/text.h"
#include "qrn/cell.h"

namespace s3m2qrn {

std::string note_name(uint8_t note) {
    static const char* const names[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                          "F#", "G-", "G#", "A-", "A#", "B-"};
    if (note == 254) return "^^^";
    if (note >= 240 && note < 255) return format_text("~%02X", note);
    // Notes run from 12 to 195 in octaves of twelve. For example, 60 gives octave (60 - 12) / 12 =
    // 4 and name index 0, so "C-4", and 195 gives "D#F".
    if (note < 12 || note > 195) return format_text("?%02X", note);
    const int octave = (note - 12) / 12;
    return names[note % 12] + std::string(1, "0123456789ABCDEF"[octave]);
}

std::string cell_text(const QrnEntry* e) {
    if (e == nullptr) return "... .. ... ....";
    std::string out = e->has_note ? note_name(e->note) : "...";
    // The instrument is printed in decimal, and instrument 0 shows as dots, like an absent one.
    out += e->has_instrument && e->instrument != 0 ? format_text(" %02d", e->instrument) : " ..";
    // Only the volume and pan kinds are shown by value; any other byte is shown raw, in
    // hexadecimal after '?'.
    const VolumeColumn column = volume_column(e->volume_byte);
    if (!e->has_volume) {
        out += " ...";
    } else if (column.kind == VolumeKind::volume) {
        out += format_text(" v%02d", column.value);
    } else if (column.kind == VolumeKind::pan) {
        out += format_text(" p%02d", column.value);
    } else {
        out += format_text(" ?%02X", e->volume_byte);
    }
    out += e->has_effect ? format_text(" %02X%02X", e->effect, e->parameter) : " ....";
    return out;
}

}  // namespace s3m2qrn
