// The comparison's judging steps on made-up measurements: each step is fed the measures of two
// renders that differ (or not) in one known way, and its verdict is checked, without rendering
// or libopenmpt; and the whole engine through a reference player of the test's own.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "compare/compare.h"
#include "compare/judge.h"
#include "compare/places.h"
#include "convert/run.h"
#include "play/choices.h"
#include "play/renderer.h"
#include "programs/qrnplay/compare_command.h"
#include "qrn/effects.h"
#include "testkit/s3m_builder.h"
#include "tests/support/test_files.h"
#include "tests/support/tones.h"

namespace s3m2qrn {
namespace {

// 4.99 ms hops at 44100 Hz: a tolerance of 2 hops, a stretch lasts 30 ms from 7 hops on.
JudgeSettings settings_of(size_t hops) {
    JudgeSettings s;
    s.compared_hops = hops;
    return s;
}

constexpr size_t hops = 400;  // 2 s

// A channel that holds one level and balance throughout, and the peaks `peak` (one per
// window) where given.
ChannelMeasure steady_channel(float level_db, float balance_db = 0, std::vector<Peak> peak = {}) {
    ChannelMeasure m;
    m.level_db.assign(hops, level_db);
    m.balance_db.assign(hops, balance_db);
    m.peaks.assign(hops / 8, peak);
    m.peak_level_db = level_db;
    return m;
}

// Marks set among hops [from, to), all by default.
size_t marked(const Marks& marks, size_t from = 0, size_t to = hops) {
    size_t n = 0;
    for (size_t h = from; h < std::min(to, marks.size()); ++h) n += marks[h].set ? 1 : 0;
    return n;
}

struct LevelCase {
    const char* name;
    float tracker_db, module_db;
    double gain_db;
    float tracker_balance, module_balance;
    // What is marked throughout, with the amount of the marks.
    enum What {
        nothing,
        level,
        missing,
        extra,
        pan,
        mirrored
    } what;
    double amount;
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class JudgeLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(JudgeLevels, MarksTheHopsOfWhatDiffers) {
    const LevelCase& c = GetParam();
    const ChannelMeasure tracker = steady_channel(c.tracker_db, c.tracker_balance);
    ChannelMeasure module = steady_channel(c.module_db, c.module_balance);
    const LevelMarks marks = mark_levels(tracker, module, c.gain_db, settings_of(hops));
    const Marks* expected = nullptr;
    switch (c.what) {
        case LevelCase::nothing:
            break;
        case LevelCase::level:
            expected = &marks.level;
            break;
        case LevelCase::missing:
            expected = &marks.missing;
            break;
        case LevelCase::extra:
            expected = &marks.extra;
            break;
        case LevelCase::pan:
        case LevelCase::mirrored:
            expected = &marks.pan;
            break;
    }
    // The first and last hops look past the ends of the module's render, which holds nothing
    // there: away from them, what differs is marked on every hop.
    for (const Marks* m : {&marks.level, &marks.missing, &marks.extra, &marks.pan}) {
        if (m == expected) {
            EXPECT_EQ(marked(*m, 2, hops - 2), hops - 4) << c.name;
        } else {
            EXPECT_EQ(marked(*m), 0u) << c.name;
        }
    }
    if (expected == nullptr) return;
    EXPECT_NEAR(expected->at(hops / 2).amount, c.amount, 0.01);
    EXPECT_EQ(expected->at(hops / 2).mirrored, c.what == LevelCase::mirrored);
}

const LevelCase level_cases[] = {
    {"alike", -20, -20, 0, 0, 0, LevelCase::nothing, 0},
    {"within_the_threshold", -20, -21.5f, 0, 0, 0, LevelCase::nothing, 0},
    {"softer", -20, -25, 0, 0, 0, LevelCase::level, -5},
    {"louder", -20, -16, 0, 0, 0, LevelCase::level, 4},
    // The mix gain is no channel's difference: 6 dB below overall is alike.
    {"softer_by_the_mix_gain", -20, -26, -6, 0, 0, LevelCase::nothing, 0},
    {"missing", -20, -60, 0, 0, 0, LevelCase::missing, -20},
    {"extra", -60, -20, 0, 0, 0, LevelCase::extra, -20},
    {"below_what_is_heard", -100, -130, 0, 0, 0, LevelCase::nothing, 0},
    {"pan_to_the_left", -20, -20, 0, 0, 5, LevelCase::pan, 5},
    {"pan_within_the_threshold", -20, -20, 0, 1, 3, LevelCase::nothing, 0},
    {"pan_mirrored", -20, -20, 0, 8, -8, LevelCase::mirrored, -16},
};

// A channel faded far below its loudest, panned far out: its quieter side lies below what is
// heard in both renders, and is heard on one side alone in both (measured: a volume of 1 at pan
// 124, 23 dB right of centre in the module and 27 dB in the tracker, whose mixer rounds the
// left side's gain). Where one of them sounds on both sides, the balance is heard.
TEST(JudgeLevels, ABalanceIsHeardWhereOneRenderSoundsOnBothSides) {
    struct Case {
        float tracker_balance, module_balance;
        bool marked;
    };
    const Case cases[] = {{-27, -23, false}, {-10, -14, true}, {-40, 0, true}, {40, 30, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.tracker_balance << " " << c.module_balance);
        ChannelMeasure tracker = steady_channel(-44, c.tracker_balance);
        ChannelMeasure module = steady_channel(-44, c.module_balance);
        tracker.peak_level_db = module.peak_level_db = -10;  // what lies below -55 dB is not heard
        const LevelMarks marks = mark_levels(tracker, module, 0, settings_of(hops));
        EXPECT_EQ(marked(marks.pan, 2, hops - 2), c.marked ? hops - 4 : 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, JudgeLevels, ::testing::ValuesIn(level_cases),
                         [](const ::testing::TestParamInfo<LevelCase>& c) {
                             return std::string(c.param.name);
                         });

TEST(JudgeLevels, ALevelWithinTheTimeToleranceIsTheSameMoment) {
    ChannelMeasure tracker = steady_channel(-60), module = steady_channel(-60);
    // A loud stretch that starts 2 hops later in the module: within the tolerance.
    for (size_t h = 100; h < 200; ++h) tracker.level_db[h] = -20;
    for (size_t h = 102; h < 202; ++h) module.level_db[h] = -20;
    tracker.peak_level_db = module.peak_level_db = -20;
    const LevelMarks marks = mark_levels(tracker, module, 0, settings_of(hops));
    EXPECT_EQ(marked(marks.missing) + marked(marks.extra) + marked(marks.level), 0u);
    // 4 hops later: its edges are heard.
    for (size_t h = 202; h < 204; ++h) module.level_db[h] = -20;
    for (size_t h = 102; h < 104; ++h) module.level_db[h] = -60;
    const LevelMarks late = mark_levels(tracker, module, 0, settings_of(hops));
    EXPECT_GT(marked(late.missing), 0u);
    EXPECT_GT(marked(late.extra), 0u);
}

double cents(double a, double b) { return 1200 * std::log2(a / b); }

TEST(JudgePitch, ASteadyPitchOffByTheThresholdOrMoreIsMarked) {
    const ChannelMeasure tracker = steady_channel(-20, 0, {{440, -20}});
    const ChannelMeasure sharp = steady_channel(-20, 0, {{445, -20}});
    const Marks pitch = mark_pitch(tracker, sharp, settings_of(hops));
    // Every window but the first and last, which have no neighbours to hold the pitch.
    EXPECT_EQ(marked(pitch), hops - 16);
    EXPECT_NEAR(pitch[hops / 2].amount, cents(445, 440), 0.01);

    const ChannelMeasure near = steady_channel(-20, 0, {{441, -20}});
    EXPECT_EQ(marked(mark_pitch(tracker, near, settings_of(hops))), 0u);
}

TEST(JudgePitch, WhereTheTrackersPitchMovesNothingIsMarked) {
    ChannelMeasure tracker = steady_channel(-20, 0, {{440, -20}});
    for (size_t w = 0; w < tracker.peaks.size(); w += 2) tracker.peaks[w] = {{660, -20}};
    const ChannelMeasure module = steady_channel(-20, 0, {{500, -20}});
    EXPECT_EQ(marked(mark_pitch(tracker, module, settings_of(hops))), 0u);
}

TEST(JudgePitch, TheModulesPeakNearestTheTrackersWithinASemitoneCounts) {
    // The module's strongest is an octave up, but it holds the note 12 cents off too.
    const ChannelMeasure tracker = steady_channel(-20, 0, {{440, -20}});
    const ChannelMeasure module = steady_channel(-20, 0, {{880, -20}, {443.06f, -25}});
    const Marks pitch = mark_pitch(tracker, module, settings_of(hops));
    ASSERT_TRUE(pitch[hops / 2].set);
    EXPECT_NEAR(pitch[hops / 2].amount, cents(443.06, 440), 0.05);
}

TEST(JudgePitch, WhereTheLevelSwingsWithinAWindowNothingIsMarked) {
    // A tremolo: the level moves up and down hop by hop, by `swing_db`, in one render or the
    // other.
    const auto marked_with = [](float swing_db, bool in_tracker) {
        ChannelMeasure tracker = steady_channel(-20, 0, {{440, -20}});
        ChannelMeasure module = steady_channel(-20, 0, {{445, -20}});
        ChannelMeasure& swinging = in_tracker ? tracker : module;
        for (size_t h = 0; h < hops; h += 2) swinging.level_db[h] -= swing_db;
        return marked(mark_pitch(tracker, module, settings_of(hops)));
    };
    EXPECT_EQ(marked_with(2, true), hops - 16);
    EXPECT_EQ(marked_with(6, true), 0u);
    EXPECT_EQ(marked_with(6, false), 0u);
}

// A low tone's partials (87 Hz, as a bass an octave below C-3) in the tracker's windows, and
// the module's: each partial of the module's moved by its own cents.
struct PartialsCase {
    const char* name;
    std::vector<double> module_cents;  // per partial of the tracker's, lowest first
    bool marked;
    double amount;  // of the marks, where marked
};

void PrintTo(const PartialsCase& c, std::ostream* os) { *os << c.name; }

class JudgePitchPartials : public ::testing::TestWithParam<PartialsCase> {};

TEST_P(JudgePitchPartials, ThePitchIsThatOfThePartialsTogether) {
    const PartialsCase& c = GetParam();
    const std::vector<Peak> partials = {{87, -20}, {174, -26}, {261, -28}, {348, -30}};
    std::vector<Peak> moved = partials;
    for (size_t k = 0; k < moved.size(); ++k) {
        moved[k].hz = float(partials[k].hz * std::exp2(c.module_cents[k] / 1200));
    }
    const Marks pitch = mark_pitch(steady_channel(-20, 0, partials), steady_channel(-20, 0, moved),
                                   settings_of(hops));
    EXPECT_EQ(pitch[hops / 2].set, c.marked);
    if (c.marked) {
        EXPECT_NEAR(pitch[hops / 2].amount, c.amount, 0.2);
    }
}

const PartialsCase partials_cases[] = {
    // A swell or fade within the window moves a low partial's peak by a hertz or two, tens
    // of cents at 87 Hz; the partials above it hold the pitch.
    {"the_lowest_off_alone", {25, 1, -1, 0}, false, 0},
    {"the_lowest_off_below", {-40, 2, 0, 1}, false, 0},
    // The module plays the note higher or lower: every partial moves alike.
    {"all_higher", {25, 25, 25, 25}, true, 25},
    {"all_lower", {-12, -12, -12, -12}, true, -12},
    // One partial paired with another sound's, the others moved alike.
    {"one_stray_partial", {15, 15, 90, 15}, true, 15},
    // Partials that scatter each their own way say no pitch: a sound smeared in the window.
    {"partials_apart", {40, -25, 20, -15}, false, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, JudgePitchPartials, ::testing::ValuesIn(partials_cases),
                         [](const ::testing::TestParamInfo<PartialsCase>& c) {
                             return std::string(c.param.name);
                         });

TEST(JudgeNotes, AChordNoteOnlyOneSidePlaysIsMarkedWithItsInterval) {
    const Peaks chord(hops / 8, {{440, -20}, {554.37f, -22}});
    const Peaks single(hops / 8, {{440, -20}});
    const Marks none(hops);
    const Marks tracker_only = mark_notes(chord, single, none, settings_of(hops));
    EXPECT_EQ(marked(tracker_only), hops);
    EXPECT_NEAR(tracker_only[hops / 2].amount, cents(554.37, 440), 0.05);
    EXPECT_EQ(marked(mark_notes(single, chord, none, settings_of(hops))), 0u);
    EXPECT_EQ(marked(mark_notes(chord, chord, none, settings_of(hops))), 0u);

    // A note far below the strongest is not one of the chord's.
    const Peaks faint(hops / 8, {{440, -20}, {554.37f, -40}});
    EXPECT_EQ(marked(mark_notes(faint, single, none, settings_of(hops))), 0u);
    // Next to a pitch difference, it is the pitch's edge.
    Marks pitch(hops);
    for (Mark& m : pitch) m = {true, 20};
    EXPECT_EQ(marked(mark_notes(chord, single, pitch, settings_of(hops))), 0u);
}

TEST(JudgeNotes, ANoteInOneWindowAloneIsNotHeard) {
    Peaks tracker(hops / 8, {{440, -20}});
    tracker[20] = {{440, -20}, {554.37f, -22}};
    const Peaks module(hops / 8, {{440, -20}});
    EXPECT_EQ(marked(mark_notes(tracker, module, Marks(hops), settings_of(hops))), 0u);
    tracker[21] = tracker[20];
    const Marks two = mark_notes(tracker, module, Marks(hops), settings_of(hops));
    EXPECT_EQ(marked(two), 16u);
    EXPECT_TRUE(two[20 * 8].set);
}

// A window of 2048 frames tells peaks apart only a bin of its transform (10.8 Hz) or more
// apart: a low partial beside its mirror below 0 Hz or another partial moves by several Hz with
// their phases, which a cent between the renders changes. Measured on a string sample's 34 Hz
// partial under a 136 Hz note: 39.7 Hz in one render, 44.5 Hz in the other, in the same window.
TEST(JudgeNotes, LowPeaksWithinABinAreOneNote) {
    struct Case {
        float tracker_hz, module_hz;
        bool marked;
    };
    const Case cases[] = {
        {39.7f, 44.5f, false},   // 195 cents, 4.8 Hz: one partial
        {62.3f, 68.0f, false},   // 152 cents, 5.7 Hz
        {60.0f, 75.0f, true},    // 386 cents, 15 Hz: two notes
        {440.0f, 493.9f, true},  // two semitones higher up: 54 Hz
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.tracker_hz << " " << c.module_hz);
        Peaks tracker(hops / 8, {{136, -20}});
        Peaks module(hops / 8, {{136, -20}});
        tracker[20] = tracker[21] = {{136, -20}, {c.tracker_hz, -22}};
        module[20] = module[21] = {{136, -20}, {c.module_hz, -22}};
        const Marks marks = mark_notes(tracker, module, Marks(hops), settings_of(hops));
        EXPECT_EQ(marked(marks), c.marked ? 16u : 0u);
    }
}

// A window keeps its strongest peaks only: in a dense spectrum a peak one render keeps last
// the other may hold just past its own last kept peak. Where the other's list is full down to
// within the level threshold (2 dB) of the peak, the peak is not missing there.
TEST(JudgeNotes, APeakPastTheOthersKeptOnesIsNotMissing) {
    struct Case {
        size_t other_peaks;   // how many the other render keeps
        float other_weakest;  // the level of its weakest kept peak
        bool marked;
    };
    const Case cases[] = {{peaks_kept, -26, false}, {peaks_kept, -32, true}, {7, -26, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.other_peaks << " " << c.other_weakest);
        std::vector<Peak> dense, other;
        for (size_t k = 0; k < peaks_kept; ++k) {
            dense.push_back({float(100 + 100 * k), -20.0f - float(k) * 0.7f});
        }
        for (size_t k = 0; k + 1 < c.other_peaks; ++k) other.push_back(dense[k]);
        other.push_back({3000, c.other_weakest});  // not one of the dense window's
        const Peaks module(hops / 8, other);
        Peaks tracker(hops / 8, other);
        tracker[20] = tracker[21] = dense;  // its last, 800 Hz at -24.9 dB, is not in the other
        const Marks marks = mark_notes(tracker, module, Marks(hops), settings_of(hops));
        EXPECT_EQ(marked(marks), c.marked ? 16u : 0u);
    }
}

// A hi-hat's spectrum holds bumps of nearly the strongest's height that stand little above the
// rest of it: a bump one render ranks among its notes and the other just below is no note, where
// both are as noisy. Where the other render plays a clean tone, the noise is what differs (a
// quiet sample reduced to a few steps buzzes).
TEST(JudgeNotes, ABumpOfANoiseIsNoNoteWhereBothAreNoisy) {
    struct Case {
        float above_median;  // the bump's
        float other_clear;   // how far the other's strongest stands above its spectrum
        bool marked;
    };
    const Case cases[] = {{12, 21.7f, false}, {25, 21.7f, true}, {12, 60, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.above_median << " " << c.other_clear);
        const Peaks module(hops / 8, {{4349, 8.6f, c.other_clear}});
        Peaks tracker(hops / 8, {{4349, 8.6f, 21.7f}});
        tracker[20] = {{4349, 8.6f, 21.7f}, {440, -1.1f, c.above_median}};
        tracker[21] = tracker[20];
        const Marks marks = mark_notes(tracker, module, Marks(hops), settings_of(hops));
        EXPECT_EQ(marked(marks), c.marked ? 16u : 0u);
    }
}

// Two partials closer than a window resolves sum to one lobe: a bump on its slope, rising a
// little above the dip toward the stronger partial, follows their phases, which the two
// renders hold apart. Measured on bb2's chord sample (channel 1): the tracker's bump at 155 Hz
// stood 0.2 dB above its dip, the module's at 152 Hz 1.6 dB, where the other render held
// the lobe's plain slope; a note a window resolves dips some 4 dB or more.
TEST(JudgeNotes, ABumpOnAStrongerPartialsSlopeIsNoNote) {
    struct Case {
        float resolved;  // how far the bump rises above its dip toward the strongest
        bool marked;
    };
    const Case cases[] = {{0.2f, false}, {1.6f, false}, {resolved_peak_db, true}, {8, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.resolved);
        const Peaks module(hops / 8, {{200, -20}, {113, -27}});
        Peaks tracker = module;
        tracker[20] = tracker[21] = {{200, -20}, {155, -27, 40, c.resolved}, {113, -27}};
        const Marks marks = mark_notes(tracker, module, Marks(hops), settings_of(hops));
        EXPECT_EQ(marked(marks), c.marked ? 16u : 0u);
    }
}

// The depth is measured on the spectrum: a partial 100 Hz from a stronger one stands clear
// of it, one 35 Hz below it (within the window's lobe) shows, at some phases, as a bump on
// the stronger one's slope.
TEST(JudgeNotes, APeakIsResolvedByItsDipTowardTheStrongerOne) {
    struct Case {
        double weaker_hz, weaker_amplitude, phase;
        bool resolved;
    };
    const Case cases[] = {{300, 0.3, 0, true}, {165, 0.35, 1, false}};
    const MeasureGrid grid(44100);
    constexpr size_t window = 5;  // one whole window, whose first frame is the waves' time 0
    const size_t first_frame = window * grid.pitch_hops * grid.hop - grid.pitch_frames / 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.weaker_hz);
        std::vector<float> stereo(2 * 44100 / 2);
        for (size_t f = 0; f < stereo.size() / 2; ++f) {
            const double t = (double(f) - double(first_frame)) / 44100;
            const double v = 0.25 * std::sin(2 * std::numbers::pi * 200 * t) +
                             0.25 * c.weaker_amplitude *
                                 std::sin(2 * std::numbers::pi * c.weaker_hz * t + c.phase);
            stereo[2 * f] = stereo[2 * f + 1] = float(v);
        }
        const std::vector<Peak> peaks = measure_channel(stereo, grid).peaks[window];
        ASSERT_GE(peaks.size(), 2u);
        EXPECT_NEAR(peaks[0].hz, 200, 3);
        EXPECT_GT(peaks[0].resolved_db, 40);
        const auto weaker = std::find_if(peaks.begin(), peaks.end(), [&](const Peak& p) {
            return std::abs(p.hz - c.weaker_hz) < 10;
        });
        ASSERT_NE(weaker, peaks.end());
        EXPECT_EQ(weaker->resolved_db >= resolved_peak_db, c.resolved) << weaker->resolved_db;
    }
}

// A peak with no stronger one on either side stands alone, also on the edge of the range
// looked at (a 33 Hz tone on its lowest bin), where one side holds no bins at all.
TEST(JudgeNotes, AStrongestPeakStandsAloneAlsoOnTheRangesEdge) {
    const MeasureGrid grid(44100);
    for (const double hz : {33.0, 440.0}) {
        SCOPED_TRACE(hz);
        std::vector<float> stereo(2 * 44100 / 2);
        for (size_t f = 0; f < stereo.size() / 2; ++f) {
            const double v = 0.25 * std::sin(2 * std::numbers::pi * hz * double(f) / 44100);
            stereo[2 * f] = stereo[2 * f + 1] = float(v);
        }
        const std::vector<Peak> peaks = measure_channel(stereo, grid).peaks[5];
        ASSERT_FALSE(peaks.empty());
        EXPECT_NEAR(peaks[0].hz, hz, 2);
        EXPECT_GT(peaks[0].resolved_db, 40);
    }
}

TEST(JudgeTiming, NoteStartsOffAlikeAreOneRun) {
    const JudgeSettings s = settings_of(hops);
    const std::vector<NoteStarts> late =
        note_start_differences({0.5, 1.0, 1.5}, {0.52, 1.02, 1.52}, s);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].notes, 3);
    EXPECT_NEAR(late[0].ms, 20, 1e-6);
    EXPECT_EQ(late[0].first_hop, 100u);  // the hop that holds the 3 ms after 0.5 s
    EXPECT_EQ(late[0].last_hop, size_t(1.504 * 44100 / 220));

    // Off by less than the threshold, or further than a start is looked for: nothing.
    EXPECT_TRUE(note_start_differences({0.5, 1.0}, {0.503, 1.003}, s).empty());
    EXPECT_TRUE(note_start_differences({0.5}, {0.7}, s).empty());
    // Early, then late: two runs.
    const std::vector<NoteStarts> both = note_start_differences({0.5, 1.0}, {0.49, 1.02}, s);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_NEAR(both[0].ms, -10, 1e-6);
    EXPECT_NEAR(both[1].ms, 20, 1e-6);
    // Past the compared length: not judged.
    EXPECT_TRUE(note_start_differences({1.5}, {1.52}, settings_of(200)).empty());
}

Marks marks_at(std::vector<std::pair<size_t, double>> set) {
    Marks marks(hops);
    for (const auto& [h, amount] : set) marks[h] = {true, amount};
    return marks;
}

TEST(JudgeStretches, GapsWithinTheToleranceAreBridgedAndShortStretchesDropped) {
    const JudgeSettings s = settings_of(hops);
    std::vector<std::pair<size_t, double>> set;
    for (size_t h = 10; h < 14; ++h) set.push_back({h, 3});
    for (size_t h = 15; h < 20; ++h) set.push_back({h, -5});  // a hop apart
    for (size_t h = 40; h < 46; ++h) set.push_back({h, 9});   // 6 hops: under 30 ms
    for (size_t h = 60; h < 67; ++h) set.push_back({h, 2});   // 7 hops
    const std::vector<Stretch> found = stretches(marks_at(set), s);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].from, 10u);
    EXPECT_EQ(found[0].to, 19u);
    EXPECT_EQ(found[0].amount, -5);
    EXPECT_EQ(found[1].from, 60u);
    EXPECT_EQ(found[1].to, 66u);

    // Three empty hops between: two stretches.
    set.clear();
    for (size_t h = 10; h < 20; ++h) set.push_back({h, 3});
    for (size_t h = 23; h < 33; ++h) set.push_back({h, 3});
    EXPECT_EQ(stretches(marks_at(set), s).size(), 2u);
}

TEST(JudgeStretches, MirroredWhereMostMarksAre) {
    Marks marks(hops);
    for (size_t h = 10; h < 20; ++h) marks[h] = {true, -12, h < 16};
    ASSERT_EQ(stretches(marks, settings_of(hops)).size(), 1u);
    EXPECT_TRUE(stretches(marks, settings_of(hops))[0].mostly_mirrored);
    for (size_t h = 10; h < 20; ++h) marks[h].mirrored = h < 15;
    EXPECT_FALSE(stretches(marks, settings_of(hops))[0].mostly_mirrored);
}

Divergence at_seconds(DivergenceKind kind, double start, double seconds, double amount = 0) {
    Divergence d;
    d.kind = kind;
    d.start_seconds = start;
    d.seconds = seconds;
    d.amount = amount;
    return d;
}

TEST(JudgeTiming, ALevelAroundALateNoteIsTheNotes) {
    const std::vector<Divergence> timing = {at_seconds(DivergenceKind::timing, 1.0, 0.001, 20)};
    // Within 20 ms + 60 ms of the note on either side.
    EXPECT_TRUE(shadowed_by_timing(at_seconds(DivergenceKind::level, 0.95, 0.1), timing));
    EXPECT_FALSE(shadowed_by_timing(at_seconds(DivergenceKind::level, 0.9, 0.1), timing));
    EXPECT_FALSE(shadowed_by_timing(at_seconds(DivergenceKind::level, 0.95, 0.2), timing));
    EXPECT_FALSE(shadowed_by_timing(at_seconds(DivergenceKind::level, 0.95, 0.1), {}));
}

TEST(JudgeGain, TheMedianDifferenceWhereBothSoundClearly) {
    std::vector<ChannelMeasure> tracker = {steady_channel(-20), steady_channel(-30)};
    std::vector<ChannelMeasure> module = {steady_channel(-26), steady_channel(-36)};
    EXPECT_NEAR(overall_gain(tracker, module), -6, 1e-6);
    // A channel the module leaves silent does not move it.
    tracker.push_back(steady_channel(-20));
    module.push_back(steady_channel(-200));
    EXPECT_NEAR(overall_gain(tracker, module), -6, 1e-6);
    EXPECT_EQ(overall_gain({}, {}), 0);
}

// Places every hop at order 0, row hop / 10, at tempo 125.
class RowsOfTenHops : public DivergencePlaces {
public:
    Divergence at(DivergenceKind kind, int channel, size_t from, size_t to) const override {
        Divergence d;
        d.kind = kind;
        d.channel = channel;
        d.order = 0;
        d.row = int(from / 10);
        d.start_seconds = grid.seconds_of_hops(double(from));
        d.seconds = grid.seconds_of_hops(double(to - from + 1));
        d.rows = rows_between(from, to);
        return d;
    }
    int rows_between(size_t from, size_t to) const override { return int(to / 10 - from / 10) + 1; }
    double tick_ms(size_t) const override { return 20; }
    MeasureGrid grid{44100};
};

// Starts found apart where the two levels agree hop for hop (a bass's crest taken for a start in
// one render) are not heard; a start whose level rises later is, at any overall gain.
TEST(JudgeTiming, AStartIsLateOnlyWhereTheLevelsSaySo) {
    struct Case {
        const char* name;
        double gain_db;
        size_t quiet_to;  // the module is 40 dB down from hop 150 to this one (none: 150)
        bool heard;
    };
    const Case cases[] = {
        {"levels alike", 0, 150, false},
        {"levels alike at a gain of 2.5 dB", 2.5, 150, false},
        {"the module rises 55 ms later", 0, 211, true},
        {"the module rises 10 ms later, at a gain", 2.5, 202, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelMeasure tracker = steady_channel(-20),
                       module = steady_channel(float(-20 + c.gain_db));
        for (size_t h = 150; h < 200; ++h) tracker.level_db[h] = -60;
        for (size_t h = 150; h < c.quiet_to; ++h) module.level_db[h] = float(-60 + c.gain_db);
        if (c.quiet_to == 150) {
            for (size_t h = 150; h < 200; ++h) module.level_db[h] = float(-60 + c.gain_db);
        }
        const double ms = c.quiet_to > 200 ? double(c.quiet_to - 200) * 4.99 : 55;
        tracker.onsets = {1.0};
        module.onsets = {1.0 + ms / 1000};
        EXPECT_EQ(start_heard(tracker, module, c.gain_db, 1.0, ms, settings_of(hops)), c.heard);
        size_t timing = 0;
        for (const Divergence& d :
             judge_channel(0, tracker, module, c.gain_db, settings_of(hops), RowsOfTenHops())) {
            timing += d.kind == DivergenceKind::timing ? 1 : 0;
        }
        EXPECT_EQ(timing, c.heard ? 1u : 0u);
    }
}

// A buzzing low note: its crests rise about as much as a note starts, so one render finds a
// start where the other, a hair short, finds none and its next crest a cycle later. Where either
// render's level rises at the other's start, both start together: no late note, and the level
// difference around it (the module 3 dB softer) is heard as such.
TEST(JudgeTiming, AStartTheOtherRenderRisesAtIsNotLate) {
    struct Case {
        const char* name;
        std::vector<double> tracker_rises, module_rises;
        bool late;
    };
    const Case cases[] = {
        {"no rise near the other's start", {0.5, 1.055 - 0.02}, {0.5, 1.055}, true},
        {"the module rises at the tracker's start", {}, {0.998, 1.055}, false},
        {"the tracker rises at the module's start", {1.0, 1.058}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelMeasure tracker = steady_channel(-20), module = steady_channel(-20);
        for (size_t h = 195; h < 220; ++h) module.level_db[h] = -23;  // 0.97 s to 1.1 s
        tracker.onsets = {1.0};
        module.onsets = {1.055};
        tracker.rises = c.tracker_rises;
        module.rises = c.module_rises;
        size_t timing = 0, level = 0;
        for (const Divergence& d :
             judge_channel(0, tracker, module, 0, settings_of(hops), RowsOfTenHops())) {
            timing += d.kind == DivergenceKind::timing ? 1 : 0;
            level += d.kind == DivergenceKind::level ? 1 : 0;
        }
        EXPECT_EQ(timing, c.late ? 1u : 0u);
        EXPECT_EQ(level, c.late ? 0u : 1u);
    }
}

// A step of 6 dB is a rise but no note start; a start from silence is both.
TEST(JudgeTiming, ARiseIsHalfTheJumpOfAStart) {
    const MeasureGrid grid(44100);
    std::vector<float> stereo(2 * 44100);
    for (size_t f = 0; f < stereo.size() / 2; ++f) {
        const double amplitude = f < 11025 ? 0 : f < 33075 ? 0.1 : 0.2;  // 0.25 s, 0.75 s
        const float v = float(amplitude * std::sin(2 * std::numbers::pi * 220 * double(f) / 44100));
        stereo[2 * f] = stereo[2 * f + 1] = v;
    }
    const ChannelMeasure m = measure_channel(stereo, grid);
    ASSERT_EQ(m.onsets.size(), 1u);
    EXPECT_NEAR(m.onsets[0], 0.25, 0.004);
    ASSERT_EQ(m.rises.size(), 2u);
    EXPECT_NEAR(m.rises[0], 0.25, 0.004);
    EXPECT_NEAR(m.rises[1], 0.75, 0.004);
}

TEST(JudgeChannel, EachKindAtItsPlace) {
    ChannelMeasure tracker = steady_channel(-20, 0, {{440, -20}});
    ChannelMeasure module = steady_channel(-20, 0, {{440, -20}});
    for (size_t h = 100; h < 150; ++h) module.level_db[h] = -26;             // softer
    for (size_t w = 30; w < 40; ++w) module.peaks[w] = {{452, -20}};         // 47 cents up
    for (size_t w = 10; w < 14; ++w) module.peaks[w].push_back({660, -21});  // a note only it has
    // A note after a rest that starts 20 ms later in the module: its level rises later too.
    for (size_t h = 340; h < 361; ++h) tracker.level_db[h] = -40;
    for (size_t h = 340; h < 365; ++h) module.level_db[h] = -40;
    tracker.onsets = {1.8};
    module.onsets = {1.82};
    const std::vector<Divergence> found =
        judge_channel(2, tracker, module, 0, settings_of(hops), RowsOfTenHops());
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].kind, DivergenceKind::level);
    EXPECT_EQ(found[0].row, 10);
    EXPECT_EQ(found[0].rows, 5);
    EXPECT_NEAR(found[0].amount, -6, 1e-6);
    EXPECT_EQ(found[1].kind, DivergenceKind::timing);
    EXPECT_NEAR(found[1].ticks, 1, 1e-6);
    EXPECT_EQ(found[2].kind, DivergenceKind::pitch);
    EXPECT_EQ(found[2].row, 24);
    EXPECT_NEAR(found[2].amount, cents(452, 440), 0.01);
    EXPECT_EQ(found[3].kind, DivergenceKind::notes);
    EXPECT_TRUE(found[3].only_module);
    EXPECT_EQ(found[3].row, 8);
    for (const Divergence& d : found) EXPECT_EQ(d.channel, 2);
}

// Two renders that part at the start of a row, measured as the comparison measures them: each
// difference is named on that row, whatever window found it (a level window is centred on its
// hop, so it hears a missing note up to 20 ms before the note starts).
TEST(JudgeChannel, ADifferenceStartingOnARowIsNamedOnThatRow) {
    struct Side {
        double hz = 0, second_hz = 0;  // what sounds throughout: a tone, and a second note
        double left = 0.3, right = 0.3;
    };
    struct Case {
        const char* name;
        DivergenceKind kind;
        Side tracker_before, tracker_after, module_before, module_after;
        double module_delay_ms = 0;  // the module's change comes this much later
    };
    const Side silence{0, 0, 0, 0}, tone{220}, chord{220, 330}, softer{220, 0, 0.15, 0.15},
        left{220, 0, 0.3, 0.05};
    const Case cases[] = {
        {"a note missing", DivergenceKind::missing, silence, tone, silence, silence},
        {"a note extra", DivergenceKind::extra, silence, silence, silence, tone},
        {"a chord note the module adds", DivergenceKind::notes, tone, tone, tone, chord},
        {"6 dB softer", DivergenceKind::level, tone, tone, tone, softer},
        {"panned left", DivergenceKind::pan, tone, tone, tone, left},
        {"a note 20 ms late", DivergenceKind::timing, silence, tone, silence, tone, 20},
    };
    const MeasureGrid grid(44100);
    const size_t row_start = 210 * grid.hop;  // row 21 of RowsOfTenHops
    const auto render = [&](const Side& before, const Side& after, size_t change) {
        std::vector<float> stereo(2 * hops * grid.hop);
        for (size_t f = 0; f < stereo.size() / 2; ++f) {
            const Side& s = f < change ? before : after;
            const double t = double(f) / grid.rate;
            double v = 0;
            for (double hz : {s.hz, s.second_hz})
                v += hz > 0 ? std::sin(2 * std::numbers::pi * hz * t) : 0;
            stereo[2 * f] = float(s.left * v);
            stereo[2 * f + 1] = float(s.right * v);
        }
        return measure_channel(stereo, grid);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChannelMeasure tracker = render(c.tracker_before, c.tracker_after, row_start);
        const ChannelMeasure module =
            render(c.module_before, c.module_after,
                   row_start + size_t(c.module_delay_ms / 1000 * grid.rate));
        int first_row = -1;
        for (const Divergence& d :
             judge_channel(0, tracker, module, 0, settings_of(hops), RowsOfTenHops())) {
            if (d.kind == c.kind && first_row < 0) first_row = d.row;
        }
        EXPECT_EQ(first_row, 21);
    }
}

// The renderer's choices, as the comparison finds them in a cell.
struct ChoiceCase {
    const char* name;
    uint8_t effect, parameter;
    bool note_and_instrument;
    int speed;
    play::OpenChoice choice;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class RendererChoices : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(RendererChoices, AreFoundInTheCellThatMeetsThem) {
    const ChoiceCase& c = GetParam();
    QrnModule module;
    module.instruments.resize(1);
    module.instruments[0].length = 0x300;
    QrnEntry e;
    e.has_effect = true;
    e.effect = c.effect;
    e.parameter = c.parameter;
    e.has_note = e.has_instrument = c.note_and_instrument;
    e.instrument = c.note_and_instrument ? 1 : 0;
    EXPECT_EQ(play::open_choice_of(e, module, c.speed), c.choice);
    EXPECT_EQ(std::string(play::open_choice_words(c.choice)).empty(),
              c.choice == play::OpenChoice::none);
}

using play::OpenChoice;
const ChoiceCase choice_cases[] = {
    {"pan_0x80", effect_code::set_panning, 0x80, false, 6, OpenChoice::none},
    {"pan_surround", effect_code::set_panning, 0xA4, false, 6, OpenChoice::surround_pan},
    {"slide_both_digits", effect_code::volume_slide, 0x32, false, 6, OpenChoice::slide_both_digits},
    {"fine_slide", effect_code::volume_slide, 0x3F, false, 6, OpenChoice::none},
    {"slide_in_vibrato", effect_code::vibrato_volume_slide, 0x21, false, 6,
     OpenChoice::slide_both_digits},
    {"delay_0", effect_code::extended, 0xD0, false, 6, OpenChoice::delay_never_plays},
    {"delay_within_the_row", effect_code::extended, 0xD5, false, 6, OpenChoice::none},
    {"delay_past_the_row", effect_code::extended, 0xD6, false, 6, OpenChoice::delay_never_plays},
    {"cut_0", effect_code::extended, 0xC0, false, 6, OpenChoice::cut_at_tick_zero},
    {"cut_1", effect_code::extended, 0xC1, false, 6, OpenChoice::none},
    {"offset_inside", effect_code::sample_offset, 0x02, true, 6, OpenChoice::none},
    {"offset_at_the_end", effect_code::sample_offset, 0x03, true, 6, OpenChoice::offset_past_end},
    {"offset_without_a_note", effect_code::sample_offset, 0x03, false, 6, OpenChoice::none},
};

INSTANTIATE_TEST_SUITE_P(Cases, RendererChoices, ::testing::ValuesIn(choice_cases),
                         [](const ::testing::TestParamInfo<ChoiceCase>& c) {
                             return std::string(c.param.name);
                         });

// A tone portamento naming another instrument than the sample playing goes on with that
// sample in the renderer (ScreamTracker 3 on the Gravis card; the Sound Blaster changes it).
// Whether a cell meets that depends on the cells before it on its channel.
TEST(RendererChoices, APortamentoKeepingTheSampleDependsOnTheCellsBefore) {
    QrnModule module;
    module.instruments.resize(3);
    for (QrnInstrument& i : module.instruments) {
        i.length = 1000;
        i.rate_word = 2048;
    }
    module.instruments[2].length = 0;  // an empty slot: its note stops the sample, keeps it set
    const auto cell = [](uint8_t channel, int instrument, bool note, uint8_t effect) {
        QrnEntry e;
        e.channel = channel;
        e.has_instrument = instrument != 0;
        e.instrument = uint8_t(instrument);
        e.has_note = note;
        e.note = 60;
        e.has_effect = effect != 0;
        e.effect = effect;
        return e;
    };
    const uint8_t porta = effect_code::tone_portamento;
    const uint8_t porta_slide = effect_code::tone_portamento_volume_slide;
    struct Step {
        QrnEntry cell;
        bool kept;
    };
    const Step steps[] = {
        {cell(0, 2, true, porta), false},       // nothing plays yet: the note starts
        {cell(0, 1, true, 0), false},           // instrument 1 plays
        {cell(0, 2, true, porta), true},        // 1 goes on under instrument 2's note
        {cell(0, 0, true, porta_slide), true},  // 2 is still the one named
        {cell(1, 2, true, porta), false},       // another channel, nothing playing
        {cell(0, 1, true, porta), false},       // the named one is the playing one again
        {cell(0, 2, false, porta), false},      // no note: no portamento to one
        {cell(0, 3, true, 0), false},           // an empty slot's note leaves 1 set
        {cell(0, 2, true, porta), true},
        {cell(0, 2, true, 0), false},  // a note of 2 starts 2
        {cell(0, 0, true, porta), false},
    };
    play::PlayingSamples samples;
    size_t k = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(::testing::Message() << "step " << k++);
        EXPECT_EQ(samples.step(s.cell, module),
                  s.kept ? play::OpenChoice::porta_keeps_sample : play::OpenChoice::none);
    }
}

// The comparison labels a difference on such a cell, and on the row after it, as the
// renderer's choice; on a portamento that keeps the instrument it names, not.
TEST(RendererChoices, APortamentoKeepingTheSampleIsFoundWhereTheSongPlaysIt) {
    testing::S3mBuilder b;
    b.channel_settings = testing::S3mBuilder::default_channels(1);
    b.instruments = {testing::looped_tone("one"), testing::looped_tone("two", 16726)};
    testing::S3mPattern p;
    p.note(0, 0, testing::s3m_note(4, 0), 1);
    p.note(8, 0, testing::s3m_note(4, 7), 1).command(8, 0, testing::cmd('G'), 0x20);
    p.note(16, 0, testing::s3m_note(4, 0), 2).command(16, 0, testing::cmd('G'), 0x20);
    b.add_pattern(p);
    b.orders = {0, 255};
    const std::vector<uint8_t> s3m = b.build();
    std::vector<uint8_t> qrn;
    ASSERT_EQ(convert_bytes(s3m, qrn).exit_code, 0);
    const QrnModule module = read_quarnel(qrn);
    const MeasureGrid grid(44100);
    std::vector<TrackerPosition> positions;  // ten hops a row
    for (int h = 0; h < 640; ++h) positions.push_back({0, h / 10, 6, 125});
    const SongPlaces places(grid, module, s3m, positions);
    struct Case {
        int row;
        bool choice;
    };
    for (const Case& c :
         {Case{8, false}, Case{9, false}, Case{16, true}, Case{17, true}, Case{18, false}}) {
        SCOPED_TRACE(::testing::Message() << "row " << c.row);
        const size_t hop = size_t(c.row) * 10;
        const Divergence d = places.at(DivergenceKind::level, 0, hop, hop + 5);
        EXPECT_EQ(d.row, c.row);
        EXPECT_EQ(d.renderer_choice, c.choice);
        if (c.choice) {
            EXPECT_EQ(d.choice, play::open_choice_words(OpenChoice::porta_keeps_sample));
        }
    }
}

// A reference player that plays the song's module through the renderer, with one channel
// silent where asked: the engine run whole, without libopenmpt.
class RendererAsReference : public ReferencePlayer {
public:
    RendererAsReference(std::vector<uint8_t> qrn, int silent)
        : qrn_(std::move(qrn)), silent_(silent) {}
    std::string name() const override { return "the renderer"; }
    bool inspect(std::span<const uint8_t>, ReferenceSongInfo& info, std::string&) const override {
        info.channels = read_quarnel(qrn_).channel_count;
        info.tracker = "the renderer";
        return true;
    }
    bool render_mix(std::span<const uint8_t>, uint32_t rate, size_t limit, size_t step,
                    ReferenceRender& out, std::string&) const override {
        render(-1, rate, limit, step, out);
        return true;
    }
    bool render_channel(std::span<const uint8_t>, int channel, uint32_t rate, size_t limit,
                        size_t step, ReferenceRender& out, std::string&) const override {
        render(channel, rate, limit, step, out);
        if (channel == silent_) out.frames.assign(out.frames.size(), 0.0f);
        return true;
    }

private:
    void render(int solo, uint32_t rate, size_t limit, size_t step, ReferenceRender& out) const {
        const QrnModule module = read_quarnel(qrn_);
        Renderer renderer(module, RenderSettings{rate, false});
        if (solo >= 0) renderer.controls().channels.toggle_solo(solo);
        std::vector<int16_t> block(2 * step);
        while (out.frames.size() / 2 < limit) {
            const size_t want = std::min(step, limit - out.frames.size() / 2);
            const size_t got = renderer.render(block.data(), want);
            for (size_t k = 0; k < 2 * got; ++k) out.frames.push_back(float(block[k]) / 32768.0f);
            out.positions.push_back({0, int(out.frames.size() / 2 / (rate / 8)), 6, 125});
            if (got < want) break;
        }
    }
    std::vector<uint8_t> qrn_;
    int silent_;
};

TEST(CompareEngine, RunsThroughAnyReferencePlayer) {
    testing::S3mBuilder b;
    b.channel_settings = testing::S3mBuilder::default_channels(2);
    b.instruments = {testing::looped_tone()};
    testing::S3mPattern p;
    for (int r = 0; r < 64; r += 8) {
        p.note(r, 0, testing::s3m_note(4, r / 8), 1).note(r, 1, testing::s3m_note(3, 0), 1);
    }
    b.add_pattern(p);
    b.orders = {0, 255};
    const std::vector<uint8_t> s3m = b.build();
    std::vector<uint8_t> qrn;
    ASSERT_EQ(convert_bytes(s3m, qrn).exit_code, 0);
    CompareOptions options;
    options.seconds = 4;

    const CompareResult alike =
        compare_song_with_module(s3m, qrn, options, RendererAsReference(qrn, -1));
    EXPECT_EQ(alike.outcome, CompareOutcome::same);
    EXPECT_EQ(alike.library, "the renderer");
    EXPECT_EQ(alike.channels, int(read_quarnel(qrn).channel_count));
    EXPECT_NEAR(alike.seconds, 4, 0.01);
    EXPECT_NEAR(alike.gain_db, 0, 0.01);

    // The reference leaves channel 2 silent: the module plays what it lacks, there alone, from
    // the start, at the place the reference's positions give.
    const CompareResult lacking =
        compare_song_with_module(s3m, qrn, options, RendererAsReference(qrn, 1));
    ASSERT_EQ(lacking.outcome, CompareOutcome::diverges);
    ASSERT_FALSE(lacking.divergences.empty());
    for (const Divergence& d : lacking.divergences) {
        EXPECT_EQ(d.channel, 1);
        EXPECT_EQ(d.kind, DivergenceKind::extra);
    }
    EXPECT_EQ(lacking.divergences[0].order, 0);
    EXPECT_EQ(lacking.divergences[0].row, 0);
    EXPECT_LT(lacking.divergences[0].start_seconds, 0.05);
}

// The page's way of running `qrnplay --compare`: the host's reference player (there,
// libopenmpt's browser build) on one thread, the progress told to a function. The player given
// is the one heard, --with too, and the progress rises to the end.
TEST(CompareCommand, RunsThroughTheHostsPlayer) {
    testing::S3mBuilder b;
    b.channel_settings = testing::S3mBuilder::default_channels(2);
    b.instruments = {testing::looped_tone()};
    testing::S3mPattern p;
    for (int r = 0; r < 64; r += 8) {
        p.note(r, 0, testing::s3m_note(4, r / 8), 1).note(r, 1, testing::s3m_note(3, 0), 1);
    }
    b.add_pattern(p);
    b.orders = {0, 255};
    const std::vector<uint8_t> s3m = b.build();
    std::vector<uint8_t> qrn;
    ASSERT_EQ(convert_bytes(s3m, qrn).exit_code, 0);
    testing::TempDir dir;
    testing::write_file(dir.path("song.s3m"), s3m);
    testing::write_file(dir.path("song.qrn"), qrn);

    for (const char* with : {"", "song.qrn"}) {
        SCOPED_TRACE(std::string("--with ") + with);
        const RendererAsReference tracker(qrn, 1);
        std::vector<double> shares;
        CompareHost host;
        host.tracker = &tracker;
        host.threads = 1;
        host.progress = [&shares](double share) { shares.push_back(share); };
        CompareRequest request;
        request.path = dir.path("song.s3m");
        request.with = *with == 0 ? "" : dir.path(with);
        request.seconds = 4;
        request.json = true;
        const QrnplayRun run = run_compare(request, host);
        ASSERT_EQ(run.exit_code, compare_exit::diverges) << run.err;
        const nlohmann::json report = nlohmann::json::parse(run.out);
        EXPECT_EQ(report["library"], "the renderer");
        EXPECT_EQ(report["rules"], "the renderer");
        ASSERT_FALSE(report["differences"].empty());
        for (const nlohmann::json& d : report["differences"]) {
            EXPECT_EQ(d["kind"], "extra");
            EXPECT_EQ(d["channel"], 2);
        }
        ASSERT_GT(shares.size(), 10u);
        EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
        EXPECT_EQ(shares.back(), 1.0);
    }
}

}  // namespace
}  // namespace s3m2qrn
