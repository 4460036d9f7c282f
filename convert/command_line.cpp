#include "convert/command_line.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "core/output_file.h"

namespace s3m2qrn {

namespace {

constexpr const char* usage_line =
    "usage: s3m2qrn.exe [-maxinstr N] source_file [destination_file]\n\n";

constexpr const char* help_text =
    "usage: s3m2qrn [-maxinstr N] [-q] SONG.s3m [DESTINATION]\n"
    "       s3m2qrn [-maxinstr N] [-q] -o DIR SONG.s3m...\n"
    "       s3m2qrn --help | --version\n"
    "\n"
    "Converts ScreamTracker 3 modules (.s3m) into Quarnel modules (.qrn). Without DESTINATION\n"
    "the module is written beside the song, its .s3m ending replaced by .qrn. A destination\n"
    "is replaced only once its new module is complete: a failed or interrupted run leaves it\n"
    "as it was.\n"
    "\n"
    "Options, before the first path:\n"
    "  -o DIR       convert every SONG.s3m into DIR/SONG.qrn; a song that fails does not stop\n"
    "               the others; DIR must exist\n"
    "  -maxinstr N  accept songs with up to N instruments, 1 to 128 (default 48)\n"
    "  -q           print nothing for a song that converts and one line for one that fails\n"
    "  --           end of the options: a path after it may begin with '-'\n"
    "  -h, --help   show this help\n"
    "  --version    show the version\n"
    "\n"
    "Reasons and hints go to standard error, one line each, beginning \"s3m2qrn: \".\n"
    "\n"
    "Exit codes (of the first song that failed):\n"
    "  0   converted\n"
    "  1   the command line or a path was refused\n"
    "  2   a source cannot be read\n"
    "  3   a source is not a valid S3M module\n"
    "  4   a destination cannot be created or written\n"
    "  5   a song does not fit the Quarnel format\n"
    "  10  out of memory\n"
    "\n"
    "Examples:\n"
    "  s3m2qrn -maxinstr 99 music/boss.s3m build/boss.qrn\n"
    "  s3m2qrn -q -o build/music music/*.s3m\n";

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

#ifdef _WIN32
constexpr const char* path_separators = "/\\";
constexpr const char* separator = "\\";  // the one Windows writes itself
#else
constexpr const char* path_separators = "/";
constexpr const char* separator = "/";
#endif

// The path as the system opens it. Windows drops the dots and spaces that end a file name
// ("a.s3m." and "a.s3m " open a.s3m), so its ending is read without them; a name of dots
// alone ("." and "..") is a folder and stays. Elsewhere a path means what it says.
std::string as_opened(const std::string& path) {
#ifdef _WIN32
    size_t name_start = path.find_last_of(path_separators);
    name_start = name_start == std::string::npos ? 0 : name_start + 1;
    if (path.find_first_not_of('.', name_start) == std::string::npos) return path;
    size_t end = path.find_last_not_of(". ");
    if (end == std::string::npos || end < name_start) return path;
    return path.substr(0, end + 1);
#else
    return path;
#endif
}

// The destination named after a source ending in ".s3m": that ending becomes ".qrn".
std::optional<std::string> derive_destination(const std::string& given) {
    const std::string source = as_opened(given);
    size_t dot = source.rfind('.');
    if (dot == std::string::npos || !equal_ignoring_case(source.substr(dot), ".s3m")) {
        return std::nullopt;
    }
    return source.substr(0, dot) + ".qrn";
}

// The module a song makes inside `folder`: the song's file name, its ".s3m" ending made ".qrn".
std::optional<std::string> destination_in(const std::string& folder, const std::string& song) {
    size_t slash = song.find_last_of(path_separators);
    std::optional<std::string> name =
        derive_destination(slash == std::string::npos ? song : song.substr(slash + 1));
    if (!name) return std::nullopt;
    if (folder.empty()) return name;
    bool separated = std::strchr(path_separators, folder.back()) != nullptr;
    return folder + (separated ? "" : separator) + *name;
}

// Identical paths, or two paths naming one existing file.
bool same_file(const std::string& source, const std::string& destination) {
    if (equal_ignoring_case(source, destination)) return true;
    std::error_code error;
    return std::filesystem::equivalent(source, destination, error) && !error;
}

bool names_an_s3m_file(const std::string& given) {
    const std::string path = as_opened(given);
    return path.size() >= 4 && equal_ignoring_case(path.substr(path.size() - 4), ".s3m");
}

void print_banner(Console& console) {
    console.print("ScreamTracker3 to Quarnel convertor.\n");
    console.print("Version V1.00 2011-10-22, made anew by the s3m2qrn developers.\n");
}

bool valid_max_instruments(int32_t value) { return value >= 1 && value <= instrument_slots; }

// Everything after the arguments are read: the destination, the refusals of paths, the source
// and the conversion.
int convert_file(Console& console, const FileConversion& conversion) {
    const std::string& source_path = conversion.source_path;
    std::optional<std::string> destination = conversion.destination_path;
    if (!destination) {
        destination = conversion.destination_folder
                          ? destination_in(*conversion.destination_folder, source_path)
                          : derive_destination(source_path);
    }
    if (!destination) {
        console.hint(
            "\"%s\" does not end in .s3m: give a destination (s3m2qrn SONG DESTINATION.qrn) "
            "or rename the song",
            source_path.c_str());
        return fail(console, Failure::source_not_s3m);
    }
    const std::string& destination_path = *destination;
    if (same_file(source_path, destination_path)) return fail(console, Failure::identical_paths);
    if (names_an_s3m_file(destination_path)) {
        console.hint(
            "\"%s\" would be replaced by the module; to convert several songs, give a "
            "folder: s3m2qrn -o DIR SONG.s3m...",
            destination_path.c_str());
        return fail(console, Failure::destination_is_s3m);
    }
    if (is_standard_output(destination_path)) return fail(console, Failure::destination_is_console);

    console.print("Processing file \"%s\":\n", source_path.c_str());
    errno = 0;
    std::unique_ptr<Source> source = FileSource::open(source_path);
    if (!source) {
        int reason = errno != 0 ? errno : EIO;
        std::error_code error;
        if (std::filesystem::is_directory(source_path, error)) reason = EISDIR;
        console.hint("can't read \"%s\": %s", source_path.c_str(), std::strerror(reason));
        return fail(console, Failure::cant_read_source);
    }
    return convert(console, std::move(source), destination_path, conversion.max_instruments);
}

// The first line of a failure's message, as -q prints it.
std::string error_line(Failure failure, const std::string& detail = {}) {
    Console scratch;
    fail(scratch, failure, detail);
    return scratch.text.substr(0, scratch.text.find('\n'));
}

// What the arguments ask for. Options come first, in any order; "--" or the first argument
// that is not an option ends them.
struct Arguments {
    bool help = false;
    bool version = false;
    bool quiet = false;
    std::optional<std::string> max_instruments;  // the text after -maxinstr
    std::optional<std::string> folder;           // -o
    bool value_missing = false;                  // -maxinstr or -o as the last argument
    bool options_ended = false;                  // "--": paths may begin with '-'
    std::vector<std::string> paths;
};

Arguments read_arguments(const std::vector<std::string>& args) {
    Arguments a;
    size_t i = 0;
    while (i < args.size()) {
        const std::string& arg = args[i];
        if (arg == "--") {
            a.options_ended = true;
            ++i;
            break;
        }
        const bool max_option = equal_ignoring_case(arg, "-maxinstr");
        if (max_option || arg == "-o") {
            if (i + 1 == args.size()) {
                a.value_missing = true;
                return a;
            }
            (max_option ? a.max_instruments : a.folder) = args[i + 1];
            i += 2;
            continue;
        }
        if (arg == "-q") {
            a.quiet = true;
        } else if (arg == "--help" || arg == "-h") {
            a.help = true;
        } else if (arg == "--version") {
            a.version = true;
        } else {
            break;
        }
        ++i;
    }
    a.paths.assign(args.begin() + long(i), args.end());
    return a;
}

// A refusal before any song: its message as a single run prints it, or with -q the error line
// alone.
int refuse(Console& console, bool quiet, Failure failure, const std::string& detail = {}) {
    if (!quiet) return fail(console, failure, detail);
    console.print("%s\n", error_line(failure, detail).c_str());
    console.release_hints();
    return failure_text(failure).exit_code;
}

// One song. With -q its text is kept back: nothing is printed when it converts, and one line
// naming the song and its error when it fails; its hints follow that line.
int convert_song(Console& console, bool quiet, const FileConversion& conversion) {
    if (!quiet) return convert_file(console, conversion);
    Console song(converter_name);
    int code = convert_file(song, conversion);
    if (code != 0) {
        std::string text = song.text.substr(0, song.text.find_last_not_of('\n') + 1);
        console.print("%s: %s\n", conversion.source_path.c_str(),
                      text.substr(text.rfind('\n') + 1).c_str());
    }
    console.pending_hints += song.hints + song.pending_hints;
    console.release_hints();
    return code;
}

std::string lower_case(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// -o DIR: every song into the folder, each as a run of its own; the exit code of the first
// song that failed.
int convert_songs(Console& console, const Arguments& a, int max_instruments) {
    const std::string& folder = *a.folder;
    // Letter case is ignored, as some file systems ignore it.
    std::vector<std::string> modules;
    for (const std::string& song : a.paths) {
        std::optional<std::string> module = destination_in(folder, song);
        if (!module) continue;  // refused when its turn comes
        if (std::find(modules.begin(), modules.end(), lower_case(*module)) != modules.end()) {
            return refuse(console, a.quiet, Failure::two_songs_one_module, *module);
        }
        modules.push_back(lower_case(*module));
    }
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(folder, error);
    if (!std::filesystem::is_directory(status)) {
        if (std::filesystem::exists(status)) {
            console.hint("\"%s\" is not a folder", folder.c_str());
        } else {
            console.hint("the folder \"%s\" does not exist: s3m2qrn does not create it",
                         folder.c_str());
        }
        return refuse(console, a.quiet, Failure::cant_create_output);
    }

    int first_failure = 0;
    size_t failures = 0;
    std::string failed;
    for (const std::string& song : a.paths) {
        FileConversion conversion;
        conversion.source_path = song;
        conversion.destination_folder = folder;
        conversion.max_instruments = max_instruments;
        int code = convert_song(console, a.quiet, conversion);
        if (code == 0) continue;
        if (first_failure == 0) first_failure = code;
        failed += (failures++ == 0 ? "; failed: " : ", ") + song;
    }
    if (!a.quiet || failures > 0) {
        console.hint("%zu of %zu songs converted%s", a.paths.size() - failures, a.paths.size(),
                     failed.c_str());
        console.release_hints();
    }
    return first_failure;
}

int run(Console& console, const std::vector<std::string>& args) {
    const Arguments a = read_arguments(args);
    if (a.help) {
        console.print("%s", help_text);
        return 0;
    }
    if (a.version) {
        console.print("s3m2qrn %s\n", S3M2QRN_VERSION);
        return 0;
    }
    if (!a.quiet) print_banner(console);
    if (args.empty()) {
        console.print("%s", usage_line);
        return 0;
    }
    if (a.value_missing || a.paths.empty()) {
        if (!a.quiet) console.print("%s", usage_line);
        return refuse(console, a.quiet, Failure::bad_parameters_count);
    }
    if (!a.quiet) console.print("\n");

    int max_instruments = default_max_instruments;
    if (a.max_instruments) {
        std::optional<int32_t> value = parse_long(*a.max_instruments);
        if (!value || !valid_max_instruments(*value)) {
            return refuse(console, a.quiet, Failure::invalid_maxinstr);
        }
        max_instruments = *value;
    }
    // The paths the run uses: every song with -o, else the source and the destination (what
    // follows them is ignored).
    const size_t used = a.folder ? a.paths.size() : std::min<size_t>(a.paths.size(), 2);
    for (size_t i = 0; i < used && !a.options_ended; ++i) {
        if (a.paths[i].starts_with('-')) {
            return refuse(console, a.quiet, Failure::unknown_option, a.paths[i]);
        }
    }
    if (a.folder) return convert_songs(console, a, max_instruments);

    FileConversion conversion;
    conversion.source_path = a.paths[0];
    if (a.paths.size() > 1) conversion.destination_path = a.paths[1];
    conversion.max_instruments = max_instruments;
    return convert_song(console, a.quiet, conversion);
}

}  // namespace

RunResult run_command_line(const std::vector<std::string>& args, std::FILE* echo,
                           std::FILE* hint_echo) {
    Console console(converter_name);
    console.echo = echo;
    console.hint_echo = hint_echo;
    int code = run(console, args);
    console.release_hints();
    return {code, std::move(console.text), std::move(console.hints)};
}

RunResult run_file_conversion(const FileConversion& conversion, std::FILE* echo) {
    Console console(converter_name);
    console.echo = echo;
    print_banner(console);
    console.print("\n");
    int code = valid_max_instruments(conversion.max_instruments)
                   ? convert_file(console, conversion)
                   : fail(console, Failure::invalid_maxinstr);
    console.release_hints();
    return {code, std::move(console.text), std::move(console.hints)};
}

}  // namespace s3m2qrn
