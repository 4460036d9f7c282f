// s3m2qrn -trim: a leading option that writes the module trimmed, with the console text and
// exit code of the same run without it; anywhere else it changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "convert/run.h"
#include "convert/sizes.h"
#include "convert/trim.h"
#include "programs/s3m2qrn/command_line.h"
#include "testkit/s3m_builder.h"
#include "tests/support/test_files.h"

namespace s3m2qrn {
namespace {

using testing::s3m_note;
using testing::S3mBuilder;
using testing::S3mInstrument;
using testing::S3mPattern;

// Pattern 1 no order names, instrument 2 only it names, instrument 1 has 300 bytes after its
// loop.
S3mBuilder wasteful_song() {
    S3mBuilder b;
    S3mInstrument lead = S3mInstrument::sample8("lead", std::vector<uint8_t>(500, 0x90));
    lead.loop_begin = 0;
    lead.loop_end = 200;
    lead.flags = 1;
    b.instruments = {lead, S3mInstrument::sample8("b", std::vector<uint8_t>(400, 0x70))};
    b.add_pattern(S3mPattern().note(0, 0, s3m_note(4, 0), 1));
    b.add_pattern(S3mPattern().note(0, 0, s3m_note(4, 0), 2));
    b.orders = {0};
    return b;
}

// Every instrument named, no loop with a tail, every pattern in the order list.
S3mBuilder lean_song() {
    S3mBuilder b;
    b.instruments = {S3mInstrument::sample8("a", std::vector<uint8_t>(300, 0x90))};
    b.add_pattern(S3mPattern().note(0, 0, s3m_note(4, 0), 1));
    return b;
}

// One command line to try: song builds the S3M, and before and after go on either side of the
// source and destination.
struct TrimLine {
    const char* name;
    S3mBuilder (*song)();
    std::vector<std::string> before, after;  // arguments around "SONG DEST"
    bool trimmed;                            // the module written is the trimmed one
};

class TrimCommand : public ::testing::TestWithParam<TrimLine> {
protected:
    testing::TempDir dir;
};

TEST_P(TrimCommand, WritesTheTrimmedModuleOnlyAsALeadingOption) {
    const TrimLine& c = GetParam();
    const std::string song = dir.path("song.s3m"), plain = dir.path("plain.qrn"),
                      out = dir.path("out.qrn");
    const std::vector<uint8_t> s3m = c.song().build();
    testing::write_file(song, s3m);

    // The arguments are before, then song and out, then after, so a "-trim" in after stands behind
    // the destination.
    std::vector<std::string> args = c.before;
    args.insert(args.end(), {song, out});
    args.insert(args.end(), c.after.begin(), c.after.end());
    const RunResult with = run_command_line(args);
    // The reference run writes to plain. It drops "-trim" from before and never copies after, so
    // TrailingIsIgnored's reference has no "-trim" at all.
    std::vector<std::string> without_args;
    for (const std::string& a : c.before) {
        if (a != "-trim") without_args.push_back(a);
    }
    without_args.insert(without_args.end(), {song, plain});
    // Both runs convert the same bytes, so any difference in their output comes from "-trim"
    // alone.
    const RunResult without = run_command_line(without_args);

    ASSERT_EQ(with.exit_code, 0) << with.console;
    ASSERT_EQ(without.exit_code, 0);
    // Standard output is the same but for the destination's name.
    std::string console = with.console;
    // The two console texts differ only in the destination path, so out's path is swapped for
    // plain's before comparing.
    console.replace(console.find(out), out.size(), plain);
    EXPECT_EQ(console, without.console);

    const std::vector<uint8_t> whole = testing::read_file(plain), written = testing::read_file(out);
    // Untrimmed cases must write the plain output byte for byte. Trimmed cases must write what
    // trim_module makes of it, and that must succeed.
    std::vector<uint8_t> expected = whole;
    if (c.trimmed) {
        ASSERT_TRUE(trim_module(whole, expected));
    }
    EXPECT_EQ(written, expected);
    // NothingToTrim leaves written as large as whole, so it takes the else branch: standard error
    // must then match the plain run's.
    if (c.trimmed && written.size() < whole.size()) {
        // What --sizes promised is what went, and standard error says so.
        const SongSizes sizes = song_sizes(read_quarnel(whole));
        EXPECT_EQ(sizes.trimmed_total, written.size());
        // The message gives the number of bytes left out: whole's size minus written's size.
        EXPECT_NE(with.hints.find("s3m2qrn: -trim left out " +
                                  std::to_string(whole.size() - written.size()) + " of the "),
                  std::string::npos)
            << with.hints;
    } else {
        EXPECT_EQ(with.hints, without.hints);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TrimCommand,
    ::testing::Values(TrimLine{"Leading", wasteful_song, {"-trim"}, {}, true},
                      TrimLine{
                          "AmongOptions", wasteful_song, {"-maxinstr", "8", "-trim"}, {}, true},
                      TrimLine{"TrailingIsIgnored", wasteful_song, {}, {"-trim"}, false},
                      TrimLine{"NothingToTrim", lean_song, {"-trim"}, {}, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// bad.s3m is 40 bytes of 1, which do not convert.
TEST(TrimCommandLine, FolderRunsTrimEverySongAndFailuresStayAsTheyWere) {
    testing::TempDir dir;
    testing::write_file(dir.path("a.s3m"), wasteful_song().build());
    testing::write_file(dir.path("bad.s3m"), std::vector<uint8_t>(40, 1));
    std::filesystem::create_directory(dir.path("out"));
    std::filesystem::create_directory(dir.path("plain"));
    const RunResult with = run_command_line(
        {"-q", "-trim", "-o", dir.path("out"), dir.path("a.s3m"), dir.path("bad.s3m")});
    const RunResult without =
        run_command_line({"-q", "-o", dir.path("plain"), dir.path("a.s3m"), dir.path("bad.s3m")});
    // With "-trim" the folder run must fail exactly as without it: exit code 3, the same console
    // text, a.qrn trimmed from its plain conversion, and no bad.qrn.
    EXPECT_EQ(with.exit_code, without.exit_code);
    EXPECT_EQ(with.exit_code, 3);
    EXPECT_EQ(with.console, without.console);
    std::vector<uint8_t> trimmed;
    ASSERT_TRUE(trim_module(testing::read_file(dir.path("plain/a.qrn")), trimmed));
    EXPECT_EQ(testing::read_file(dir.path("out/a.qrn")), trimmed);
    EXPECT_FALSE(std::filesystem::exists(dir.path("out/bad.qrn")));
}

}  // namespace
}  // namespace s3m2qrn
