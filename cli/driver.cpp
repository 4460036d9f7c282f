#include "cli/driver.h"

#include <cctype>
#include <climits>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "qrn/writer.h"
#include "s3m/reader.h"
#include "song/failure.h"
#include "song/io.h"
#include "song/song.h"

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

// Whatever was open has been closed and the store released by now.
int fail(Console& console, Failure failure) {
    FailureText text = failure_text(failure);
    console.print("%s", text.message);
    return text.exit_code;
}

// The reading steps and the writer, from an open source to a written destination. The source
// is closed once it has been read, before the destination is created.
int convert(Console& console, std::unique_ptr<Source> source, const std::string& destination_path,
            int max_instruments, std::vector<uint8_t>* into_memory) {
    auto song = std::make_unique<Song>();
    song_clear(*song);

    Failure failure = read_song(*source, *song, max_instruments, console);
    source.reset();
    if (failure == Failure::none) {
        failure = write_module(*song, destination_path, console, into_memory);
    }
    store_release(*song);
    if (failure != Failure::none) return fail(console, failure);

    console.print("All successfully done!\n\n");
    return 0;
}

int run(Console& console, const std::vector<std::string>& args) {
    console.print("ScreamTracker3 to Quarnel convertor.\n");
    console.print("Version V1.00 2011-10-22, made anew by the s3m2qrn developers.\n");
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

    int max_instruments = default_max_instruments;
    size_t first_path = 0;
    if (option) {
        std::optional<int32_t> value = parse_long(args[1]);
        if (!value || *value < 1 || *value > instrument_slots) {
            return fail(console, Failure::invalid_maxinstr);
        }
        max_instruments = *value;
        first_path = 2;
    }
    const std::string& source_path = args[first_path];
    std::string destination_path;
    if (args.size() > first_path + 1) {
        destination_path = args[first_path + 1];
    } else if (std::optional<std::string> derived = derive_destination(source_path)) {
        destination_path = *derived;
    } else {
        return fail(console, Failure::source_not_s3m);
    }
    if (same_file(source_path, destination_path)) return fail(console, Failure::identical_paths);

    console.print("Processing file \"%s\":\n", source_path.c_str());
    std::unique_ptr<Source> source = FileSource::open(source_path);
    if (!source) return fail(console, Failure::cant_read_source);
    return convert(console, std::move(source), destination_path, max_instruments, nullptr);
}

}  // namespace

Failure read_song(Source& source, Song& song, int max_instruments, Console& console) {
    HeaderInfo info;
    SourceReader reader(source);
    Failure failure = read_s3m_header(reader, song, max_instruments, console, info);
    if (failure == Failure::none) {
        failure = read_s3m_instruments(reader, info.source_size, song, console);
    }
    // Grids are kept only when the output can hold their pattern table: otherwise the writer
    // refuses the song and no grid is ever written.
    if (failure == Failure::none) {
        failure = read_s3m_patterns(reader, song, console, pattern_table_fits(song));
    }
    if (failure == Failure::none) read_s3m_panning(reader, info.default_pan, song);
    return failure;
}

RunResult run_command_line(const std::vector<std::string>& args, std::FILE* echo) {
    Console console;
    console.echo = echo;
    int code = run(console, args);
    return {code, std::move(console.text)};
}

RunResult convert_bytes(std::span<const uint8_t> source, std::vector<uint8_t>& output,
                        int max_instruments, const std::string& source_path,
                        const std::string& destination_path) {
    Console console;
    if (max_instruments < 1 || max_instruments > instrument_slots) {
        return {fail(console, Failure::invalid_maxinstr), std::move(console.text)};
    }
    console.print("Processing file \"%s\":\n", source_path.c_str());
    int code = convert(console, std::make_unique<MemorySource>(source), destination_path,
                       max_instruments, &output);
    if (code != 0) output.clear();
    return {code, std::move(console.text)};
}

}  // namespace s3m2qrn
