// Formatted text: the one printf-style helper of the project.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// MinGW checks printf formats against msvcrt's printf unless told that the C++ library's
// own (GNU) printf is the one in use.
#if defined(__MINGW32__)
#define S3M2QRN_PRINTF(format_index, first_arg) \
    __attribute__((format(gnu_printf, format_index, first_arg)))
#else
#define S3M2QRN_PRINTF(format_index, first_arg) \
    __attribute__((format(printf, format_index, first_arg)))
#endif

namespace s3m2qrn {

// printf into a string of whatever length the text needs.
std::string format_text(const char* format, ...) S3M2QRN_PRINTF(1, 2);
std::string vformat_text(const char* format, va_list args);

// Text taken from a file, fit for a terminal: up to its first 0 byte (at most `max` bytes), with
// every control byte (1 to 31 and 127) shown as '.', so a title cannot clear the screen or hide
// the lines after it. Other bytes stay as they are.
std::string printable_text(const uint8_t* bytes, size_t max);

// Text compared and folded by ASCII letter case alone, as paths and options are.
bool equal_ignoring_case(std::string_view a, std::string_view b);
std::string lower_case(std::string text);

}  // namespace s3m2qrn
