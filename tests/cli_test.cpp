/*
 * Checks the s3m2qrn command line end to end. run_command_line runs it in process and returns
 * console text, hints and an exit code; run_executable starts the built program in a given folder
 * and returns its standard output, standard error and exit code. Each test gets a fresh TempDir
 * holding a.s3m, a one-instrument song. The expected console text is built from banner, usage,
 * reading_lines and converted and must match byte for byte. Exit codes seen here: 0 success, 1
 * command-line or naming refusals, 2 unreadable source, 3 bad song data, 4 output not created.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "programs/s3m2qrn/command_line.h"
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

// Every run without -q starts its console text with these exact lines.
const std::string banner =
    "ScreamTracker3 to Quarnel convertor.\n"
    "Version V1.00 2011-10-22, made anew by the s3m2qrn developers.\n";
// Printed after the banner when there are no arguments or a bad count; the blank line at its end
// is why those errors carry no leading newline.
const std::string usage = "usage: s3m2qrn.exe [-maxinstr N] source_file [destination_file]\n\n";

// Gives `count` type-0 instruments with no sample bytes and one absent pattern. The title "cli"
// and one order are what reading_lines expects, and the instrument count is what the -maxinstr
// limit is checked against.
std::vector<uint8_t> song_with_instruments(int count) {
    S3mBuilder b;
    b.title = "cli";
    for (int i = 0; i < count; ++i) b.instruments.push_back(S3mInstrument::none());
    b.patterns = {std::nullopt};
    return b.build();
}

// Only the instrument count varies between songs made by song_with_instruments; the order and
// pattern counts of 1 come from the builder's default order list and the single pattern entry.
std::string reading_lines(int instruments) {
    return "  - title: cli\n  - orders: 1\n  - patterns: 1\n  - instruments: " +
           std::to_string(instruments) + "\n  - instruments loaded\n  - patterns loaded\n\n";
}

// The whole console of one successful conversion, with source and destination shown as they were
// passed; the default of 1 instrument matches the fixture song.
std::string converted(const std::string& source, const std::string& destination,
                      int instruments = 1) {
    return banner + "\nProcessing file \"" + source + "\":\n" + reading_lines(instruments) +
           "Writting output file \"" + destination +
           "\":\n  - header written\n  - instrument headers written\n  - patterns written\n"
           "  - instruments data written\n\nAll successfully done!\n\n";
}

class CommandLine : public ::testing::Test {
protected:
    // Each test starts with a.s3m in its own empty folder, so files() can demand that it is the
    // only file left.
    CommandLine() { write_file(source, song_with_instruments(1)); }

    // Every file in the folder, by name.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.dir())) {
            names.push_back(entry.path().filename().string());
        }
        // directory_iterator gives no fixed order, so sorting makes the comparison independent of
        // it.
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
    // Declared after dir: members are initialized in declaration order, and this calls dir.path.
    std::string source = dir.path("a.s3m");
};

struct Refusal {
    std::vector<std::string> args;
    std::string console;
    int code;
};

TEST_F(CommandLine, RefusesBadCommandLinesBeforeOpeningAnything) {
    const std::string s = source;
    // Only the bare empty command line exits 0. The -q cases print their error line alone,
    // prefixed with the song's path once a destination check concerns it. The -o collisions ignore
    // letter case and folders, so a.s3m and sub/A.S3M clash. The A.S3M and ./a.s3m destinations
    // are refused as the source itself, before the S3M-ending check applies to them.
    const Refusal cases[] = {
        {{}, banner + usage, 0},
        {{"-maxinstr"}, banner + usage + "Error - bad parameters count!\n\n", 1},
        {{"-maxinstr", "5"}, banner + usage + "Error - bad parameters count!\n\n", 1},
        {{"-maxinstr", "0", s}, banner + "\nError - invalid \"-maxinstr\" value!\n\n", 1},
        {{"-maxinstr", "129", s}, banner + "\nError - invalid \"-maxinstr\" value!\n\n", 1},
        {{"-maxinstr", "x", s}, banner + "\nError - invalid \"-maxinstr\" value!\n\n", 1},
        {{"-maxinstr", "-5", s}, banner + "\nError - invalid \"-maxinstr\" value!\n\n", 1},
        {{"-maxinstr", "", s}, banner + "\nError - invalid \"-maxinstr\" value!\n\n", 1},
        // Saturates at the largest 32-bit value rather than wrapping round to 1.
        {{"-maxinstr", "4294967297", s}, banner + "\nError - invalid \"-maxinstr\" value!\n\n", 1},
        {{dir.path("a.mod")}, banner + "\nError - source is not S3M!\n\n", 1},
        {{dir.path("a")}, banner + "\nError - source is not S3M!\n\n", 1},
        {{dir.path("a.s3m.bak")}, banner + "\nError - source is not S3M!\n\n", 1},
        {{dir.path("songs.old/a")}, banner + "\nError - source is not S3M!\n\n", 1},
        {{s, dir.path("A.S3M")},
         banner + "\nError - source and destination paths can't be identical!\n\n",
         1},
        {{s, dir.path("./a.s3m")},
         banner + "\nError - source and destination paths can't be identical!\n\n",
         1},
        // No song is written over, whatever the letter case of its ending; `s3m2qrn *.s3m`
        // gives the second song as the destination.
        {{s, dir.path("b.s3m")}, banner + "\nError - destination can't be an S3M file!\n\n", 1},
        {{s, dir.path("b.S3M")}, banner + "\nError - destination can't be an S3M file!\n\n", 1},
        {{"-maxinstr", "5", s, dir.path("c.s3m"), dir.path("d.s3m")},
         banner + "\nError - destination can't be an S3M file!\n\n",
         1},
        // An argument that begins with '-' where a path belongs, '-' alone included.
        {{s, "-x"}, banner + "\nError - unknown option \"-x\"!\n\n", 1},
        {{"-x", s}, banner + "\nError - unknown option \"-x\"!\n\n", 1},
        {{s, "-"}, banner + "\nError - unknown option \"-\"!\n\n", 1},
        {{"-maxinstr", "5", "--helpme", s},
         banner + "\nError - unknown option \"--helpme\"!\n\n",
         1},
        {{s, "-maxinstr", "5"}, banner + "\nError - unknown option \"-maxinstr\"!\n\n", 1},
        // Options without what they need.
        {{"-o"}, banner + usage + "Error - bad parameters count!\n\n", 1},
        {{"-o", dir.dir().string()}, banner + usage + "Error - bad parameters count!\n\n", 1},
        {{"-maxinstr", "5", "-q"}, "Error - bad parameters count!\n", 1},
        // -q: a refused command line prints its error line alone.
        {{"-q"}, "Error - bad parameters count!\n", 1},
        {{"-q", "-maxinstr", "0", s}, "Error - invalid \"-maxinstr\" value!\n", 1},
        {{"-q", s, "-o"}, "Error - unknown option \"-o\"!\n", 1},
        {{"-q", s, dir.path("b.s3m")}, s + ": Error - destination can't be an S3M file!\n", 1},
        // -o: refused before anything is converted.
        {{"-o", dir.dir().string(), s, dir.path("sub/A.S3M")},
         banner + "\nError - two songs would write \"" + dir.path("A.qrn") + "\"!\n\n",
         1},
        {{"-o", dir.dir().string() + "/", s, s},
         banner + "\nError - two songs would write \"" + dir.dir().string() + "/a.qrn\"!\n\n",
         1},
        {{"-o", dir.path("missing"), s}, banner + "\nError - can't create output file!\n\n", 4},
        {{"-o", s, s}, banner + "\nError - can't create output file!\n\n", 4},
        {{"-o", dir.dir().string(), "-x.s3m"},
         banner + "\nError - unknown option \"-x.s3m\"!\n\n",
         1},
    };
    // Taken once so that the end can prove no case touched the source.
    std::vector<uint8_t> before = read_file(source);
    for (const Refusal& c : cases) {
        // Names the failing case's arguments in any expectation message inside the loop.
        SCOPED_TRACE(::testing::PrintToString(c.args));
        RunResult result = run_command_line(c.args);
        EXPECT_EQ(result.console, c.console);
        EXPECT_EQ(result.exit_code, c.code);
        // Holds for the exit-4 cases too: nothing, not even an empty file, may be left behind.
        EXPECT_EQ(files(), std::vector<std::string>{"a.s3m"});
    }
    EXPECT_EQ(read_file(source), before);
}

TEST_F(CommandLine, RefusesTheSourceFileUnderAnotherName) {
    // hard.s3m also ends in .s3m, yet the expected error is the identity one, so sameness of the
    // file is checked before the destination's ending.
    fs::create_hard_link(source, dir.path("hard.s3m"));
#ifdef _WIN32
    // POSIX only: MinGW's C++ library makes no symbolic links, so only the hard link is tried.
    const std::vector<const char*> others = {"hard.s3m"};
#else
    // The symlink's .qrn name would pass every check on the name; only looking at what it points
    // to can refuse it.
    fs::create_symlink(source, dir.path("soft.qrn"));
    const std::vector<const char*> others = {"hard.s3m", "soft.qrn"};
#endif
    std::vector<uint8_t> before = read_file(source);
    for (const char* other : others) {
        RunResult result = run_command_line({source, dir.path(other)});
        EXPECT_EQ(result.console,
                  banner + "\nError - source and destination paths can't be identical!\n\n");
        EXPECT_EQ(result.exit_code, 1);
    }
    EXPECT_EQ(read_file(source), before);
}

// The ending is matched in any letter case and becomes lowercase .qrn, while the rest of the name
// keeps its case; in a.b.s3m only the last dot counts.
TEST_F(CommandLine, DerivesTheDestinationFromTheSource) {
    fs::create_directory(dir.path("dir"));
    struct Case {
        std::string source, destination;
    };
    for (const Case& c : {Case{"a.s3m", "a.qrn"}, Case{"A.S3M", "A.qrn"},
                          Case{"dir/a.b.s3m", "dir/a.b.qrn"}, Case{"x.S3m", "x.qrn"}}) {
        std::string from = dir.path(c.source);
        write_file(from, song_with_instruments(1));
        RunResult result = run_command_line({from});
        EXPECT_EQ(result.console, converted(from, dir.path(c.destination)));
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_TRUE(fs::exists(dir.path(c.destination))) << c.destination;
    }
}

// For each spelling, a song with exactly `value` instruments converts and one with value + 1 is
// refused with exit 3. "12x" shows the number is read up to the first non-digit, " +7" that a
// leading space and sign are accepted, and the option name is matched in any case.
TEST_F(CommandLine, ReadsTheInstrumentLimitLikeTheStandardConversion) {
    // Each spelling must admit exactly `value` instruments.
    struct Case {
        std::string option, text;
        int value;
    };
    const Case cases[] = {{"-maxinstr", "128", 128}, {"-maxinstr", "1", 1},
                          {"-maxinstr", "12x", 12},  {"-maxinstr", " +7", 7},
                          {"-MAXINSTR", "20", 20},   {"-MaxInstr", "60", 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option + " '" + c.text + "'");
        std::string fits = dir.path("fits.s3m"), over = dir.path("over.s3m");
        write_file(fits, song_with_instruments(c.value));
        write_file(over, song_with_instruments(c.value + 1));
        // out.qrn is written again in every case; only the exit code and console are checked for
        // it.
        RunResult ok = run_command_line({c.option, c.text, fits, dir.path("out.qrn")});
        EXPECT_EQ(ok.exit_code, 0);
        EXPECT_EQ(ok.console, converted(fits, dir.path("out.qrn"), c.value));
        if (c.value < 128) {
            RunResult refused = run_command_line({c.option, c.text, over, dir.path("out2.qrn")});
            EXPECT_EQ(refused.exit_code, 3);
            EXPECT_NE(
                refused.console.find("Error - invalid data in source (to much instruments)!\n\n"),
                std::string::npos);
            // A song refused for its data leaves no partial output file.
            EXPECT_FALSE(fs::exists(dir.path("out2.qrn")));
        }
    }
}

TEST_F(CommandLine, ExplicitDestinationIsUsedAsGivenAndLaterArgumentsIgnored) {
    // A source without the .s3m ending is accepted once a destination is given; the ending is only
    // needed to derive one.
    std::string mod = dir.path("a.mod");
    write_file(mod, song_with_instruments(1));
    RunResult result = run_command_line({mod, dir.path("out.bin"), "ignored"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.console, converted(mod, dir.path("out.bin")));
    EXPECT_TRUE(fs::exists(dir.path("out.bin")));

    // -maxinstr after the source is a path: the destination is a file of that name.
    RunResult named = run_command_line({source, dir.path("-maxinstr"), "5"});
    // The path form dir/-maxinstr does not begin with '-', so it is taken as the destination and
    // "5" is ignored.
    EXPECT_EQ(named.exit_code, 0);
    EXPECT_TRUE(fs::exists(dir.path("-maxinstr")));
}

TEST_F(CommandLine, SourcesThatCannotBeRead) {
    // A folder with the .s3m ending passes the name check and fails only when it is read.
    fs::create_directory(dir.path("folder.s3m"));
    for (const char* name : {"missing.s3m", "folder.s3m"}) {
        std::string path = dir.path(name);
        RunResult result = run_command_line({path, dir.path("out.qrn")});
        EXPECT_EQ(result.console, banner + "\nProcessing file \"" + path +
                                      "\":\nError - can't read source file!\n\n");
        // Exit 2 comes after the Processing line but before any reading line, and no output is
        // created.
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_FALSE(fs::exists(dir.path("out.qrn")));
    }
}

// Reading succeeds, so the reading lines appear before the exit-4 error.
TEST_F(CommandLine, DestinationThatCannotBeCreated) {
    fs::create_directory(dir.path("taken.qrn"));
    for (std::string destination : {dir.path("no/such/folder/a.qrn"), dir.path("taken.qrn")}) {
        RunResult result = run_command_line({source, destination});
        EXPECT_EQ(result.console, banner + "\nProcessing file \"" + source + "\":\n" +
                                      reading_lines(1) + "Writting output file \"" + destination +
                                      "\":\nError - can't create output file!\n\n");
        EXPECT_EQ(result.exit_code, 4);
    }
    // Missing folders on the destination path are not created.
    EXPECT_FALSE(fs::exists(dir.path("no")));
    EXPECT_TRUE(fs::is_directory(dir.path("taken.qrn")));
}

TEST_F(CommandLine, PathsLongerThan259CharactersWork) {
    // The 200-character folder plus the 124-character file name pass 259 characters even without
    // the temporary folder's own path.
    std::string folder = dir.path(std::string(200, 'd'));
    fs::create_directory(folder);
    std::string from = folder + "/" + std::string(120, 's') + ".s3m";
    write_file(from, song_with_instruments(1));
    RunResult result = run_command_line({from});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(fs::exists(folder + "/" + std::string(120, 's') + ".qrn"));
}

TEST_F(CommandLine, TheExecutableBehavesLikeTheInProcessRun) {
    RunResult in_process = run_command_line({source, dir.path("in.qrn")});
    // Runs in the temp folder with relative names, so the expected console shows "a.s3m" and
    // "out.qrn" as typed; both outputs must match byte for byte.
    auto run = run_executable({"a.s3m", "out.qrn"}, dir.dir().string());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, converted("a.s3m", "out.qrn"));
    EXPECT_EQ(read_file(dir.path("out.qrn")), read_file(dir.path("in.qrn")));

    auto none = run_executable({}, dir.dir().string());
    EXPECT_EQ(none.exit_code, 0);
    EXPECT_EQ(none.output, banner + usage);

    auto bad = run_executable({"-maxinstr", "0", "a.s3m"}, dir.dir().string());
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_EQ(bad.output, banner + "\nError - invalid \"-maxinstr\" value!\n\n");

    auto missing = run_executable({"nothing.s3m"}, dir.dir().string());
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_FALSE(fs::exists(dir.path("nothing.qrn")));
}

// The text of one song's run after the banner and its blank line, as a batch prints it.
std::string song_text(const std::string& source, const std::string& destination) {
    // converted begins with the banner and one "\n"; dropping both leaves the text from
    // "Processing file", which a batch prints after a single shared banner.
    return converted(source, destination).substr(banner.size() + 1);
}

TEST_F(CommandLine, HintsGoToStandardErrorAndLeaveStandardOutputAsItWas) {
    fs::create_directory(dir.path("folder.s3m"));
    write_file(dir.path("five.s3m"), song_with_instruments(5));
    write_file(dir.path("a.mod"), song_with_instruments(1));
    std::vector<uint8_t> junk(60, 0);
    // The 60 bytes reach past offset 44, so the signature can be read and compared and the hint
    // can show its bytes.
    std::copy_n("M.K.", 4, junk.begin() + 44);
    write_file(dir.path("junk.s3m"), junk);
    // At 10 bytes the file ends before offset 44, which gives the shorter-file hint instead.
    write_file(dir.path("tiny.s3m"), std::vector<uint8_t>(10, 0));
    S3mBuilder wide;  // 298 patterns: one more than 32 channels and 1 instrument leave room for
    wide.channel_settings = S3mBuilder::default_channels(32);
    wide.instruments = {S3mInstrument::none()};
    // All 298 patterns are absent, so the file stays small while the count is still checked.
    wide.patterns.assign(298, std::nullopt);
    write_file(dir.path("wide.s3m"), wide.build());
    S3mBuilder longer;
    S3mInstrument huge = S3mInstrument::sample8("huge", {});
    // Length is set past the sample's empty data, so the limit is checked from the header alone;
    // it is instrument 2 because the hint numbers from 1 and a none() comes first.
    huge.length = 16777216;
    longer.instruments = {S3mInstrument::none(), huge};
    longer.patterns = {std::nullopt};
    write_file(dir.path("long.s3m"), longer.build());

    struct Case {
        std::vector<std::string> args;
        std::string error;  // the error line, as the run prints it without hints
        std::string hint;
    };
    // No case may create this file, even those whose destination is elsewhere.
    const std::string out = dir.path("out.qrn");
    const Case cases[] = {
        {{dir.path("missing.s3m"), out},
         "Error - can't read source file!",
         "can't read \"" + dir.path("missing.s3m") + "\": No such file or directory"},
        {{dir.path("folder.s3m"), out},
         "Error - can't read source file!",
         "can't read \"" + dir.path("folder.s3m") + "\": Is a directory"},
        {{source, dir.path("no/such/a.qrn")},
         "Error - can't create output file!",
         "can't create a new file in folder \"" + dir.path("no/such/") +
             "\": No such file or directory"},
        {{source, "/dev/full"},
         "Error - can't write output file!",
         "can't write \"/dev/full\": No space left on device"},
        {{"-maxinstr", "4", dir.path("five.s3m"), out},
         "Error - invalid data in source (to much instruments)!",
         "the song declares 5 instrument slots, more than the limit of 4 in force: convert it "
         "with -maxinstr 5; none of them holds a sample"},
        {{dir.path("wide.s3m"), out},
         "Error - too many patterns for output format!",
         "the song has 298 patterns; with its 32 channels and 1 instruments a Quarnel module "
         "holds at most 297"},
        {{dir.path("long.s3m"), out},
         "Error - sample too long for output format!",
         "instrument 2 holds 16777216 samples, more than the 16,777,215 a Quarnel sample can "
         "hold"},
        {{dir.path("a.mod")},
         "Error - source is not S3M!",
         "\"" + dir.path("a.mod") +
             "\" does not end in .s3m: give a destination (s3m2qrn SONG DESTINATION.qrn) or "
             "rename the song"},
        {{dir.path("junk.s3m"), out},
         "Error - not scream tracker 3!",
         "the signature at offset 44 holds 4D 2E 4B 2E (\"M.K.\"), not \"SCRM\": it is not a "
         "ScreamTracker 3 module"},
        {{dir.path("tiny.s3m"), out},
         "Error - not scream tracker 3!",
         "the file is 10 bytes long, too short for the signature \"SCRM\" at offset 44: it is "
         "not a ScreamTracker 3 module"},
        {{source, dir.path("b.s3m")},
         "Error - destination can't be an S3M file!",
         "\"" + dir.path("b.s3m") +
             "\" would be replaced by the module; to convert several songs, give a folder: "
             "s3m2qrn -o DIR SONG.s3m..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
#ifdef _WIN32
        // POSIX only: Windows has no /dev/full, a device whose every write fails.
        if (c.args.back() == "/dev/full") continue;
#endif
        RunResult result = run_command_line(c.args);
        // Without -q the console ends in the error line and a blank line, and the hint must not be
        // mixed into it.
        EXPECT_TRUE(result.console.ends_with("\n" + c.error + "\n\n")) << result.console;
        EXPECT_EQ(result.console.find("s3m2qrn:"), std::string::npos);
        // Exactly one hint line, prefixed with "s3m2qrn: ", goes to the hint stream.
        EXPECT_EQ(result.hints, "s3m2qrn: " + c.hint + "\n");
        EXPECT_FALSE(fs::exists(out));
    }

    // The program writes them to its standard error, after the same standard output.
    auto run = run_executable({"junk.s3m", "out.qrn"}, dir.dir().string());
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.output,
              banner + "\nProcessing file \"junk.s3m\":\nError - not scream tracker 3!\n\n");
    // cases[8] is the junk.s3m case, so reordering cases breaks this line.
    EXPECT_EQ(run.error, "s3m2qrn: " + cases[8].hint + "\n");
}

TEST_F(CommandLine, FolderFormConvertsEverySongAndGoesOnAfterOneFails) {
    const std::string c = dir.path("c.s3m"), bad = dir.path("bad.s3m");
    write_file(c, song_with_instruments(1));
    write_file(bad, std::vector<uint8_t>(100, 0));
    const std::string out = dir.path("out");
    fs::create_directory(out);
    // The plain single run gives the bytes that the batch output must match.
    RunResult single = run_command_line({source, dir.path("single.qrn")});

    // bad sits between two good songs: the batch prints one banner, handles the songs in argument
    // order and still converts c.s3m.
    RunResult batch = run_command_line({"-o", out, source, bad, c});
    EXPECT_EQ(batch.exit_code, 3);
    EXPECT_EQ(batch.console, banner + "\n" + song_text(source, (fs::path(out) / "a.qrn").string()) +
                                 "Processing file \"" + bad +
                                 "\":\nError - not scream tracker 3!\n\n" +
                                 song_text(c, (fs::path(out) / "c.qrn").string()));
    // The summary comes last among the hints and names each failed source.
    EXPECT_TRUE(batch.hints.ends_with("s3m2qrn: 2 of 3 songs converted; failed: " + bad + "\n"))
        << batch.hints;
    EXPECT_EQ(read_file(out + "/a.qrn"), read_file(dir.path("single.qrn")));
    EXPECT_TRUE(fs::exists(out + "/c.qrn"));
    EXPECT_FALSE(fs::exists(out + "/bad.qrn"));

    // A song without the .s3m ending fails in its turn; the exit code is the first failure's.
    write_file(dir.path("x.mod"), song_with_instruments(1));
    // A trailing slash on the folder is accepted. x.mod fails first with exit 1, and bad.s3m's
    // later exit 3 does not replace it.
    RunResult named = run_command_line({"-o", out + "/", dir.path("x.mod"), bad, source});
    EXPECT_EQ(named.exit_code, 1);
    EXPECT_NE(named.console.find("\nError - source is not S3M!\n\n"), std::string::npos);
    EXPECT_TRUE(named.console.ends_with(song_text(source, out + "/a.qrn")));

    // Every song converted: exit code 0 and the count.
    RunResult good = run_command_line({"-o", out, source, c});
    EXPECT_EQ(good.exit_code, 0);
    EXPECT_EQ(good.hints, "s3m2qrn: 2 of 2 songs converted\n");
}

TEST_F(CommandLine, QuietRunsPrintOnlyTheSongsThatFail) {
    const std::string bad = dir.path("bad.s3m"), out = dir.path("out");
    write_file(bad, std::vector<uint8_t>(100, 0));
    fs::create_directory(out);

    // A successful quiet run prints nothing to either stream.
    RunResult one = run_command_line({"-q", source, dir.path("one.qrn")});
    EXPECT_EQ(one.exit_code, 0);
    EXPECT_EQ(one.console, "");
    EXPECT_EQ(one.hints, "");
    EXPECT_TRUE(fs::exists(dir.path("one.qrn")));

    RunResult failed = run_command_line({"-q", bad, dir.path("bad.qrn")});
    EXPECT_EQ(failed.exit_code, 3);
    // Quiet failures print the source path before the error line, with no banner or Processing
    // line.
    EXPECT_EQ(failed.console, bad + ": Error - not scream tracker 3!\n");
    EXPECT_TRUE(failed.hints.starts_with("s3m2qrn: the signature at offset 44")) << failed.hints;

    // out/a.qrn and out/A.qrn count as the same file. other/A.s3m does not exist, so the clash is
    // found before any song is read, and a.qrn is never written.
    RunResult twice = run_command_line({"-q", "-o", out, source, bad, dir.path("other/A.s3m")});
    EXPECT_EQ(twice.console,
              "Error - two songs would write \"" + (fs::path(out) / "A.qrn").string() + "\"!\n");
    EXPECT_EQ(twice.exit_code, 1);
    EXPECT_FALSE(fs::exists(out + "/a.qrn"));
    // Options may come before -q and -o in any order; the batch converts a.s3m yet exits 3 because
    // bad.s3m failed.
    RunResult mixed = run_command_line({"-maxinstr", "60", "-q", "-o", out, bad, source});
    EXPECT_EQ(mixed.exit_code, 3);
    EXPECT_EQ(mixed.console, bad + ": Error - not scream tracker 3!\n");
    EXPECT_TRUE(mixed.hints.ends_with("s3m2qrn: 1 of 2 songs converted; failed: " + bad + "\n"));
    EXPECT_TRUE(fs::exists(out + "/a.qrn"));
}

TEST_F(CommandLine, OptionsComeInAnyOrderAndDoubleDashEndsThem) {
    const std::string out = dir.path("out.qrn");
    // The unquiet run with the same options shows that -q changes only what is printed.
    RunResult plain = run_command_line({"-maxinstr", "5", source, out});
    for (std::vector<std::string> args :
         {std::vector<std::string>{"-q", "-maxinstr", "5", source, out},
          {"-MaxInstr", "5", "-q", "--", source, out}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        // Removed so that each run has to create the file again for the existence check to mean
        // anything.
        fs::remove(out);
        RunResult quiet = run_command_line(args);
        EXPECT_EQ(quiet.exit_code, 0);
        EXPECT_EQ(quiet.console, "");
        EXPECT_TRUE(fs::exists(out));
    }
    EXPECT_EQ(plain.exit_code, 0);

    // After "--", paths may begin with '-'; before it, "./-name" does the same.
    write_file(dir.path("-dash.s3m"), song_with_instruments(1));
    // After "--", "-dash.s3m" is a path, and its destination is derived as "-dash.qrn".
    auto dashed = run_executable({"--", "-dash.s3m"}, dir.dir().string());
    EXPECT_EQ(dashed.exit_code, 0) << dashed.output;
    EXPECT_EQ(dashed.output, converted("-dash.s3m", "-dash.qrn"));
    // Prefixing "./" keeps a name from starting with '-', so no "--" is needed.
    auto dotted = run_executable({"./-dash.s3m", "./-out.qrn"}, dir.dir().string());
    EXPECT_EQ(dotted.exit_code, 0) << dotted.output;
    EXPECT_EQ(read_file(dir.path("-out.qrn")), read_file(dir.path("-dash.qrn")));
}

TEST_F(CommandLine, HelpAndVersion) {
    // Only some parts of the help text are checked, so other wording may change.
    for (const char* option : {"--help", "-h"}) {
        auto help = run_executable({option}, dir.dir().string());
        EXPECT_EQ(help.exit_code, 0);
        EXPECT_EQ(help.error, "");
        for (const char* part : {"usage: s3m2qrn [-maxinstr N] [-q] SONG.s3m [DESTINATION]",
                                 "-o DIR SONG.s3m...", "--version", "Exit codes",
                                 "10  out of memory", "s3m2qrn -q -o build/music music/*.s3m"}) {
            EXPECT_NE(help.output.find(part), std::string::npos) << part;
        }
    }
    auto version = run_executable({"--version"}, dir.dir().string());
    EXPECT_EQ(version.exit_code, 0);
    // The version line is built from S3M2QRN_VERSION, which must be defined when this test
    // compiles.
    EXPECT_EQ(version.output, std::string("s3m2qrn ") + S3M2QRN_VERSION + "\n");
}

}  // namespace
}  // namespace s3m2qrn
