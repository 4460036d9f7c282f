// The public library converts exactly as the command does.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "s3m2qrn/s3m2qrn.h"
#include "testkit/s3m_builder.h"
#include "tests/support/test_files.h"

namespace s3m2qrn {
namespace {

using testing::read_file;
using testing::run_executable;
using testing::S3mBuilder;
using testing::S3mInstrument;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// Two instruments, a 4-byte 8-bit sample and a non-sample "b", with one empty pattern slot. A
// limit of 1 therefore refuses the song with exit code 3, while 2 or more converts it.
std::vector<uint8_t> two_instrument_song() {
    S3mBuilder b;
    b.title = "library";
    b.instruments = {S3mInstrument::sample8("a", {1, 2, 3, 4}), S3mInstrument::none("b")};
    b.patterns = {std::nullopt};
    return b.build();
}

// Returns nullopt when there is no file at the path, so a missing output differs from an empty
// one.
std::optional<std::vector<uint8_t>> file_if_any(const std::string& path) {
    if (!fs::exists(path)) return std::nullopt;
    return read_file(path);
}

struct FileCase {
    const char* what;
    std::string source;
    // An empty destination is not passed at all, so both the command and convert_file derive
    // "a.qrn" from the source.
    std::string destination;  // empty: derived
    int max_instruments;
    int exit_code;
};

// Each case runs the built executable first, then convert_file with the same arguments. The exit
// code, standard output against console, standard error against hints, and the written bytes must
// all match.
TEST(Library, ConvertFileEndsLikeTheCommand) {
    TempDir dir;
    const std::string song = dir.path("a.s3m");
    write_file(song, two_instrument_song());
    const std::string derived = dir.path("a.qrn");
    const std::string out = dir.path("out.bin");
    const FileCase cases[] = {
        {"derived destination", song, "", 48, 0},
        {"explicit destination and limit", song, out, 2, 0},
        {"limit below the instrument count", song, out, 1, 3},
        {"invalid limit", song, out, 0, 1},
        {"missing source", dir.path("missing.s3m"), "", 48, 2},
        {"source given as destination", song, dir.path("A.S3M"), 48, 1},
        {"destination folder missing", song, dir.path("none/out.qrn"), 48, 4},
        {"destination named like a song", song, dir.path("b.S3M"), 48, 1},
        {"source without the .s3m ending", dir.path("a.mod"), "", 48, 1},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string written = c.destination.empty() ? derived : c.destination;
        std::vector<std::string> args = {"-maxinstr", std::to_string(c.max_instruments), c.source};
        if (!c.destination.empty()) args.push_back(c.destination);
        // Where names ignore letter case (Windows), A.S3M is the source itself: it is no
        // output, it stays as it was and is not removed.
        const std::optional<std::vector<uint8_t>> there_before = file_if_any(written);
        // Only a file that did not exist before the run counts as output, so a source reached
        // through a case-insensitive name is neither taken as output nor removed.
        auto output = [&] { return there_before ? std::nullopt : file_if_any(written); };
        auto remove_output = [&] {
            if (!there_before) fs::remove(written);
        };

        testing::ProcessResult command = run_executable(args, dir.dir().string());
        std::optional<std::vector<uint8_t>> command_output = output();
        // The command's output is removed before the library call, so both start from the same
        // folder.
        remove_output();
        ASSERT_EQ(command.exit_code, c.exit_code) << command.output;

        Conversion library = convert_file(c.source, c.destination, c.max_instruments);
        EXPECT_EQ(library.exit_code, command.exit_code);
        EXPECT_EQ(library.console, command.output);
        EXPECT_EQ(library.hints, command.error);
        EXPECT_EQ(output(), command_output);
        // A file is written only when the conversion succeeds.
        EXPECT_EQ(command_output.has_value(), c.exit_code == 0);
        if (there_before) {
            EXPECT_EQ(file_if_any(written), there_before);
        }
        remove_output();
    }
}

// Converts the example song once as files and once in memory. The bytes must be identical, and the
// in-memory console must match the file console from "Processing file" on.
TEST(Library, ConvertDataGivesTheModuleAndTextOfAFileConversion) {
    TempDir dir;
    const std::string source = dir.path("song.s3m");
    const std::string destination = dir.path("song.qrn");
    const std::vector<uint8_t> song =
        read_file(std::string(S3M2QRN_SOURCE_DIR) + "/examples/sketch.s3m");
    write_file(source, song);
    Conversion file = convert_file(source, destination);
    ASSERT_EQ(file.exit_code, 0) << file.console;

    // Prefilled, so the test shows that convert_data replaces the output rather than appending to
    // it.
    std::vector<uint8_t> output = {9, 9, 9};
    Conversion data = convert_data(song, output);
    EXPECT_EQ(data.exit_code, 0);
    EXPECT_EQ(output, read_file(destination));
    // The same text from "Processing file" on, with the names it gives the bytes.
    std::string expected = file.console.substr(file.console.find("Processing file"));
    // convert_data names its bytes "song.s3m" and "song.qrn", so the temp paths in the file
    // console are swapped for those names.
    for (const auto& [path, name] : {std::pair{source, "song.s3m"}, {destination, "song.qrn"}}) {
        expected.replace(expected.find(path), path.size(), name);
    }
    EXPECT_EQ(data.console, expected);
}

// On refusal the output vector comes back empty, whatever it held. This holds both for bytes that
// are not S3M and for a song over the instrument limit, and both give exit code 3.
TEST(Library, ConvertDataRefusalLeavesNoOutput) {
    const std::vector<uint8_t> junk = {'n', 'o', 't', ' ', 'S', '3', 'M'};
    std::vector<uint8_t> output = {1, 2, 3};
    Conversion refused = convert_data(junk, output);
    EXPECT_EQ(refused.exit_code, 3);
    EXPECT_EQ(refused.console, "Processing file \"song.s3m\":\nError - not scream tracker 3!\n\n");
    EXPECT_TRUE(output.empty());

    output = {1, 2, 3};
    Conversion limited = convert_data(two_instrument_song(), output, 1);
    EXPECT_EQ(limited.exit_code, 3);
    EXPECT_NE(limited.console.find("Error - invalid data in source (to much instruments)!"),
              std::string::npos);
    EXPECT_TRUE(output.empty());
}

}  // namespace
}  // namespace s3m2qrn
