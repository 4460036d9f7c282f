// What the three programs share in reading their command lines: numbers as every program
// reads them, options that take a value, and a file read whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace s3m2qrn {

// A decimal number at the start of `text`, read as the C library's string-to-long reads it:
// white space, one sign, then digits up to the first other character. `used` counts what was
// read; a value beyond 32 bits saturates. Empty when there is no digit.
struct LeadingNumber {
    int32_t value = 0;
    size_t used = 0;
};
std::optional<LeadingNumber> leading_number(std::string_view text);

// A whole number from `low` to `high` that is all of `text`.
std::optional<long> whole_number(std::string_view text, long low, long high);

// A number written in digits alone, at most `max_digits` of them, from `low` to `high`: how
// qrninfo's options and the comparison's -maxinstr have always read their values (no sign, no
// white space), kept so that what they refused they still refuse.
std::optional<long> digits_number(std::string_view text, long low, long high, size_t max_digits);

// A decimal number (as the C library reads one: "2.5", "1e3") that is all of `text`; empty
// also when it does not fit a double.
std::optional<double> decimal_number(const std::string& text);

// The arguments of a command line read one at a time, an option's value taken with it.
class Arguments {
public:
    explicit Arguments(const std::vector<std::string>& args) : args_(args) {}
    bool more() const { return next_ < args_.size(); }
    // The next argument, taken.
    const std::string& next() { return args_[next_++]; }
    // The argument after the option just taken, taken with it; null when the option ended
    // the line.
    const std::string* value() { return next_ < args_.size() ? &args_[next_++] : nullptr; }

private:
    const std::vector<std::string>& args_;
    size_t next_ = 0;
};

// An argument that names an option ("-o", "--help"), not a file ("-" alone is a file).
bool is_option(const std::string& arg);
// Whether `args` holds `arg` anywhere.
bool has_argument(const std::vector<std::string>& args, std::string_view arg);

// The whole file at `path`; false when it cannot be read.
bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes);

}  // namespace s3m2qrn
