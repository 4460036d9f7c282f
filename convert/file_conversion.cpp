/*
 * Runs one file conversion. It picks the destination (given, inside the -o folder, or derived from
 * the source's .s3m ending), refuses destinations that would overwrite the source or an S3M file
 * or would write to the console, then opens the source and hands it to convert_source. Every
 * refusal prints its message through fail, some after a hint. run_file_conversion wraps all this
 * with the banner and the instrument-limit check, and turns the failure into an exit code and the
 * console's text and hints.
 */
#include "convert/file_conversion.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "convert/paths.h"
#include "core/output_file.h"

namespace s3m2qrn {

void print_banner(Console& console) {
    console.print("ScreamTracker3 to Quarnel convertor.\n");
    console.print("Version V1.00 2011-10-22, made anew by the s3m2qrn developers.\n");
}

namespace {

// The failure's message on the console, and the failure for the caller to act on.
Failure refuse(Console& console, Failure failure) {
    // The message is printed and the same failure is returned, so callers can end with return
    // refuse(...).
    fail(console, failure);
    return failure;
}

}  // namespace

Failure convert_file(Console& console, const FileConversion& conversion) {
    const std::string& source_path = conversion.source_path;
    std::optional<std::string> destination = conversion.destination_path;
    if (!destination) {
        destination = conversion.destination_folder
                          ? destination_in(*conversion.destination_folder, source_path)
                          : derive_destination(source_path);
    }
    // Still no destination means no -o folder and no .s3m ending to derive one from.
    if (!destination) {
        console.hint(
            "\"%s\" does not end in .s3m: give a destination (s3m2qrn SONG DESTINATION.qrn) "
            "or rename the song",
            source_path.c_str());
        return refuse(console, Failure::source_not_s3m);
    }
    const std::string& destination_path = *destination;
    // This check runs before the .s3m test, so a destination naming the source itself is refused
    // as identical_paths.
    if (same_file(source_path, destination_path)) {
        return refuse(console, Failure::identical_paths);
    }
    if (names_an_s3m_file(destination_path)) {
        console.hint(
            "\"%s\" would be replaced by the module; to convert several songs, give a "
            "folder: s3m2qrn -o DIR SONG.s3m...",
            destination_path.c_str());
        return refuse(console, Failure::destination_is_s3m);
    }
    if (is_standard_output(destination_path) || names_the_console(destination_path)) {
        return refuse(console, Failure::destination_is_console);
    }

    console.print("Processing file \"%s\":\n", source_path.c_str());
    // errno is cleared so that a value left over from earlier calls is never reported. If the open
    // sets nothing, EIO is reported, and a directory always reports EISDIR.
    errno = 0;
    std::unique_ptr<Source> source = FileSource::open(source_path);
    if (!source) {
        int reason = errno != 0 ? errno : EIO;
        std::error_code error;
        if (std::filesystem::is_directory(source_path, error)) reason = EISDIR;
        console.hint("can't read \"%s\": %s", source_path.c_str(), std::strerror(reason));
        return refuse(console, Failure::cant_read_source);
    }
    return convert_source(console, std::move(source), destination_path, conversion.max_instruments);
}

RunResult run_file_conversion(const FileConversion& conversion, std::FILE* echo) {
    Console console(converter_name);
    console.echo = echo;
    print_banner(console);
    console.print("\n");
    // An invalid limit is refused before any path is looked at. The banner has already been
    // printed by then.
    Failure failure = valid_max_instruments(conversion.max_instruments)
                          ? convert_file(console, conversion)
                          : refuse(console, Failure::invalid_maxinstr);
    console.release_hints();
    // The exit code comes from the failure's text entry, and Failure::none gives the success code.
    return {failure_text(failure).exit_code, std::move(console.text), std::move(console.hints)};
}

}  // namespace s3m2qrn
