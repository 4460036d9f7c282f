#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "convert/command_line.h"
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

const std::string banner =
    "ScreamTracker3 to Quarnel convertor.\n"
    "Version V1.00 2011-10-22, made anew by the s3m2qrn developers.\n";
const std::string usage = "usage: s3m2qrn.exe [-maxinstr N] source_file [destination_file]\n\n";

std::vector<uint8_t> song_with_instruments(int count) {
    S3mBuilder b;
    b.title = "cli";
    for (int i = 0; i < count; ++i) b.instruments.push_back(S3mInstrument::none());
    b.patterns = {std::nullopt};
    return b.build();
}

std::string reading_lines(int instruments) {
    return "  - title: cli\n  - orders: 1\n  - patterns: 1\n  - instruments: " +
           std::to_string(instruments) + "\n  - instruments loaded\n  - patterns loaded\n\n";
}

std::string converted(const std::string& source, const std::string& destination,
                      int instruments = 1) {
    return banner + "\nProcessing file \"" + source + "\":\n" + reading_lines(instruments) +
           "Writting output file \"" + destination +
           "\":\n  - header written\n  - instrument headers written\n  - patterns written\n"
           "  - instruments data written\n\nAll successfully done!\n\n";
}

class CommandLine : public ::testing::Test {
protected:
    CommandLine() { write_file(source, song_with_instruments(1)); }

    // Every file in the folder, by name.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.dir())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
    std::string source = dir.path("a.s3m");
};

struct Refusal {
    std::vector<std::string> args;
    std::string console;
    int code;
};

TEST_F(CommandLine, RefusesBadCommandLinesBeforeOpeningAnything) {
    const std::string s = source;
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
         banner + "\nError - source and destination paths can't be identical!\n\n", 1},
        {{s, dir.path("./a.s3m")},
         banner + "\nError - source and destination paths can't be identical!\n\n", 1},
    };
    std::vector<uint8_t> before = read_file(source);
    for (const Refusal& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        RunResult result = run_command_line(c.args);
        EXPECT_EQ(result.console, c.console);
        EXPECT_EQ(result.exit_code, c.code);
        EXPECT_EQ(files(), std::vector<std::string>{"a.s3m"});
    }
    EXPECT_EQ(read_file(source), before);
}

TEST_F(CommandLine, RefusesTheSourceFileUnderAnotherName) {
    fs::create_hard_link(source, dir.path("hard.s3m"));
#ifdef _WIN32
    // POSIX only: MinGW's C++ library makes no symbolic links, so only the hard link is tried.
    const std::vector<const char*> others = {"hard.s3m"};
#else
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

TEST_F(CommandLine, ReadsTheInstrumentLimitLikeTheStandardConversion) {
    // Each spelling must admit exactly `value` instruments.
    struct Case {
        std::string option, text;
        int value;
    };
    const Case cases[] = {{"-maxinstr", "128", 128}, {"-maxinstr", "1", 1}, {"-maxinstr", "12x", 12},
                          {"-maxinstr", " +7", 7},   {"-MAXINSTR", "20", 20}, {"-MaxInstr", "60", 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option + " '" + c.text + "'");
        std::string fits = dir.path("fits.s3m"), over = dir.path("over.s3m");
        write_file(fits, song_with_instruments(c.value));
        write_file(over, song_with_instruments(c.value + 1));
        RunResult ok = run_command_line({c.option, c.text, fits, dir.path("out.qrn")});
        EXPECT_EQ(ok.exit_code, 0);
        EXPECT_EQ(ok.console, converted(fits, dir.path("out.qrn"), c.value));
        if (c.value < 128) {
            RunResult refused = run_command_line({c.option, c.text, over, dir.path("out2.qrn")});
            EXPECT_EQ(refused.exit_code, 3);
            EXPECT_NE(refused.console.find("Error - invalid data in source (to much instruments)!\n\n"),
                      std::string::npos);
            EXPECT_FALSE(fs::exists(dir.path("out2.qrn")));
        }
    }
}

TEST_F(CommandLine, ExplicitDestinationIsUsedAsGivenAndLaterArgumentsIgnored) {
    std::string mod = dir.path("a.mod");
    write_file(mod, song_with_instruments(1));
    RunResult result = run_command_line({mod, dir.path("out.bin"), "ignored"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.console, converted(mod, dir.path("out.bin")));
    EXPECT_TRUE(fs::exists(dir.path("out.bin")));

    // -maxinstr after the source is a path: the destination is a file of that name.
    RunResult named = run_command_line({source, dir.path("-maxinstr"), "5"});
    EXPECT_EQ(named.exit_code, 0);
    EXPECT_TRUE(fs::exists(dir.path("-maxinstr")));
}

TEST_F(CommandLine, SourcesThatCannotBeRead) {
    fs::create_directory(dir.path("folder.s3m"));
    for (const char* name : {"missing.s3m", "folder.s3m"}) {
        std::string path = dir.path(name);
        RunResult result = run_command_line({path, dir.path("out.qrn")});
        EXPECT_EQ(result.console, banner + "\nProcessing file \"" + path +
                                      "\":\nError - can't read source file!\n\n");
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_FALSE(fs::exists(dir.path("out.qrn")));
    }
}

TEST_F(CommandLine, DestinationThatCannotBeCreated) {
    fs::create_directory(dir.path("taken.qrn"));
    for (std::string destination : {dir.path("no/such/folder/a.qrn"), dir.path("taken.qrn")}) {
        RunResult result = run_command_line({source, destination});
        EXPECT_EQ(result.console, banner + "\nProcessing file \"" + source + "\":\n" +
                                      reading_lines(1) + "Writting output file \"" + destination +
                                      "\":\nError - can't create output file!\n\n");
        EXPECT_EQ(result.exit_code, 4);
    }
    EXPECT_FALSE(fs::exists(dir.path("no")));
    EXPECT_TRUE(fs::is_directory(dir.path("taken.qrn")));
}

TEST_F(CommandLine, PathsLongerThan259CharactersWork) {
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

}  // namespace
}  // namespace s3m2qrn
