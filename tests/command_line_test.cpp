// The s3m2qrn command line read into what it asks for, from the arguments alone: the paths
// named here do not exist, and nothing is opened.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "programs/s3m2qrn/command_line.h"

namespace s3m2qrn {
namespace {

using Request = CommandLine::Request;

// Each case gives the arguments and the whole expected result. Request, refusal and quiet are
// always compared, so refused or help cases that pass "-q" still list quiet as true. Songs,
// destination, folder and max_instruments are compared only for a convert request, so for the
// other requests they are filler.
TEST(ParseCommandLine, GivesTheRequestTheSongsAndTheDestination) {
    struct Case {
        std::vector<std::string> args;
        Request request;
        Failure refusal;
        std::vector<std::string> songs;
        std::optional<std::string> destination, folder;
        // Cases fill the fields in order, so a case that needs quiet must first write a maximum;
        // most write 48.
        int max_instruments = default_max_instruments;
        bool quiet = false;
    };
    const Failure none = Failure::none;
    // Among the cases: " +7x" after -MaxInstr reads as 7, the option name matches in any letter
    // case, "--" makes every later argument a path, and 129 is refused as a maximum.
    const Case cases[] = {
        {{"a.s3m"}, Request::convert, none, {"a.s3m"}, {}, {}},
        // What follows the destination is ignored, even an option.
        {{"a.s3m", "b.qrn", "c", "-x"}, Request::convert, none, {"a.s3m"}, "b.qrn", {}},
        {{"-MaxInstr", " +7x", "a.s3m"}, Request::convert, none, {"a.s3m"}, {}, {}, 7},
        {{"-q", "-o", "out", "a.s3m", "b.s3m", "c.s3m"},
         Request::convert,
         none,
         {"a.s3m", "b.s3m", "c.s3m"},
         {},
         "out",
         default_max_instruments,
         true},
        // The last of a repeated option counts.
        {{"-o", "x", "-maxinstr", "9", "-o", "y", "-maxinstr", "99", "a.s3m"},
         Request::convert,
         none,
         {"a.s3m"},
         {},
         "y",
         99},
        {{"--", "-a.s3m", "-b.qrn"}, Request::convert, none, {"-a.s3m"}, "-b.qrn", {}},
        {{"-q", "--", "--help"}, Request::convert, none, {"--help"}, {}, {}, 48, true},
        {{}, Request::usage, none, {}, {}, {}},
        {{"-q", "--version", "--help"}, Request::help, none, {}, {}, {}, 48, true},
        {{"--version", "a.s3m"}, Request::version, none, {}, {}, {}},
        // Help counts only among the options.
        {{"a.s3m", "--help"}, Request::refused, Failure::unknown_option, {}, {}, {}},
        {{"-q"}, Request::refused, Failure::bad_parameters_count, {}, {}, {}, 48, true},
        {{"a.s3m", "-o"}, Request::refused, Failure::unknown_option, {}, {}, {}},
        {{"-o", "out"}, Request::refused, Failure::bad_parameters_count, {}, {}, {}},
        {{"-maxinstr", "129", "a.s3m"}, Request::refused, Failure::invalid_maxinstr, {}, {}, {}},
    };
    // SCOPED_TRACE prints the argument list with any failure, which tells which row of the table
    // failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const CommandLine line = parse_command_line(c.args);
        EXPECT_EQ(line.request, c.request);
        EXPECT_EQ(line.refusal, c.refusal);
        EXPECT_EQ(line.quiet, c.quiet);
        // Outside a convert request the paths and maximum are not part of what is expected.
        if (c.request != Request::convert) continue;
        EXPECT_EQ(line.songs, c.songs);
        EXPECT_EQ(line.destination, c.destination);
        EXPECT_EQ(line.folder, c.folder);
        EXPECT_EQ(line.max_instruments, c.max_instruments);
    }
}

// A lone "-" after a song is refused as an unknown option, and refused_argument keeps the argument
// as it was given.
TEST(ParseCommandLine, AnUnknownOptionIsNamedInTheRefusal) {
    const CommandLine line = parse_command_line({"-maxinstr", "5", "a.s3m", "-"});
    EXPECT_EQ(line.request, Request::refused);
    EXPECT_EQ(line.refusal, Failure::unknown_option);
    EXPECT_EQ(line.refused_argument, "-");
}

}  // namespace
}  // namespace s3m2qrn
