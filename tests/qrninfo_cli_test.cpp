#include <gtest/gtest.h>

#include <string>

#include "convert/run.h"
#include "programs/qrninfo/qrninfo.h"
#include "testkit/s3m_builder.h"
#include "tests/support/test_files.h"

namespace s3m2qrn {
namespace {

using testing::cmd;
using testing::s3m_note;
using testing::S3mBuilder;
using testing::S3mInstrument;
using testing::S3mPattern;

S3mBuilder small_song() {
    S3mBuilder b;
    b.title = "Small";
    b.initial_speed = 5;
    b.initial_tempo = 140;
    S3mInstrument lead = S3mInstrument::sample8("lead", std::vector<uint8_t>(100, 0x90));
    lead.loop_begin = 20;
    lead.loop_end = 100;
    lead.flags = 1;
    lead.volume = 48;
    lead.c2spd = 16726;
    b.instruments = {lead, S3mInstrument::sample8("hit", std::vector<uint8_t>(8, 0x70))};
    S3mPattern p;
    p.note(0, 0, s3m_note(4, 0), 1).volume(0, 0, 64).command(0, 0, cmd('D'), 0x0F);
    p.note(0, 2, 255, 1).volume(1, 1, 0xA0).note(1, 3, testing::note_off, 0);
    p.command(2, 3, cmd('C'), 0);
    b.add_pattern(p);
    b.orders = {0, 0};
    return b;
}

class QrninfoCli : public ::testing::Test {
protected:
    // Converts the song into the temporary folder and gives the module's path.
    std::string module(const S3mBuilder& song, const std::string& name = "song.qrn") {
        std::vector<uint8_t> out;
        RunResult r = convert_bytes(song.build(), out);
        EXPECT_EQ(r.exit_code, 0) << r.console;
        testing::write_file(dir.path(name), out);
        return dir.path(name);
    }
    QrninfoRun run(std::vector<std::string> args) { return run_qrninfo(args, "9.8.7"); }

    testing::TempDir dir;
};

TEST_F(QrninfoCli, SummaryOfAValidModule) {
    const std::string path = module(small_song());
    QrninfoRun r = run({path});
    EXPECT_EQ(r.exit_code, qrninfo_exit::ok);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "File: " + path +
                         " (1278 bytes)\n"
                         "Title: \"Small\"\n"
                         "Channels: 4, pans 32 96 32 96 (0 left, 64 centre, 128 right)\n"
                         "Speed 5, tempo 140\n"
                         "Orders (2): 0 0\n"
                         "Patterns (1):\n"
                         "  pattern  offset  rows  bytes\n"
                         "        0    1153     3     16\n"
                         "Instruments (2):\n"
                         "    #  name                     length  loop start  loop length  volume  "
                         "rate word  rate Hz\n"
                         "    1  lead                       100          20           80      48   "
                         "    1024    16726\n"
                         "    2  hit                          8           0            0      64   "
                         "    2048     8363\n"
                         "Sample data at 1169\n"
                         "valid\n");
}

TEST_F(QrninfoCli, PatternViewShowsEveryRowWithChannelsSideBySide) {
    QrninfoRun r = run({"--patterns", module(small_song())});
    EXPECT_EQ(r.exit_code, qrninfo_exit::ok);
    const std::string view =
        "\nPattern 0 (offset 1153, 3 rows, 16 bytes)\n"
        "row | channel 0       | channel 1       | channel 2       | channel 3\n"
        " 00 | C-4 01 v64 0A0F | ... .. ... .... | ... 01 ... .... | ... .. ... ....\n"
        " 01 | ... .. ... .... | ... .. p32 .... | ... .. ... .... | ^^^ .. ... ....\n"
        " 02 | ... .. ... .... | ... .. ... .... | ... .. ... .... | ... .. ... 0D00\n"
        "\nvalid\n";
    ASSERT_GE(r.out.size(), view.size());
    EXPECT_EQ(r.out.substr(r.out.size() - view.size()), view);
}

TEST_F(QrninfoCli, ViolationsMakeTheExitCodeNonZero) {
    const std::string path = module(small_song());
    std::vector<uint8_t> bytes = testing::read_file(path);
    bytes[1080] = 'X';
    bytes.push_back(0);
    testing::write_file(path, bytes);
    QrninfoRun r = run({path});
    EXPECT_EQ(r.exit_code, qrninfo_exit::invalid);
    const std::string verdict =
        "not valid: 2 violations\n"
        "  offset 1080: signature is not \"S3MP\"\n"
        "  offset 1278: 1 bytes follow the last byte of sample data\n";
    ASSERT_GE(r.out.size(), verdict.size());
    EXPECT_EQ(r.out.substr(r.out.size() - verdict.size()), verdict);
}

TEST_F(QrninfoCli, LossesReportAndRefusedSongs) {
    S3mBuilder song = small_song();
    song.add_pattern(S3mPattern().command(0, 0, cmd('V'), 0x20));
    testing::write_file(dir.path("lossy.s3m"), song.build());
    QrninfoRun r = run({"--losses", dir.path("lossy.s3m")});
    EXPECT_EQ(r.exit_code, qrninfo_exit::ok);
    EXPECT_NE(
        r.out.find("- command V (set global volume) has no Quarnel effect and is dropped (1 cell)\n"
                   "    pattern 1 row 0 channel 0: V20\n"),
        std::string::npos)
        << r.out;

    S3mBuilder many = small_song();
    many.instruments.resize(60, S3mInstrument::none());
    testing::write_file(dir.path("many.s3m"), many.build());
    r = run({"--losses", dir.path("many.s3m")});
    EXPECT_EQ(r.exit_code, qrninfo_exit::refused);
    EXPECT_NE(r.out.find("Error - invalid data in source (to much instruments)!"),
              std::string::npos);
    r = run({"--maxinstr", "60", "--losses", dir.path("many.s3m")});
    EXPECT_EQ(r.exit_code, qrninfo_exit::ok) << r.out;
}

TEST_F(QrninfoCli, CommandLineErrors) {
    const std::string path = module(small_song());
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "no file given"},
        {{path, path}, "more than one file given"},
        {{"--pattern", path}, "unknown option --pattern"},
        {{"--losses", "--patterns", path}, "--patterns and --losses go separately"},
        {{"--maxinstr", "10", path}, "--maxinstr goes with --losses"},
        {{"--losses", path, "--maxinstr"}, "--maxinstr needs a number"},
        {{"--losses", "--maxinstr", "129", path},
         "--maxinstr takes a number from 1 to 128, not \"129\""},
        {{"--losses", "--maxinstr", "4x", path}, "not \"4x\""},
    };
    for (const Case& c : cases) {
        QrninfoRun r = run(c.args);
        EXPECT_EQ(r.exit_code, qrninfo_exit::usage) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("usage: qrninfo"), std::string::npos);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(QrninfoCli, UnreadableFiles) {
    for (const std::string& path : {dir.path("missing.qrn"), dir.path("")}) {
        QrninfoRun r = run({path});
        EXPECT_EQ(r.exit_code, qrninfo_exit::unreadable) << path;
        EXPECT_EQ(r.err, "qrninfo: can't read \"" + path + "\"\n");
    }
    EXPECT_EQ(run({"--losses", dir.path("missing.s3m")}).exit_code, qrninfo_exit::unreadable);
}

TEST_F(QrninfoCli, HelpAndVersion) {
    QrninfoRun help = run({"--help"});
    EXPECT_EQ(help.exit_code, qrninfo_exit::ok);
    for (const char* part : {"usage: qrninfo [--patterns] FILE.qrn", "--losses", "--maxinstr N",
                             "--version", "Exit codes:", "  3  the module is not valid",
                             "  4  --losses: s3m2qrn refuses the song"}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
    QrninfoRun version = run({"song.qrn", "--version"});
    EXPECT_EQ(version.exit_code, qrninfo_exit::ok);
    EXPECT_EQ(version.out, "qrninfo 9.8.7\n");
}

TEST(QrninfoNotes, NamesAsATrackerShowsThem) {
    const std::pair<uint8_t, const char*> cases[] = {
        {12, "C-0"},  {60, "C-4"},  {61, "C#4"}, {71, "B-4"}, {195, "D#F"}, {254, "^^^"},
        {240, "~F0"}, {253, "~FD"}, {0, "?00"},  {11, "?0B"}, {196, "?C4"}, {255, "?FF"},
    };
    for (const auto& [note, name] : cases) EXPECT_EQ(note_name(note), name) << int(note);
}

}  // namespace
}  // namespace s3m2qrn
