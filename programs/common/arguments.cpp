/*
 * Reads numbers from command-line text at three levels of strictness. leading_number scans a
 * prefix as strtol would and saturates to 32 bits. whole_number requires that prefix to be the
 * whole text and within a range. digits_number also refuses signs and white space and limits the
 * length. decimal_number wraps std::stod.
 */
#include "programs/common/arguments.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <memory>

#include "core/source.h"

namespace s3m2qrn {

std::optional<LeadingNumber> leading_number(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    size_t digits = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
        // Clamping at INT32_MAX + 1 on every digit keeps the int64 from overflowing however many
        // digits follow, and that one extra value keeps -2147483648 exact.
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t(INT32_MAX) + 1);
    }
    if (digits == 0) return std::nullopt;
    // "3000000000" reads as 2147483647, and "-3000000000" reads as INT32_MIN.
    const int64_t sure =
        negative ? std::max<int64_t>(-value, INT32_MIN) : std::min<int64_t>(value, INT32_MAX);
    return LeadingNumber{int32_t(sure), i};
}

std::optional<long> whole_number(std::string_view text, long low, long high) {
    const std::optional<LeadingNumber> n = leading_number(text);
    // used must equal the length, so "12x" is refused, while a sign or leading white space is
    // still accepted.
    if (!n || n->used != text.size() || n->value < low || n->value > high) return std::nullopt;
    return n->value;
}

std::optional<long> digits_number(std::string_view text, long low, long high, size_t max_digits) {
    if (text.empty() || text.size() > max_digits ||
        text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    return whole_number(text, low, high);
}

std::optional<double> decimal_number(const std::string& text) {
    size_t used = 0;
    double value = 0;
    try {
        value = std::stod(text, &used);
    } catch (...) {
        return std::nullopt;  // no number, or one beyond a double's range
    }
    if (used != text.size()) return std::nullopt;
    return value;
}

bool is_option(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

bool has_argument(const std::vector<std::string>& args, std::string_view arg) {
    return std::find(args.begin(), args.end(), arg) != args.end();
}

bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes) {
    std::unique_ptr<FileSource> source = FileSource::open(path);
    if (!source) return false;
    bytes.resize(size_t(source->size()));
    return source->read_at(0, bytes.data(), bytes.size()) == bytes.size();
}

}  // namespace s3m2qrn
