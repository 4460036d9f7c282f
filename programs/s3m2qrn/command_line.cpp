/*
 * Runs the s3m2qrn command in two steps. parse_command_line reads the arguments alone into a
 * CommandLine. run then prints help, version or usage, tells a refusal, or converts one song or,
 * with -o, a batch through convert_file. All text goes to one Console, whose hints
 * run_command_line releases at the end and returns with the exit code. With -q each song converts
 * against a Console of its own, so only a failing song's single line and the hints reach the
 * command's Console.
 */
#include "programs/s3m2qrn/command_line.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "convert/file_conversion.h"
#include "convert/paths.h"
#include "core/text.h"
#include "core/version.h"
#include "programs/common/arguments.h"

namespace s3m2qrn {

namespace {

// Printed when there are no arguments at all and, before the refusal, when there are too few.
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
    "  -trim        leave out what no player reads: patterns no order plays, instruments\n"
    "               no cell names, sample data after a loop's end; it plays the same\n"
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

// The options, until "--" or the first argument that is not one; the rest are paths.
struct Options {
    bool help = false;
    bool version = false;
    bool quiet = false;
    bool trim = false;
    std::optional<std::string> max_instruments;  // the text after -maxinstr
    std::optional<std::string> folder;           // -o
    bool value_missing = false;                  // -maxinstr or -o as the last argument
    bool options_ended = false;                  // "--": paths may begin with '-'
    std::vector<std::string> paths;
};

// Each option may come again, and the last value wins. The word after -maxinstr or -o is taken as
// its value whatever it is, so "-o -q" names the folder "-q". -maxinstr is matched in any letter
// case, the other options exactly.
Options read_options(const std::vector<std::string>& args) {
    Options o;
    size_t i = 0;
    while (i < args.size()) {
        const std::string& arg = args[i];
        if (arg == "--") {
            o.options_ended = true;
            ++i;
            break;
        }
        const bool max_option = equal_ignoring_case(arg, "-maxinstr");
        if (max_option || arg == "-o") {
            // The value is missing: the paths stay empty and parse_command_line refuses the count.
            if (i + 1 == args.size()) {
                o.value_missing = true;
                return o;
            }
            (max_option ? o.max_instruments : o.folder) = args[i + 1];
            i += 2;
            continue;
        }
        if (arg == "-q") {
            o.quiet = true;
        } else if (arg == "-trim") {
            o.trim = true;
        } else if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--version") {
            o.version = true;
        } else {
            // An argument that is no option, "-x" included, ends the options and becomes the first
            // path; parse_command_line refuses it for beginning with '-'.
            break;
        }
        ++i;
    }
    o.paths.assign(args.begin() + long(i), args.end());
    return o;
}

// The quiet and trim already read are kept, so even a refusal is told as -q asks.
CommandLine refused(CommandLine line, Failure failure, const std::string& argument = {}) {
    line.request = CommandLine::Request::refused;
    line.refusal = failure;
    line.refused_argument = argument;
    return line;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args) {
    const Options o = read_options(args);
    CommandLine line;
    line.quiet = o.quiet;
    line.trim = o.trim;
    // Help wins over version, and both win over every later check: "--help -maxinstr 0" still
    // shows help.
    if (o.help) return line.request = CommandLine::Request::help, line;
    if (o.version) return line.request = CommandLine::Request::version, line;
    // Only an empty command line is the usage request; "--" alone, or options without a song, are
    // refused as a bad count.
    if (args.empty()) return line.request = CommandLine::Request::usage, line;
    if (o.value_missing || o.paths.empty()) return refused(line, Failure::bad_parameters_count);
    if (o.max_instruments) {
        // As the C library reads a number: what follows its digits is ignored.
        const std::optional<LeadingNumber> value = leading_number(*o.max_instruments);
        // Example: "48x" reads as 48 and is accepted, while "x48" gives no number and is refused,
        // as is any value valid_max_instruments rejects.
        if (!value || !valid_max_instruments(value->value)) {
            return refused(line, Failure::invalid_maxinstr);
        }
        line.max_instruments = value->value;
    }
    // The paths the run uses: every song with -o, else the source and the destination (what
    // follows them is ignored).
    const size_t used = o.folder ? o.paths.size() : std::min<size_t>(o.paths.size(), 2);
    for (size_t i = 0; i < used && !o.options_ended; ++i) {
        if (o.paths[i].starts_with('-')) return refused(line, Failure::unknown_option, o.paths[i]);
    }
    line.folder = o.folder;
    if (o.folder) {
        line.songs = o.paths;
    } else {
        line.songs = {o.paths[0]};
        if (o.paths.size() > 1) line.destination = o.paths[1];
    }
    return line;
}

namespace {

int exit_code(Failure failure) { return failure_text(failure).exit_code; }

// The first line of a failure's message, as -q prints it.
std::string error_line(Failure failure, const std::string& detail = {}) {
    const std::string message = failure_message(failure, detail);
    // A message without a newline is its own first line.
    return message.substr(0, message.find('\n'));
}

// A refusal before any song: its message as a single run prints it, or with -q the error line
// alone.
int refuse(Console& console, bool quiet, Failure failure, const std::string& detail = {}) {
    // Without -q, fail prints the whole message; with -q only its first line is printed, with the
    // hints following.
    if (!quiet) return fail(console, failure, detail);
    console.print("%s\n", error_line(failure, detail).c_str());
    console.release_hints();
    return exit_code(failure);
}

// One song. With -q its text is kept back: nothing is printed when it converts, and one line
// naming the song and its error when it fails; its hints follow that line.
int convert_song(Console& console, bool quiet, const FileConversion& conversion) {
    if (!quiet) return exit_code(convert_file(console, conversion));
    // The song's own Console catches its text, so none of it reaches the command's Console. Its
    // hints, including those still pending, are moved over and released, also when the song
    // converts.
    Console song(converter_name);
    Failure failure = convert_file(song, conversion);
    if (failure != Failure::none) {
        console.print("%s: %s\n", conversion.source_path.c_str(), error_line(failure).c_str());
    }
    console.pending_hints += song.hints + song.pending_hints;
    console.release_hints();
    return exit_code(failure);
}

// -o DIR: every song into the folder, each as a run of its own; the exit code of the first
// song that failed.
int convert_songs(Console& console, const CommandLine& line) {
    const std::string& folder = *line.folder;
    // Letter case is ignored, as some file systems ignore it.
    std::vector<std::string> modules;
    // Checked before any song converts, so two songs whose modules differ only in letter case stop
    // the whole run with nothing written.
    for (const std::string& song : line.songs) {
        std::optional<std::string> module = destination_in(folder, song);
        if (!module) continue;  // refused when its turn comes
        if (std::find(modules.begin(), modules.end(), lower_case(*module)) != modules.end()) {
            return refuse(console, line.quiet, Failure::two_songs_one_module, *module);
        }
        modules.push_back(lower_case(*module));
    }
    std::error_code error;
    // The error_code overload reports a missing folder as a status instead of throwing;
    // is_directory and exists then choose between the two hints.
    std::filesystem::file_status status = std::filesystem::status(folder, error);
    if (!std::filesystem::is_directory(status)) {
        if (std::filesystem::exists(status)) {
            console.hint("\"%s\" is not a folder", folder.c_str());
        } else {
            console.hint("the folder \"%s\" does not exist: s3m2qrn does not create it",
                         folder.c_str());
        }
        return refuse(console, line.quiet, Failure::cant_create_output);
    }

    int first_failure = 0;
    size_t failures = 0;
    std::string failed;
    for (const std::string& song : line.songs) {
        FileConversion conversion;
        conversion.source_path = song;
        conversion.destination_folder = folder;
        conversion.max_instruments = line.max_instruments;
        conversion.trim = line.trim;
        int code = convert_song(console, line.quiet, conversion);
        if (code == 0) continue;
        if (first_failure == 0) first_failure = code;
        // Example: songs a, b and c, with b and c failing, give "1 of 3 songs converted; failed:
        // b, c" and b's exit code.
        failed += (failures++ == 0 ? "; failed: " : ", ") + song;
    }
    // With -q, a batch in which every song converts prints no summary.
    if (!line.quiet || failures > 0) {
        console.hint("%zu of %zu songs converted%s", line.songs.size() - failures,
                     line.songs.size(), failed.c_str());
        console.release_hints();
    }
    return first_failure;
}

int run(Console& console, const CommandLine& line) {
    using Request = CommandLine::Request;
    if (line.request == Request::help) {
        console.print("%s", help_text);
        return 0;
    }
    if (line.request == Request::version) {
        console.print("s3m2qrn %s\n", version);
        return 0;
    }
    // Help and version have already returned, so they print without the banner.
    if (!line.quiet) print_banner(console);
    if (line.request == Request::usage) {
        console.print("%s", usage_line);
        return 0;
    }
    // Too few arguments is told with the usage line, and before the blank line of a run.
    if (line.refusal == Failure::bad_parameters_count) {
        if (!line.quiet) console.print("%s", usage_line);
        return refuse(console, line.quiet, line.refusal);
    }
    if (!line.quiet) console.print("\n");
    if (line.request == Request::refused) {
        return refuse(console, line.quiet, line.refusal, line.refused_argument);
    }
    if (line.folder) return convert_songs(console, line);

    FileConversion conversion;
    conversion.source_path = line.songs[0];
    conversion.destination_path = line.destination;
    conversion.max_instruments = line.max_instruments;
    conversion.trim = line.trim;
    return convert_song(console, line.quiet, conversion);
}

}  // namespace

RunResult run_command_line(const std::vector<std::string>& args, std::FILE* echo,
                           std::FILE* hint_echo) {
    Console console(converter_name);
    console.echo = echo;
    console.hint_echo = hint_echo;
    int code = run(console, parse_command_line(args));
    // Hints still pending after the run are released here, before the hints are moved into the
    // result.
    console.release_hints();
    return {code, std::move(console.text), std::move(console.hints)};
}

}  // namespace s3m2qrn
