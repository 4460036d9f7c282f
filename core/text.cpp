/*
 * Builds formatted and terminal-safe strings. format_text passes its arguments to vformat_text,
 * which measures the text with one vsnprintf pass and writes it with a second. The case helpers
 * fold bytes one at a time through tolower.
 */
#include "core/text.h"

#include <cctype>
#include <cstdio>

namespace s3m2qrn {

std::string vformat_text(const char* format, va_list args) {
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy of the list.
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    std::string out;
    // A format error (negative length) or empty text returns an empty string.
    if (length > 0) {
        // One extra byte for the terminating 0 that vsnprintf writes; pop_back then removes it.
        out.resize(size_t(length) + 1);
        std::vsnprintf(out.data(), out.size(), format, again);
        out.pop_back();
    }
    va_end(again);
    return out;
}

std::string format_text(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = vformat_text(format, args);
    va_end(args);
    return out;
}

std::string printable_text(const uint8_t* bytes, size_t max) {
    std::string out;
    for (size_t i = 0; i < max && bytes[i] != 0; ++i) {
        const uint8_t c = bytes[i];
        out += c < 32 || c == 127 ? '.' : char(c);
    }
    return out;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Bytes go through unsigned char because tolower is undefined for negative values other
        // than EOF.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string lower_case(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace s3m2qrn
