/*
 * Tests the qrninfo command line in-process through run_qrninfo, checking exact text, JSON,
 * standard error and exit codes for the module summary, pattern view, losses report, refused and
 * cut songs, --check, several files and option errors. The QrninfoCli fixture owns one TempDir per
 * test: module() converts an S3mBuilder song with convert_bytes and writes the module there, and
 * tests write raw S3M bytes into the same folder for --losses runs. Most cases start from
 * small_song(), so its details fix the sizes, offsets and rows that the expected text spells out.
 * Each run passes the version string "9.8.7", which HelpAndVersion checks.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "convert/run.h"
#include "core/text.h"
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

// Small enough that its whole summary can be compared byte for byte: two instruments, one pattern
// played twice, and a few cells that cover a note, a volume, an instrument-only cell, a note off,
// a panning volume and two effects.
S3mBuilder small_song() {
    S3mBuilder b;
    b.title = "Small";
    b.initial_speed = 5;
    b.initial_tempo = 140;
    S3mInstrument lead = S3mInstrument::sample8("lead", std::vector<uint8_t>(100, 0x90));
    // The expected summary shows loop start 20 and loop length 80, the length being loop_end 100
    // minus loop_begin 20.
    lead.loop_begin = 20;
    lead.loop_end = 100;
    lead.flags = 1;
    lead.volume = 48;
    // The summary gives rate word 1024 for 16726 Hz and 2048 for the second instrument's 8363 Hz,
    // so these numbers pin how the rate word is derived.
    lead.c2spd = 16726;
    b.instruments = {lead, S3mInstrument::sample8("hit", std::vector<uint8_t>(8, 0x70))};
    S3mPattern p;
    // Command D with 0F appears in the pattern view as effect 0A0F, the volume slide.
    p.note(0, 0, s3m_note(4, 0), 1).volume(0, 0, 64).command(0, 0, cmd('D'), 0x0F);
    // Note 255 with instrument 1 is shown as "... 01" (no note, instrument only), and volume 0xA0
    // as p32 (0xA0 minus 0x80).
    p.note(0, 2, 255, 1).volume(1, 1, 0xA0).note(1, 3, testing::note_off, 0);
    // Command C on row 2 becomes 0D00, the pattern break; the module's pattern then holds rows 0
    // to 2, the "3 rows" of the summary.
    p.command(2, 3, cmd('C'), 0);
    b.add_pattern(p);
    b.orders = {0, 0};
    return b;
}

// Fixture shared by every test below; its temporary folder lives as long as the test, so files
// written by one call can be read by the next.
class QrninfoCli : public ::testing::Test {
protected:
    // Converts the song into the temporary folder and gives the module's path.
    std::string module(const S3mBuilder& song, const std::string& name = "song.qrn") {
        // EXPECT rather than ASSERT: a failed conversion is reported but the file is still
        // written, and later checks show what it held.
        std::vector<uint8_t> out;
        RunResult r = convert_bytes(song.build(), out);
        EXPECT_EQ(r.exit_code, 0) << r.console;
        testing::write_file(dir.path(name), out);
        return dir.path(name);
    }
    // The version passed here is the one --version must print.
    QrninfoRun run(std::vector<std::string> args) { return run_qrninfo(args, "9.8.7"); }

    testing::TempDir dir;
};

TEST_F(QrninfoCli, SummaryOfAValidModule) {
    const std::string path = module(small_song());
    QrninfoRun r = run({path});
    EXPECT_EQ(r.exit_code, qrninfo_exit::ok);
    EXPECT_EQ(r.err, "");
    // Sizes add up: 1153 of frame and headers plus 16 of pattern streams gives the sample data
    // offset 1169, and adding 109 of sample data gives the 1278-byte total.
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
                         "Sizes: frame and headers 1153, pattern streams 16, sample data 109, "
                         "total 1278 bytes\n"
                         "Effects used (2; a player for this module needs only these):\n"
                         "  0A volume slide (code 10)                        1\n"
                         "  0D pattern break (code 13)                       1\n"
                         "valid\n");
}

TEST_F(QrninfoCli, PatternViewShowsEveryRowWithChannelsSideBySideAndNamesItsEffects) {
    QrninfoRun r = run({"--patterns", module(small_song())});
    EXPECT_EQ(r.exit_code, qrninfo_exit::ok);
    const std::string view =
        "\nPattern 0 (offset 1153, 3 rows, 16 bytes)\n"
        "row | channel 1       | channel 2       | channel 3       | channel 4\n"
        " 00 | C-4 01 v64 0A0F | ... .. ... .... | ... 01 ... .... | ... .. ... ....\n"
        " 01 | ... .. ... .... | ... .. p32 .... | ... .. ... .... | ^^^ .. ... ....\n"
        " 02 | ... .. ... .... | ... .. ... .... | ... .. ... .... | ... .. ... 0D00\n"
        "\nEffects shown: 0A volume slide (code 10), 0D pattern break (code 13)\n"
        "\nvalid\n";
    // Guards the substr below: with a shorter output, size minus view size would wrap around and
    // substr would throw instead of failing the test.
    ASSERT_GE(r.out.size(), view.size());
    EXPECT_EQ(r.out.substr(r.out.size() - view.size()), view);

    // --legend needs no file and lists every effect with its code, not only those a module uses.
    QrninfoRun legend = run({"--legend"});
    EXPECT_EQ(legend.exit_code, qrninfo_exit::ok);
    for (const char* line : {"  0A volume slide (code 10)\n", "  0E9x retrigger (code 14)\n",
                             "  41 set speed (code 65)\n", "  55 fine vibrato (code 85)\n"}) {
        EXPECT_NE(legend.out.find(line), std::string::npos) << line;
    }
}

// One pattern and some channels of the example song: pattern 3 is 32 rows long and ends with a
// pattern break on channel 2; channel 3 holds the kick.
TEST_F(QrninfoCli, OnePatternAndSomeChannelsOfTheExampleSong) {
    // Depends on the bundled example song; the offsets and row counts below follow from its
    // contents.
    std::vector<uint8_t> out;
    ASSERT_EQ(
        convert_bytes(testing::read_file(S3M2QRN_SOURCE_DIR "/examples/sketch.s3m"), out).exit_code,
        0);
    testing::write_file(dir.path("sketch.qrn"), out);
    // Channels are numbered from 1 on the command line, as in the view's column headings.
    QrninfoRun r = run({"--pattern", "3", "--channels", "2-3", dir.path("sketch.qrn")});
    EXPECT_EQ(r.exit_code, qrninfo_exit::ok) << r.err;
    const std::string view =
        "\nPattern 3 (offset 2169, 32 rows, 67 bytes)\n"
        "row | channel 2       | channel 3\n"
        " 00 | ... .. ... .... | C-4 03 ... ....\n";
    EXPECT_NE(r.out.find(view), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" 31 | ... .. ... 0D00 | ... .. ... ....\n"
                         "\nEffects shown: 0D pattern break (code 13)\n"),
              std::string::npos);
    // Only the chosen pattern is shown, and the view stops at its last row, 31.
    EXPECT_EQ(r.out.find("Pattern 2 "), std::string::npos);
    EXPECT_EQ(r.out.find(" 32 |"), std::string::npos);

    // Numbers the song does not have.
    for (const auto& [args, message] :
         std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--pattern", "4"}, "has no pattern 4 (it has 4)"},
             {{"--channels", "6-8"}, "has no channel 6 (it has 5)"}}) {
        // Pattern numbers run from 0, so a song of 4 patterns has none numbered 4; the song has 5
        // channels, so 6-8 is refused. Both are usage errors with nothing on standard output.
        std::vector<std::string> line = args;
        line.push_back(dir.path("sketch.qrn"));
        QrninfoRun bad = run(line);
        EXPECT_EQ(bad.exit_code, qrninfo_exit::usage);
        EXPECT_NE(bad.err.find(message), std::string::npos) << bad.err;
        EXPECT_EQ(bad.out, "");
    }
}

TEST_F(QrninfoCli, ViolationsMakeTheExitCodeNonZero) {
    const std::string path = module(small_song());
    std::vector<uint8_t> bytes = testing::read_file(path);
    // Offset 1080 holds the module signature, as the first violation line reports.
    bytes[1080] = 'X';
    // One extra byte after the sample data gives the second violation, at the old file size 1278.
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

TEST_F(QrninfoCli, LossesReportInTrackerNotation) {
    S3mBuilder song = small_song();
    // The file given to --losses is the S3M song itself; the V command at row 0 of channel index 0
    // is reported as pattern 1 row 0 channel 1.
    song.add_pattern(S3mPattern().command(0, 0, cmd('V'), 0x20));
    testing::write_file(dir.path("lossy.s3m"), song.build());
    QrninfoRun r = run({"--losses", dir.path("lossy.s3m")});
    EXPECT_EQ(r.exit_code, qrninfo_exit::ok);
    EXPECT_NE(
        r.out.find("Changes the sound:\n"
                   "- command V (set global volume) has no Quarnel effect and is dropped (1 cell)\n"
                   "    why: the song keeps its global volume where V changes it\n"
                   "    to change: Vxx global volume has no Quarnel effect: set the volumes of the "
                   "notes (volume column) or instruments instead\n"
                   "    pattern 1 row 0 channel 1: V20\n"),
        std::string::npos)
        << r.out;
}

// A song the converter refuses gets the converter's words and, where a -maxinstr converts it,
// the losses at that value; a song cut short gets one first item that says where it ends and
// what lies past the end, and no item that only follows from the cut.
TEST_F(QrninfoCli, RefusedAndCutSongsAreExplained) {
    // Pads the song with empty instrument slots: 60 exceeds the default limit of 48 but can be
    // converted with -maxinstr 60, and 130 exceeds the 128 that --maxinstr accepts at most.
    auto many = [](size_t count) {
        S3mBuilder b = small_song();
        b.instruments.resize(count, S3mInstrument::none());
        return b.build();
    };
    // Every added slot holds a 50-byte sample, then the built bytes are cut to size, so parts of
    // the file past the cut are missing.
    auto cut = [](size_t size, size_t instruments) {
        S3mBuilder b = small_song();
        b.instruments.resize(instruments, S3mInstrument::sample8("s", std::vector<uint8_t>(50, 1)));
        std::vector<uint8_t> bytes = b.build();
        bytes.resize(size);
        return bytes;
    };
    const std::vector<uint8_t> whole = small_song().build();
    // Offset of instrument 2's sample data; cutting 3 bytes past it leaves 3 of its 8 bytes, so 5
    // lie past the end.
    const size_t last_sample = testing::layout_of(small_song()).sample_data[1];
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int exit_code;
        std::vector<std::string> shown;  // in this order
        // Parts that must not appear: items that would only follow from the cut, such as guesses
        // from zeroed instrument headers.
        std::vector<std::string> not_shown;
    } cases[] = {
        {"too many instruments, convertible",
         many(60),
         qrninfo_exit::refused,
         {"  the converter refuses this song: Error - invalid data in source (to much "
          "instruments)!\n",
          "  the song declares 60 instrument slots, more than the limit of 48 in force: convert "
          "it with -maxinstr 60; the last one that holds a sample is instrument 2, so removing "
          "the empty slots after it in the tracker works too\n",
          "With -maxinstr 60 it converts, and then:\n", "No audible change:\n"},
         {}},
        {"too many instruments for any -maxinstr",
         many(130),
         qrninfo_exit::refused,
         {"(to much instruments)!\n", "so no -maxinstr value converts it"},
         {"With -maxinstr"}},
        {"cut after the song header",
         cut(96, 28),
         qrninfo_exit::ok,
         {"May change the sound:\n- the file ends at byte 96; past that end lie the order list, "
          "the "
          "instrument pointers, the pattern pointers, the headers of instruments 1 to 28 and "
          "pattern 0 (32 places)\n",
          "    the order list (bytes 96 to 97)\n", "    ... and 29 more (--all lists every one)\n"},
         {"AdLib", "16-bit", "volume"}},
        {"cut inside the last sample",
         std::vector<uint8_t>(whole.begin(), whole.begin() + long(last_sample) + 3),
         qrninfo_exit::ok,
         {"- the file ends at byte " + std::to_string(last_sample + 3) +
              "; past that end lie the sample data of instrument 2 (1 place)\n",
          "    instrument 2 \"hit\": 5 of 8 data bytes past the end, silent\n"},
         {}},
    };
    // The cut cases still exit ok: a cut song is explained as a possible change, not refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::write_file(dir.path("song.s3m"), c.bytes);
        QrninfoRun r = run({"--losses", dir.path("song.s3m")});
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
        // Each shown part is searched for after the end of the previous match, so their order is
        // checked too; a missing part leaves the position where it was.
        size_t at = 0;
        for (const std::string& part : c.shown) {
            const size_t found = r.out.find(part, at);
            EXPECT_NE(found, std::string::npos) << part << "\nin\n" << r.out;
            if (found != std::string::npos) at = found + part.size();
        }
        for (const std::string& part : c.not_shown) {
            EXPECT_EQ(r.out.find(part), std::string::npos) << part << "\nin\n" << r.out;
        }
    }
}

// Exit 5 comes only from audible losses under --check; a note cut alone and losses without --check
// leave the exit at 0.
TEST_F(QrninfoCli, CheckExitsWith5OnlyForWhatChangesTheSound) {
    S3mBuilder clean = small_song();  // loses nothing
    S3mBuilder quiet = small_song();  // a note cut only: no audible change
    S3mPattern cut_note;
    cut_note.note(0, 0, testing::note_off, 0);
    quiet.add_pattern(cut_note);
    S3mBuilder audible = small_song();
    audible.add_pattern(S3mPattern().command(0, 0, cmd('Y'), 0x44));
    S3mBuilder refused = small_song();
    refused.instruments.resize(60, S3mInstrument::none());
    for (const auto& [name, song] :
         std::vector<std::pair<std::string, S3mBuilder>>{{"clean.s3m", clean},
                                                         {"quiet.s3m", quiet},
                                                         {"audible.s3m", audible},
                                                         {"refused.s3m", refused}}) {
        testing::write_file(dir.path(name), song.build());
    }
    // The last two cases show the precedence: with several files the first failing one sets the
    // exit code, audible before refused in one order and refused before audible in the other.
    const struct {
        std::vector<std::string> files;
        bool check;
        int exit_code;
    } cases[] = {
        {{"clean.s3m"}, true, qrninfo_exit::ok},
        {{"quiet.s3m"}, true, qrninfo_exit::ok},
        {{"audible.s3m"}, true, qrninfo_exit::audible},
        {{"audible.s3m"}, false, qrninfo_exit::ok},
        {{"refused.s3m"}, true, qrninfo_exit::refused},
        {{"clean.s3m", "audible.s3m", "refused.s3m"}, true, qrninfo_exit::audible},
        {{"quiet.s3m", "refused.s3m", "audible.s3m"}, true, qrninfo_exit::refused},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--losses"};
        if (c.check) args.push_back("--check");
        for (const std::string& f : c.files) args.push_back(dir.path(f));
        QrninfoRun r = run(args);
        EXPECT_EQ(r.exit_code, c.exit_code) << ::testing::PrintToString(args);
        // Every file gets its report, whatever the others give.
        for (const std::string& f : c.files) {
            // Each file's report appears even after an earlier file has failed.
            EXPECT_NE(r.out.find("Losses converting \"" + dir.path(f) + "\":\n"),
                      std::string::npos);
        }
    }
}

// The JSON report holds what the text shows, numbered as the file stores things.
TEST_F(QrninfoCli, JsonMatchesTheTextFieldByField) {
    // Adds pattern 1 with Y on channel index 2 and V on channel index 3 twice; these three cells
    // match the three "changes" places counted in the totals.
    testing::write_file(dir.path("lossy.s3m"), S3mBuilder(small_song())
                                                   .add_pattern(S3mPattern()
                                                                    .command(0, 2, cmd('Y'), 0x44)
                                                                    .command(1, 3, cmd('V'), 0x20)
                                                                    .command(2, 3, cmd('V'), 0x10))
                                                   .build());
    const std::string song = dir.path("lossy.s3m");
    const QrninfoRun text = run({"--losses", song});
    const QrninfoRun js = run({"--losses", "--json", song});
    ASSERT_EQ(js.exit_code, text.exit_code);
    const nlohmann::json doc = nlohmann::json::parse(js.out);
    EXPECT_EQ(doc["file"], song);
    EXPECT_EQ(doc["format"], "s3m");
    EXPECT_TRUE(doc["refused"].is_null());
    ASSERT_EQ(doc["groups"].size(), 3u);
    const std::map<std::string, std::string> headings = {{"changes", "Changes the sound:\n"},
                                                         {"may_change", "May change the sound:\n"},
                                                         {"none", "No audible change:\n"}};
    // Rebuilds each group's text lines from its JSON fields, so every JSON field is checked
    // against the text form.
    for (const nlohmann::json& g : doc["groups"]) {
        // Each group comes after its heading in the text.
        const size_t heading = text.out.find(headings.at(g["audibility"]));
        ASSERT_NE(heading, std::string::npos);
        // Count 1 uses the word "cell"; other counts use the group's own unit.
        const std::string title = "- " + g["title"].get<std::string>() + " (" +
                                  std::to_string(g["count"].get<int>()) + " " +
                                  (g["count"] == 1 ? "cell" : g["unit"].get<std::string>()) +
                                  ")\n" + "    why: " + g["why"].get<std::string>() + "\n" +
                                  "    to change: " + g["hint"].get<std::string>() + "\n";
        // If the title is missing, find gives npos, which is greater than any heading, so the next
        // line is needed to catch its absence.
        EXPECT_GT(text.out.find(title), heading) << title;
        EXPECT_NE(text.out.find(title), std::string::npos) << title;
        for (const nlohmann::json& p : g["places"]) {
            // Channels from 0 in JSON, from 1 in the text.
            const std::string line = "    pattern " + std::to_string(p["pattern"].get<int>()) +
                                     " row " + std::to_string(p["row"].get<int>()) + " channel " +
                                     std::to_string(p["channel"].get<int>() + 1) + ": " +
                                     p["what"].get<std::string>() + "\n";
            EXPECT_NE(text.out.find(line), std::string::npos) << line;
        }
    }
    // Groups keep the text's order; the Y group's place has JSON channel 2, shown as channel 3 in
    // the text.
    EXPECT_EQ(doc["groups"][1]["key"], "Y");
    EXPECT_EQ(doc["groups"][1]["places"][0]["channel"], 2);
    EXPECT_EQ(doc["totals"]["changes"]["kinds"], 2);
    EXPECT_EQ(doc["totals"]["changes"]["places"], 3);
    EXPECT_EQ(doc["totals"]["none"]["kinds"], 1);
    EXPECT_EQ(doc["totals"]["none"]["places"], 1);
    EXPECT_NE(text.out.find("Changes the sound: 2 kinds, 3 places; May change the sound: 0 kinds, "
                            "0 places; No audible change: 1 kind, 1 place\n"),
              std::string::npos);

    // The module summary: the same numbers as the text.
    const std::string path = module(small_song());
    // The same field-by-field check for the summary of a converted module, both without --losses.
    const nlohmann::json m = nlohmann::json::parse(run({"--json", path}).out);
    const std::string summary = run({path}).out;
    EXPECT_EQ(m["format"], "quarnel");
    EXPECT_NE(summary.find("Title: \"" + m["title"].get<std::string>() + "\"\n"),
              std::string::npos);
    EXPECT_NE(summary.find(format_text("Channels: %d, pans", m["channels"].get<int>())),
              std::string::npos);
    const nlohmann::json& sizes = m["sizes"];
    EXPECT_NE(summary.find(format_text(
                  "Sizes: frame and headers %d, pattern streams %d, sample data %d, total %d bytes",
                  sizes["frame_and_headers"].get<int>(), sizes["pattern_streams"].get<int>(),
                  sizes["sample_data"].get<int>(), sizes["total"].get<int>())),
              std::string::npos);
    // The total of the sizes must equal the file's size.
    EXPECT_EQ(sizes["total"], m["size"]);
    ASSERT_EQ(m["effects"].size(), 2u);
    for (const nlohmann::json& e : m["effects"]) {
        EXPECT_NE(
            summary.find(format_text("  %02X %s (code %d)", e["code"].get<int>(),
                                     e["name"].get<std::string>().c_str(), e["code"].get<int>())),
            std::string::npos);
    }
    EXPECT_EQ(m["instruments"][1]["instrument"], 2);
    EXPECT_EQ(m["instruments"][1]["name"], "hit");
    // The JSON keeps the stored order of instruments, numbered from 1 in "instrument"; index 0 is
    // "lead" at 16726 Hz.
    EXPECT_EQ(m["instruments"][0]["rate_hz"], 16726);
    EXPECT_EQ(m["valid"], true);
    EXPECT_TRUE(m["violations"].empty());
    EXPECT_EQ(m["exit_code"], 0);
}

// Text from the file: control bytes shown as '.' for people; bytes that are no UTF-8 replaced
// in the JSON, which stays valid.
TEST_F(QrninfoCli, TextFromTheFileIsShownSafely) {
    S3mBuilder song = small_song();
    // ESC is a control byte and 0xE9 alone is not valid UTF-8: the text shows ESC as '.' and keeps
    // 0xE9 as it is, while the JSON replaces it with U+FFFD (bytes EF BF BD).
    song.title = "Ti\x1b[2J\xe9";
    // BEL becomes '.', and 0xFF becomes U+FFFD in JSON.
    song.instruments[1].name = "h\x07it\xff";
    // Uses instrument 2 so its name appears among the losses; V01 adds a dropped command too.
    song.add_pattern(S3mPattern().note(0, 0, s3m_note(4, 0), 2).command(0, 0, cmd('V'), 1));
    // A volume of 70 is above 64, so the losses report it clamped as "volume 70 -> 64".
    song.instruments[1].volume = 70;
    const std::string path = module(song);
    EXPECT_NE(run({path}).out.find("Title: \"Ti.[2J\xe9\"\n"), std::string::npos);
    const nlohmann::json m = nlohmann::json::parse(run({"--json", path}).out);
    EXPECT_EQ(m["title"], "Ti.[2J\xef\xbf\xbd");
    EXPECT_EQ(m["instruments"][1]["name"], "h.it\xef\xbf\xbd");

    testing::write_file(dir.path("song.s3m"), song.build());
    EXPECT_NE(run({"--losses", dir.path("song.s3m")})
                  .out.find("    instrument 2 \"h.it\xff\": volume 70 -> 64\n"),
              std::string::npos);
    const nlohmann::json losses =
        nlohmann::json::parse(run({"--losses", "--json", dir.path("song.s3m")}).out);
    // Makes sure the volume_clamped group exists, so the check inside the loop ran at least once.
    bool named = false;
    for (const nlohmann::json& g : losses["groups"]) {
        if (g["kind"] != "volume_clamped") continue;
        EXPECT_EQ(g["places"][0]["instrument_name"], "h.it\xef\xbf\xbd");
        named = true;
    }
    EXPECT_TRUE(named) << losses.dump(2);
}

// Several files: one report each, and one JSON array; the first file that fails gives the
// exit code.
TEST_F(QrninfoCli, SeveralFilesInOneRun) {
    // The missing file fails first with exit 2, before the invalid file's 3, so the run exits with
    // 2.
    const std::string good = module(small_song());
    std::vector<uint8_t> bytes = testing::read_file(good);
    bytes[1080] = 'X';
    testing::write_file(dir.path("bad.qrn"), bytes);
    const std::vector<std::string> files = {good, dir.path("missing.qrn"), dir.path("bad.qrn")};
    QrninfoRun r = run(files);
    EXPECT_EQ(r.exit_code, qrninfo_exit::unreadable);
    EXPECT_NE(r.out.find("File: " + good + " "), std::string::npos);
    // The failing file between them adds no report to standard output; the next report follows
    // after a blank line.
    EXPECT_NE(r.out.find("valid\n\nFile: " + dir.path("bad.qrn") + " "), std::string::npos);
    EXPECT_EQ(r.err, "qrninfo: can't read \"" + dir.path("missing.qrn") + "\"\n");

    std::vector<std::string> args = files;
    args.insert(args.begin(), "--json");
    // The JSON output is one array with an entry for each file, including the unreadable one,
    // which carries an error field.
    const nlohmann::json docs = nlohmann::json::parse(run(args).out);
    ASSERT_TRUE(docs.is_array());
    ASSERT_EQ(docs.size(), 3u);
    EXPECT_EQ(docs[0]["exit_code"], 0);
    EXPECT_EQ(docs[1]["exit_code"], 2);
    EXPECT_EQ(docs[1]["error"], "can't read");
    EXPECT_EQ(docs[2]["exit_code"], 3);
    EXPECT_EQ(docs[2]["violations"][0]["offset"], 1080);
}

// An S3M file without --losses exits as invalid with nothing on standard output, and standard
// error names the command to run instead.
TEST_F(QrninfoCli, AnS3mSongWithoutLossesIsNamedAsOne) {
    testing::write_file(dir.path("song.s3m"), small_song().build());
    QrninfoRun r = run({dir.path("song.s3m")});
    EXPECT_EQ(r.exit_code, qrninfo_exit::invalid);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "qrninfo: \"" + dir.path("song.s3m") +
                         "\" is an S3M song, not a Quarnel module: to see what converting it "
                         "loses, run qrninfo --losses \"" +
                         dir.path("song.s3m") + "\"\n");
}

// Every command-line error exits with the usage code, prints the usage line after the message on
// standard error, and writes nothing on standard output.
TEST_F(QrninfoCli, CommandLineErrors) {
    const std::string path = module(small_song());
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "no file given"},
        {{"--paterns", path}, "unknown option --paterns"},
        {{"--losses", "--patterns", path}, "--patterns and --losses go separately"},
        {{"--losses", "--pattern", "1", path}, "--patterns and --losses go separately"},
        {{"--json", "--patterns", path}, "--patterns and --json go separately"},
        {{"--check", path}, "--check goes with --losses"},
        {{"--all", path}, "--all goes with --losses"},
        {{"--pattern", "x", path}, "--pattern takes a pattern number from 0, not \"x\""},
        {{path, "--pattern"}, "--pattern needs a pattern number"},
        {{"--channels", "0-3", path}, "not \"0-3\""},
        {{"--channels", "4-2", path}, "not \"4-2\""},
        {{"--channels", "2-33", path}, "not \"2-33\""},
        {{"--maxinstr", "10", path}, "--maxinstr goes with --losses"},
        {{"--losses", path, "--maxinstr"}, "--maxinstr needs a number"},
        {{"--losses", "--maxinstr", "129", path},
         "--maxinstr takes a number from 1 to 128, not \"129\""},
        {{"--losses", "--maxinstr", "4x", path}, "not \"4x\""},
    };
    // The channel ranges 0-3, 4-2 and 2-33 get the "not" form, not the "has no channel" form that
    // 6-8 got for the example song.
    for (const Case& c : cases) {
        QrninfoRun r = run(c.args);
        EXPECT_EQ(r.exit_code, qrninfo_exit::usage) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("usage: qrninfo"), std::string::npos);
        EXPECT_EQ(r.out, "");
    }
}

// The instrument limit is spelled as the converter spells it too, as its hints tell users to.
TEST_F(QrninfoCli, TheInstrumentLimitTakesTheConvertersSpellingToo) {
    // 60 slots are refused by default, so the options below are what makes the song convert.
    S3mBuilder b = small_song();
    b.instruments.resize(60, S3mInstrument::none());
    testing::write_file(dir.path("many.s3m"), b.build());
    const std::string path = dir.path("many.s3m");
    const QrninfoRun refused = run({"--losses", path});
    ASSERT_EQ(refused.exit_code, qrninfo_exit::refused) << refused.out;
    const QrninfoRun long_form = run({"--losses", "--maxinstr", "60", path});
    EXPECT_EQ(long_form.exit_code, qrninfo_exit::ok) << long_form.out;
    const QrninfoRun short_form = run({"--losses", "-maxinstr", "60", path});
    EXPECT_EQ(short_form.exit_code, qrninfo_exit::ok) << short_form.err;
    EXPECT_EQ(short_form.out, long_form.out);
    // The option may also come before --losses, and the JSON output is the same in both spellings.
    EXPECT_EQ(run({"-maxinstr", "60", "--losses", "--json", path}).out,
              run({"--maxinstr", "60", "--losses", "--json", path}).out);
    // Its mistakes are told in the spelling used.
    const QrninfoRun missing = run({"--losses", path, "-maxinstr"});
    EXPECT_EQ(missing.exit_code, qrninfo_exit::usage);
    EXPECT_TRUE(missing.err.starts_with("qrninfo: -maxinstr needs a number\n")) << missing.err;
    const QrninfoRun wrong = run({"--losses", "-maxinstr", "0", path});
    EXPECT_EQ(wrong.exit_code, qrninfo_exit::usage);
    EXPECT_TRUE(
        wrong.err.starts_with("qrninfo: -maxinstr takes a number from 1 to 128, not \"0\"\n"))
        << wrong.err;
}

TEST_F(QrninfoCli, UnreadableFiles) {
    // An empty name is also unreadable and is quoted as given.
    for (const std::string& path : {dir.path("missing.qrn"), dir.path("")}) {
        QrninfoRun r = run({path});
        EXPECT_EQ(r.exit_code, qrninfo_exit::unreadable) << path;
        EXPECT_EQ(r.err, "qrninfo: can't read \"" + path + "\"\n");
    }
    // A missing song under --losses gives the same unreadable exit.
    EXPECT_EQ(run({"--losses", dir.path("missing.s3m")}).exit_code, qrninfo_exit::unreadable);
}

TEST_F(QrninfoCli, HelpAndVersion) {
    QrninfoRun help = run({"--help"});
    EXPECT_EQ(help.exit_code, qrninfo_exit::ok);
    for (const char* part : {"usage: qrninfo [--patterns | --pattern N] [--channels A-B]",
                             "--losses", "--maxinstr N", "--version", "Exit codes",
                             "  3  the module is not valid", "  4  --losses: s3m2qrn refuses",
                             "  5  --check --losses: the conversion changes the sound"}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
    // --version wins even after a file name, and only the version line is printed.
    QrninfoRun version = run({"song.qrn", "--version"});
    EXPECT_EQ(version.exit_code, qrninfo_exit::ok);
    EXPECT_EQ(version.out, "qrninfo 9.8.7\n");
}

}  // namespace
}  // namespace s3m2qrn
