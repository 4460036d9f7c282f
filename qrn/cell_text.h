// A pattern cell and a note byte as a tracker shows them: the notation of qrninfo's pattern
// view and of qrnplay's live display, which must read the same.
#pragma once

#include <cstdint>
#include <string>

#include "qrn/cell.h"

namespace s3m2qrn {

// A note byte as a tracker shows it: "C-5", "^^^" for note off (254), "~F0" for the other
// values 240..253 passed through, "?xx" for a value no note has.
std::string note_name(uint8_t note);

// A pattern cell: "C-4 01 v40 0A0F" (note, instrument, volume or pan, effect code and
// parameter in hexadecimal), dots for what is absent; all dots for null.
std::string cell_text(const QrnEntry* cell);

}  // namespace s3m2qrn
