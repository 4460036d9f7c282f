#include "convert/command_line.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

namespace s3m2qrn {

namespace {

constexpr const char* usage_line =
    "usage: s3m2qrn.exe [-maxinstr N] source_file [destination_file]\n\n";

bool equal_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Decimal text to a number the way the standard string-to-long conversion reads it: leading
// white space, one sign, digits up to the first other character; a value beyond 32 bits
// saturates. Empty when there is no digit.
std::optional<int32_t> parse_long(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    size_t digits = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t(INT32_MAX) + 1);
    }
    if (digits == 0) return std::nullopt;
    if (negative) return int32_t(std::max<int64_t>(-value, INT32_MIN));
    return int32_t(std::min<int64_t>(value, INT32_MAX));
}

// The destination named after a source ending in ".s3m": that ending becomes ".qrn".
std::optional<std::string> derive_destination(const std::string& source) {
    size_t dot = source.rfind('.');
    if (dot == std::string::npos || !equal_ignoring_case(source.substr(dot), ".s3m")) {
        return std::nullopt;
    }
    return source.substr(0, dot) + ".qrn";
}

// Identical paths, or two paths naming one existing file.
bool same_file(const std::string& source, const std::string& destination) {
    if (equal_ignoring_case(source, destination)) return true;
    std::error_code error;
    return std::filesystem::equivalent(source, destination, error) && !error;
}

void print_banner(Console& console) {
    console.print("ScreamTracker3 to Quarnel convertor.\n");
    console.print("Version V1.00 2011-10-22, made anew by the s3m2qrn developers.\n");
}

bool valid_max_instruments(int32_t value) { return value >= 1 && value <= instrument_slots; }

// Everything after the arguments are read: the destination, the same-file check, the source
// and the conversion.
int convert_file(Console& console, const FileConversion& conversion) {
    const std::string& source_path = conversion.source_path;
    std::optional<std::string> destination = conversion.destination_path;
    if (!destination) destination = derive_destination(source_path);
    if (!destination) return fail(console, Failure::source_not_s3m);
    const std::string& destination_path = *destination;
    if (same_file(source_path, destination_path)) return fail(console, Failure::identical_paths);

    console.print("Processing file \"%s\":\n", source_path.c_str());
    std::unique_ptr<Source> source = FileSource::open(source_path);
    if (!source) return fail(console, Failure::cant_read_source);
    return convert(console, std::move(source), destination_path, conversion.max_instruments);
}

int run(Console& console, const std::vector<std::string>& args) {
    print_banner(console);
    if (args.empty()) {
        console.print("%s", usage_line);
        return 0;
    }
    bool option = equal_ignoring_case(args[0], "-maxinstr");
    if (option && args.size() < 3) {
        console.print("%s", usage_line);
        return fail(console, Failure::bad_parameters_count);
    }
    console.print("\n");

    FileConversion conversion;
    size_t first_path = 0;
    if (option) {
        std::optional<int32_t> value = parse_long(args[1]);
        if (!value || !valid_max_instruments(*value)) {
            return fail(console, Failure::invalid_maxinstr);
        }
        conversion.max_instruments = *value;
        first_path = 2;
    }
    conversion.source_path = args[first_path];
    if (args.size() > first_path + 1) conversion.destination_path = args[first_path + 1];
    return convert_file(console, conversion);
}

}  // namespace

RunResult run_command_line(const std::vector<std::string>& args, std::FILE* echo) {
    Console console;
    console.echo = echo;
    int code = run(console, args);
    return {code, std::move(console.text)};
}

RunResult run_file_conversion(const FileConversion& conversion, std::FILE* echo) {
    Console console;
    console.echo = echo;
    print_banner(console);
    console.print("\n");
    int code = valid_max_instruments(conversion.max_instruments)
                   ? convert_file(console, conversion)
                   : fail(console, Failure::invalid_maxinstr);
    return {code, std::move(console.text)};
}

}  // namespace s3m2qrn
