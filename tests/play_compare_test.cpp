// qrnplay --compare: the calibration of what counts as audible (each case a song and a changed
// copy of it: the tracker plays the song, the renderer the copy's module), a test per kind of
// difference, and the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "compare/compare.h"
#include "compare/explain.h"
#include "compare/reference_song.h"
#include "compare/report.h"
#include "convert/run.h"
#include "programs/qrnplay/compare_command.h"
#include "programs/qrnplay/qrnplay.h"
#include "testkit/s3m_builder.h"
#include "tests/support/test_files.h"
#include "tests/support/tones.h"

namespace s3m2qrn {
namespace {

using testing::cmd;
using testing::layout_of;
using testing::looped_tone;
using testing::s3m_note;
using testing::S3mBuilder;
using testing::S3mInstrument;
using testing::S3mPattern;
using testing::unsigned8;

// An unlooped hit: a decaying sine that starts loud, so its start is heard as a note's.
S3mInstrument hit() {
    std::vector<double> w;
    for (int i = 0; i < 4000; ++i) {
        w.push_back(std::sin(2 * std::numbers::pi * i / 40.0) * std::exp(-i / 1500.0));
    }
    return S3mInstrument::sample8("hit", unsigned8(w));
}

S3mPattern base_pattern() {
    S3mPattern p;
    static const int steps[8] = {0, 4, 7, 12, 7, 4, 2, 5};
    for (int r = 0; r < 64; r += 8) {
        p.note(r, 0, s3m_note(4, steps[r / 8]), 1);
        p.note(r, 1, s3m_note(4, 0), 2);
    }
    p.note(0, 2, s3m_note(3, 0), 1).note(32, 2, s3m_note(3, 5), 1);
    p.note(0, 3, s3m_note(4, 7), 3);
    return p;
}

// Four channels: a held melody on channel 1 (left), hits every 8 rows on channel 2 (right), a
// held bass on channel 3 (left) and a held tone on channel 4 (right); 64 rows at speed 6,
// tempo 125 (7.7 s).
S3mBuilder base_song() {
    S3mBuilder b;
    b.channel_settings = S3mBuilder::default_channels(4);
    b.instruments = {looped_tone(), hit(), looped_tone()};
    b.add_pattern(base_pattern());
    b.orders = {0, 255};  // an even count, as ScreamTracker 3 saves it
    return b;
}

struct Calibration {
    const char* name;
    std::function<void(S3mBuilder&)> change;  // applied to the module's copy of the song
    bool found;                               // an audible difference must be reported
    DivergenceKind kind = DivergenceKind::level;
    int channel = 0;    // from 0
    double amount = 0;  // expected, within `within`
    double within = 0;
};

void PrintTo(const Calibration& c, std::ostream* os) { *os << c.name; }

double cents_rate(double cents) { return 8363 * std::pow(2.0, cents / 1200); }

const Calibration calibrations[] = {
    {"same_song", [](S3mBuilder&) {}, false},
    // Pitch: two instruments' rates apart (the melody's and the bass's instrument).
    {"pitch_1_cent_phase_drift",
     [](S3mBuilder& b) { b.instruments[0].c2spd = int32_t(std::lround(cents_rate(1))); }, false},
    {"pitch_3_cents",
     [](S3mBuilder& b) { b.instruments[0].c2spd = int32_t(std::lround(cents_rate(3))); }, false},
    {"pitch_25_cents_higher",
     [](S3mBuilder& b) { b.instruments[2].c2spd = int32_t(std::lround(cents_rate(25))); }, true,
     DivergenceKind::pitch, 3, 25, 4},
    {"pitch_25_cents_lower",
     [](S3mBuilder& b) { b.instruments[2].c2spd = int32_t(std::lround(cents_rate(-25))); }, true,
     DivergenceKind::pitch, 3, -25, 4},
    {"pitch_semitone",
     [](S3mBuilder& b) { b.instruments[2].c2spd = int32_t(std::lround(cents_rate(100))); }, true,
     DivergenceKind::pitch, 3, 100, 5},
    // A channel 3 dB softer and 3 dB louder (volume 45 against 64 is 3.06 dB).
    {"level_3_db_softer", [](S3mBuilder& b) { b.instruments[2].volume = 45; }, true,
     DivergenceKind::level, 3, -3.06, 0.7},
    {"level_1_db_softer_not_heard", [](S3mBuilder& b) { b.instruments[2].volume = 57; }, false},
    // Pans: channel 4 sent to the left where it plays on the right.
    {"pan_mirrored",
     [](S3mBuilder& b) {
         b.channel_settings[3] = 3;  // a left channel
     },
     true, DivergenceKind::pan, 3, 0, 100},
    // The hits of channel 2 held back by a tick (SD1): 20 ms at tempo 125.
    {"note_one_tick_late",
     [](S3mBuilder& b) {
         S3mPattern p = base_pattern();
         for (int r = 0; r < 64; r += 8) p.command(r, 1, cmd('S'), 0xD1);
         b.patterns[0] = p.pack();
     },
     true, DivergenceKind::timing, 1, 20, 3},
    // A hit more on channel 2, where the song has none.
    {"note_extra",
     [](S3mBuilder& b) {
         S3mPattern p = base_pattern();
         p.note(20, 1, s3m_note(4, 0), 2);
         b.patterns[0] = p.pack();
     },
     true, DivergenceKind::extra, 1, -30, 30},
    // Channel 3 silent: every note of it taken out.
    {"channel_missing",
     [](S3mBuilder& b) {
         S3mPattern p;
         static const int steps[8] = {0, 4, 7, 12, 7, 4, 2, 5};
         for (int r = 0; r < 64; r += 8) {
             p.note(r, 0, s3m_note(4, steps[r / 8]), 1);
             p.note(r, 1, s3m_note(4, 0), 2);
         }
         p.note(0, 3, s3m_note(4, 7), 3);  // channel 3's bass left out
         b.patterns[0] = p.pack();
     },
     true, DivergenceKind::missing, 2, -30, 30},
    // An arpeggio (J47) over the held tone of channel 4 that only the module plays: where the
    // tracker's pitch holds, the module's strongest note is off by semitones.
    {"arpeggio_only_in_the_module",
     [](S3mBuilder& b) {
         S3mPattern p = base_pattern();
         for (int r = 0; r < 16; ++r) p.command(r, 3, cmd('J'), 0x47);
         b.patterns[0] = p.pack();
     },
     true, DivergenceKind::pitch, 3, 0, 800},
};

class CompareCalibration : public ::testing::TestWithParam<Calibration> {};

TEST_P(CompareCalibration, Verdict) {
    const Calibration& c = GetParam();
    const S3mBuilder song = base_song();
    S3mBuilder changed = base_song();
    c.change(changed);
    std::vector<uint8_t> qrn;
    ASSERT_EQ(convert_bytes(changed.build(), qrn).exit_code, 0);
    CompareOptions st3;
    st3.as_st3 = true;
    const CompareResult r = compare_song_with_module(song.build(), qrn, st3);
    ASSERT_TRUE(r.outcome == CompareOutcome::same || r.outcome == CompareOutcome::diverges)
        << r.error;
    std::printf("%s", compare_report(r, c.name).c_str());
    EXPECT_EQ(r.channels, 4);
    EXPECT_GT(r.seconds, 7.5);
    if (!c.found) {
        EXPECT_EQ(r.outcome, CompareOutcome::same);
        EXPECT_TRUE(r.divergences.empty());
        return;
    }
    EXPECT_EQ(r.outcome, CompareOutcome::diverges);
    bool seen = false;
    for (const Divergence& d : r.divergences) {
        EXPECT_EQ(d.channel, c.channel) << "only the changed channel differs";
        if (d.kind == c.kind && std::abs(d.amount - c.amount) <= c.within) seen = true;
    }
    EXPECT_TRUE(seen) << divergence_kind_name(c.kind) << " " << c.amount;
}

INSTANTIATE_TEST_SUITE_P(Cases, CompareCalibration, ::testing::ValuesIn(calibrations),
                         [](const ::testing::TestParamInfo<Calibration>& c) {
                             return std::string(c.param.name);
                         });

// An odd-length order list padded with 255, as some programs save it: the converter reads the
// pad as part of the list, and so must the tracker's copy, or libopenmpt reads the instrument
// pointers a byte early and every channel is heard as missing.
TEST(Compare, AnOrderListPaddedToAnEvenLengthIsTheSameSong) {
    S3mBuilder b = base_song();
    b.orders = {0};
    b.pad_odd_orders = true;
    CompareOptions st3;
    st3.as_st3 = true;
    const CompareResult r = compare_song(b.build(), st3);
    if (r.outcome == CompareOutcome::no_reference) GTEST_SKIP() << r.error;
    EXPECT_EQ(r.outcome, CompareOutcome::same) << compare_report(r, "padded");
    EXPECT_EQ(r.channels, 4);
    EXPECT_GT(r.seconds, 7.5);
}

// A pattern whose length word counts fewer bytes than its 64 rows take, as in songs whose
// patterns were cut short: the converter ends the rows at the count and plays the rest empty,
// and so must the tracker's copy. libopenmpt reads on past the count, here into a last row
// setting speed 32 (in the damaged songs, padding and the next pattern's bytes): the second
// time through, every row would last over five times as long.
TEST(Compare, APatternEndingBeforeItsLastRowIsTheSameSong) {
    S3mBuilder b = base_song();
    S3mPattern p = base_pattern();
    p.command(63, 0, cmd('A'), 0x20);
    b.patterns[0] = p.pack();
    b.orders = {0, 0};
    std::vector<uint8_t> song = b.build();
    // The last row's bytes, the speed command (3) and the row's end (1), lie past the count.
    const size_t length_at = layout_of(b).pattern_data[0];
    const uint32_t counted = uint32_t(b.patterns[0]->size() - 4);
    song[length_at] = uint8_t(counted);
    song[length_at + 1] = uint8_t(counted >> 8);
    for (const bool as_st3 : {false, true}) {
        CompareOptions options;
        options.as_st3 = as_st3;
        const CompareResult r = compare_song(song, options);
        if (r.outcome == CompareOutcome::no_reference) GTEST_SKIP() << r.error;
        EXPECT_EQ(r.outcome, CompareOutcome::same) << compare_report(r, "cut pattern");
        EXPECT_GT(r.seconds, 15.0);          // both passes, 7.7 s each
        EXPECT_LT(r.tracker_seconds, 16.0);  // at speed 32 the second would take 41 s
    }
}

// An arpeggio that both play, on a held tone and on a melody, is no difference: the notes each
// window holds are the same, whichever of them is the strongest there.
TEST(Compare, AnArpeggioBothPlayIsNoDifference) {
    S3mBuilder b = base_song();
    S3mPattern p = base_pattern();
    for (int r = 0; r < 32; ++r) p.command(r, 3, cmd('J'), 0x37);
    for (int r = 8; r < 24; ++r) p.command(r, 0, cmd('J'), 0x4C);
    b.patterns[0] = p.pack();
    CompareOptions st3;
    st3.as_st3 = true;
    const CompareResult r = compare_song(b.build(), st3);
    if (r.outcome == CompareOutcome::no_reference) GTEST_SKIP() << r.error;
    EXPECT_EQ(r.outcome, CompareOutcome::same) << compare_report(r, "arpeggio");
    EXPECT_TRUE(r.divergences.empty());
}

// An arpeggio that the tracker plays and the module does not: in the tracker's windows the
// three notes take turns as the strongest, so no pitch holds to compare, but its notes a major
// third and a fifth up are heard where the module holds only the first.
TEST(Compare, AnArpeggioOnlyTheTrackerPlaysIsHeardAsNotes) {
    S3mBuilder with_arpeggio = base_song();
    S3mPattern p = base_pattern();
    for (int r = 0; r < 16; ++r) p.command(r, 3, cmd('J'), 0x47);
    with_arpeggio.patterns[0] = p.pack();
    std::vector<uint8_t> qrn;
    ASSERT_EQ(convert_bytes(base_song().build(), qrn).exit_code, 0);
    CompareOptions st3;
    st3.as_st3 = true;
    const CompareResult r = compare_song_with_module(with_arpeggio.build(), qrn, st3);
    if (r.outcome == CompareOutcome::no_reference) GTEST_SKIP() << r.error;
    const std::string report = compare_report(r, "arpeggio");
    EXPECT_EQ(r.outcome, CompareOutcome::diverges) << report;
    bool notes = false;
    for (const Divergence& d : r.divergences) {
        EXPECT_EQ(d.channel, 3) << report;
        EXPECT_LT(d.start_seconds, 2.0) << report;  // rows 0 to 15 last 1.92 s
        if (d.kind == DivergenceKind::notes && !d.only_module) notes = true;
    }
    EXPECT_TRUE(notes) << report;
}

// ScreamTracker 3 recalls one memory for D and E: E00 after D04 slides down by 4, which the
// module, whose E keeps its own memory, does not play.
TEST(Compare, SlideMissingIsFoundWhereItBegins) {
    S3mBuilder b;
    b.channel_settings = S3mBuilder::default_channels(4);
    b.instruments = {looped_tone()};
    S3mPattern p;
    p.note(0, 0, s3m_note(4, 0), 1).command(0, 0, cmd('D'), 0x04).command(2, 0, cmd('E'), 0x00);
    p.command(3, 0, cmd('C'), 0x00);
    b.add_pattern(p);
    b.orders = {0, 255};  // an even count, as ScreamTracker 3 saves it
    CompareOptions st3;
    st3.as_st3 = true;
    const CompareResult r = compare_song(b.build(), st3);
    std::printf("%s", compare_report(r, "slide").c_str());
    ASSERT_EQ(r.outcome, CompareOutcome::diverges) << r.error;
    ASSERT_FALSE(r.divergences.empty());
    const Divergence& d = r.divergences.front();
    EXPECT_EQ(d.kind, DivergenceKind::pitch);
    EXPECT_EQ(d.order, 0);
    EXPECT_EQ(d.row, 2);
    EXPECT_EQ(d.channel, 0);
    EXPECT_GT(d.amount, 10) << "the module stays higher than the slide down";
    EXPECT_EQ(r.rules.rfind("Scream Tracker", 0), 0u) << r.rules;
}

// A difference that begins on a cell whose meaning is open is the renderer's choice, labelled
// as such: here the module holds SD0 where the song the tracker plays has the plain note, so
// the note the tracker plays is missing from the module, on a cell of SD0.
TEST(Compare, RendererChoiceIsLabelled) {
    S3mBuilder song = base_song();
    S3mPattern p = base_pattern();
    p.note(12, 2, s3m_note(5, 0), 1);
    song.patterns[0] = p.pack();
    S3mBuilder changed = base_song();
    p.command(12, 2, cmd('S'), 0xD0);
    changed.patterns[0] = p.pack();
    std::vector<uint8_t> qrn;
    ASSERT_EQ(convert_bytes(changed.build(), qrn).exit_code, 0);
    CompareOptions st3;
    st3.as_st3 = true;
    const CompareResult r = compare_song_with_module(song.build(), qrn, st3);
    std::printf("%s", compare_report(r, "sd0").c_str());
    ASSERT_EQ(r.outcome, CompareOutcome::diverges) << r.error;
    bool labelled = false;
    for (const Divergence& d : r.divergences) {
        EXPECT_EQ(d.channel, 2);
        if (d.row == 12 && d.renderer_choice &&
            d.choice.find("note delay of 0") != std::string::npos) {
            labelled = true;
        }
    }
    EXPECT_TRUE(labelled);
    EXPECT_NE(compare_report(r, "sd0").find("[renderer's choice: a note delay of 0"),
              std::string::npos);
}

// A slide down saved by Impulse Tracker, which libopenmpt plays in Hz by its rules: the held
// tone of channel 4, here a C-4 (which the equal steps leave in tune), slid by E20 over 16
// rows ends some 30 cents below the module's. Every difference the comparison hears on that
// channel is the report's slide_in_hertz; saved by ScreamTracker 3, the same song plays alike.
TEST(Compare, ASlideInHertzIsHeardAndExplainedWhereTheReportListsIt) {
    S3mPattern p = base_pattern();
    p.note(0, 3, s3m_note(4, 0), 3).command(0, 3, cmd('E'), 0x20);
    for (int r = 1; r < 16; ++r) p.command(r, 3, cmd('E'), 0x00);
    S3mBuilder b = base_song();
    b.patterns[0] = p.pack();
    for (const uint16_t version : {0x3214, 0x1320}) {
        SCOPED_TRACE(version);
        std::vector<uint8_t> song = b.build();
        song[40] = uint8_t(version);
        song[41] = uint8_t(version >> 8);
        CompareResult r = compare_song(song, CompareOptions{});
        if (r.outcome == CompareOutcome::no_reference) GTEST_SKIP() << r.error;
        ASSERT_TRUE(r.outcome == CompareOutcome::same || r.outcome == CompareOutcome::diverges)
            << r.error;
        explain_divergences(r.divergences, song, default_max_instruments);
        int on_the_slide = 0;
        for (const Divergence& d : r.divergences) {
            if (d.channel != 3) continue;
            ++on_the_slide;
            EXPECT_EQ(d.explanation.loss, "slide_in_hertz") << compare_report(r, "slide");
        }
        if (version == 0x1320) {
            EXPECT_EQ(on_the_slide, 0) << compare_report(r, "slide");
        } else {
            EXPECT_GT(on_the_slide, 0) << compare_report(r, "slide");
        }
    }
}

// The losses analysis joined: a held tone whose E00 after D04 the tracker plays as a slide down
// (one memory for D and E), which the report lists as a shared memory, and a copy of the song
// with one melody note a semitone higher, which the report of the song cannot explain. The
// comparison with the copy's module (--with) finds the edit at its row and channel, unexplained,
// and the slide, explained; the song's own module only the slide.
TEST(Compare, DifferencesExplainedByTheReport) {
    testing::TempDir dir;
    auto song_with = [](int melody_semitone) {
        S3mBuilder b = base_song();
        S3mPattern p = base_pattern();
        p.command(2, 3, cmd('D'), 0x04).command(3, 3, cmd('E'), 0x00);
        p.note(16, 0, s3m_note(4, melody_semitone), 1);
        b.patterns[0] = p.pack();
        return b.build();
    };
    const std::string song = dir.path("song.s3m");
    const std::string copy = dir.path("copy.s3m");
    testing::write_file(song, song_with(7));  // the note base_pattern has at row 16
    testing::write_file(copy, song_with(8));

    QrnplayRun run = run_qrnplay({"--compare", "--as", "st3", song, "--with", copy}, "test");
    EXPECT_EQ(run.exit_code, compare_exit::diverges) << run.err;
    const std::string explained = "\norder 0 pattern 0 row 3 channel 4: pitch: ";
    const size_t slide = run.out.find(explained);
    ASSERT_NE(slide, std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("\n", slide + 1),
              run.out.find("\n    explained by the report: memory_shared at pattern 0 row 3 "
                           "channel 4: ",
                           slide + 1))
        << run.out;
    const size_t edit =
        run.out.find("\norder 0 pattern 0 row 16 channel 1: pitch: 100 cents higher");
    ASSERT_NE(edit, std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("\n", edit + 1),
              run.out.find("\n    not explained by the report\n", edit + 1))
        << run.out;
    EXPECT_NE(run.out.find("\n2 differences: 1 explained by the report, 0 the renderer's "
                           "choices, 1 not explained\n"),
              std::string::npos)
        << run.out;

    // The same as one JSON document.
    run = run_qrnplay({"--compare", "--as", "st3", "--json", song, "--with", copy}, "test");
    EXPECT_EQ(run.exit_code, compare_exit::diverges) << run.err;
    const nlohmann::json doc = nlohmann::json::parse(run.out);
    ASSERT_EQ(doc["differences"].size(), 2u) << run.out;
    bool slide_seen = false, edit_seen = false;
    for (const nlohmann::json& d : doc["differences"]) {
        EXPECT_EQ(d["kind"], "pitch");
        EXPECT_EQ(d["order"], 0);
        if (d["row"] == 3 && d["channel"] == 4) {
            slide_seen = d["explanation"]["by"] == "report" &&
                         d["explanation"]["loss"] == "memory_shared" &&
                         d["explanation"]["place"] == "pattern 0 row 3 channel 4";
        }
        if (d["row"] == 16 && d["channel"] == 1) {
            edit_seen = d["explanation"]["by"] == "nothing" &&
                        std::abs(d["amount"].get<double>() - 100) < 5;
        }
    }
    EXPECT_TRUE(slide_seen) << run.out;
    EXPECT_TRUE(edit_seen) << run.out;
    EXPECT_EQ(doc["counts"]["not_explained"], 1);
    EXPECT_EQ(doc["counts"]["explained_by_report"], 1);

    // The song's own module: the slide alone, explained.
    run = run_qrnplay({"--compare", "--as", "st3", song}, "test");
    EXPECT_EQ(run.exit_code, compare_exit::diverges) << run.err;
    EXPECT_NE(run.out.find("\n1 difference: 1 explained by the report, 0 the renderer's "
                           "choices, 0 not explained\n"),
              std::string::npos)
        << run.out;
}

// The command line: the report on standard output, exit code 5, the renders of -o DIR, and
// the refusals, each with its exit code.
TEST(Compare, CommandLine) {
    testing::TempDir dir;
    S3mBuilder b;
    b.channel_settings = S3mBuilder::default_channels(4);
    b.instruments = {looped_tone()};
    S3mPattern p;
    p.note(0, 0, s3m_note(4, 0), 1).command(0, 0, cmd('D'), 0x04).command(2, 0, cmd('E'), 0x00);
    p.command(3, 0, cmd('C'), 0x00);
    b.add_pattern(p);
    b.orders = {0, 255};
    const std::string song = dir.path("slide.s3m");
    testing::write_file(song, b.build());
    const std::string renders = dir.path("renders");
    std::filesystem::create_directory(renders);

    QrnplayRun run = run_qrnplay({"--compare", "--as", "st3", song, "-o", renders}, "test");
    EXPECT_EQ(run.exit_code, compare_exit::diverges) << run.err;
    EXPECT_EQ(run.out.rfind("libopenmpt ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("by the rules of Scream Tracker 3.20"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\norder 0 pattern 0 row 2 channel 1: pitch: "), std::string::npos)
        << run.out;
    for (const char* name :
         {"tracker.wav", "module.wav", "channel-01-tracker.wav", "channel-01-module.wav"}) {
        const std::string path = renders + "/" + name;
        EXPECT_GT(testing::read_file(path).size(), 44u + 4 * 20000) << name;
        EXPECT_NE(run.err.find("qrnplay: wrote \"" + path + "\""), std::string::npos) << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(renders + "/channel-02-module.wav"));

    struct Refusal {
        std::vector<std::string> args;
        int exit_code;
        const char* says;
    };
    testing::write_file(dir.path("not.s3m"), std::vector<uint8_t>(200, 7));
    const Refusal refusals[] = {
        {{"--compare", "--as", "it", song}, qrnplay_exit::usage, "--as takes st3"},
        {{"--compare", "-maxinstr", "0", song}, qrnplay_exit::usage, "-maxinstr takes"},
        {{"--compare"}, qrnplay_exit::usage, "no song given"},
        {{"--compare", "--rate", "8000", song}, qrnplay_exit::usage, "unknown option --rate"},
        {{"--compare", dir.path("missing.s3m")}, compare_exit::unreadable, "can't read"},
        {{"--compare", dir.path("not.s3m")}, compare_exit::unplayable, "does not convert"},
        {{"--compare", song, "--with"}, qrnplay_exit::usage, "--with needs"},
        {{"--compare", song, "--with", dir.path("missing.qrn")},
         compare_exit::unreadable,
         "can't read"},
        {{"--compare", song, "--with", dir.path("not.s3m")},
         compare_exit::unplayable,
         "the module is not valid"},
        {{"--compare", song, "-o", dir.path("nowhere")},
         compare_exit::unwritable,
         "is not a folder"},
    };
    for (const Refusal& r : refusals) {
        run = run_qrnplay(r.args, "test");
        EXPECT_EQ(run.exit_code, r.exit_code) << r.says;
        EXPECT_NE(run.err.find(r.says), std::string::npos) << run.err;
    }

    // Without libopenmpt: its own exit code and what to install.
    ::setenv("QRNPLAY_LIBOPENMPT", dir.path("libopenmpt.so.0").c_str(), 1);
    run = run_qrnplay({"--compare", song}, "test");
    ::unsetenv("QRNPLAY_LIBOPENMPT");
    EXPECT_EQ(run.exit_code, compare_exit::no_openmpt);
    EXPECT_NE(run.err.find("libopenmpt is not installed"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("libopenmpt0"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace s3m2qrn
