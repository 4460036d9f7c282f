// What explains a difference the comparison hears: the one rule joining a difference to the
// losses report's items, on made-up differences and report items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compare/explain.h"
#include "compare/reference_song.h"
#include "testkit/s3m_builder.h"

namespace s3m2qrn {
namespace {

using K = DivergenceKind;

LossPlace cell(int pattern, int row, int channel) {
    LossPlace p;
    p.pattern = pattern;
    p.row = row;
    p.channel = channel;
    return p;
}

LossPlace instrument(int number) {
    LossPlace p;
    p.instrument = number;
    return p;
}

LossPlace channel(int number) {
    LossPlace p;
    p.channel = number;
    return p;
}

LossGroup group(LossKind kind, std::vector<LossPlace> places,
                Audibility audibility = Audibility::changes) {
    LossGroup g{kind, "", audibility, "title", "", "hint", places.size(), std::move(places)};
    return g;
}

Divergence heard(K kind, int pattern, int row, int ch, int rows = 1) {
    Divergence d;
    d.kind = kind;
    d.order = 0;
    d.pattern = pattern;
    d.row = row;
    d.channel = ch;
    d.rows = rows;
    return d;
}

// A note `cents` off the tracker's pitch (a tracker tuning in equal steps).
LossPlace tuned_cell(int pattern, int row, int channel, double cents) {
    LossPlace p = cell(pattern, row, channel);
    p.cents = cents;
    return p;
}

// A note start `ms` off (below 0: early in the module), `seconds` into the song.
Divergence start_off(int pattern, int row, int ch, double seconds, double ms) {
    Divergence d = heard(K::timing, pattern, row, ch);
    d.start_seconds = seconds;
    d.amount = ms;
    return d;
}

struct ExplainCase {
    const char* name;
    LossGroup item;
    Divergence heard;
    ExplainedBy by;
    const char* place = "";  // where the explaining item is, when the report explains it
};

void PrintTo(const ExplainCase& c, std::ostream* os) { *os << c.name; }

const ExplainCase cases[] = {
    {"cell_item_at_the_difference", group(LossKind::memory_shared, {cell(0, 2, 0)}),
     heard(K::pitch, 0, 2, 0), ExplainedBy::report, "pattern 0 row 2 channel 1"},
    {"cell_item_on_another_channel", group(LossKind::memory_shared, {cell(0, 2, 0)}),
     heard(K::pitch, 0, 2, 1), ExplainedBy::nothing},
    {"cell_item_in_another_pattern", group(LossKind::memory_shared, {cell(1, 2, 0)}),
     heard(K::pitch, 0, 2, 0), ExplainedBy::nothing},
    {"cell_item_after_the_difference_ends", group(LossKind::memory_shared, {cell(0, 5, 0)}),
     heard(K::pitch, 0, 2, 0, 3), ExplainedBy::nothing},
    {"cell_item_inside_the_difference", group(LossKind::memory_shared, {cell(0, 4, 0)}),
     heard(K::pitch, 0, 2, 0, 3), ExplainedBy::report, "pattern 0 row 4 channel 1"},
    {"cell_item_rows_before_carries_down", group(LossKind::command_dropped, {cell(0, 2, 3)}),
     heard(K::level, 0, 30, 3), ExplainedBy::report, "pattern 0 row 2 channel 4"},
    {"shared_memory_never_pans", group(LossKind::memory_shared, {cell(0, 2, 0)}),
     heard(K::pan, 0, 2, 0), ExplainedBy::nothing},
    {"rounded_fine_slide_changes_pitch_not_level",
     group(LossKind::extra_fine_rounded, {cell(0, 0, 0)}), heard(K::level, 0, 0, 0),
     ExplainedBy::nothing},
    {"the_second_place_of_a_group",
     group(LossKind::q_volume_dropped, {cell(0, 1, 1), cell(0, 8, 2)}), heard(K::level, 0, 9, 2),
     ExplainedBy::report, "pattern 0 row 8 channel 3"},
    {"instrument_item_on_a_channel_that_plays_it", group(LossKind::volume_clamped, {instrument(2)}),
     heard(K::level, 3, 10, 1), ExplainedBy::report, "instrument 2"},
    {"instrument_item_on_a_channel_that_does_not", group(LossKind::volume_clamped, {instrument(2)}),
     heard(K::level, 3, 10, 0), ExplainedBy::nothing},
    {"instrument_volume_does_not_change_pitch", group(LossKind::volume_clamped, {instrument(2)}),
     heard(K::pitch, 3, 10, 1), ExplainedBy::nothing},
    {"instrument_rate_changes_pitch", group(LossKind::pitch_changed, {instrument(1)}),
     heard(K::pitch, 3, 10, 0), ExplainedBy::report, "instrument 1"},
    {"instrument_rate_moves_the_pulses_of_a_low_wave",
     group(LossKind::pitch_changed, {instrument(1)}), heard(K::timing, 3, 10, 0),
     ExplainedBy::report, "instrument 1"},
    {"instrument_rate_changes_no_pan", group(LossKind::pitch_changed, {instrument(1)}),
     heard(K::pan, 3, 10, 0), ExplainedBy::nothing},
    {"a_note_that_rounds_apart_starts_in_time",
     group(LossKind::note_pitch_changed, {cell(3, 8, 0)}), heard(K::timing, 3, 10, 0),
     ExplainedBy::nothing},
    {"a_note_tuned_in_equal_steps_sounds_on_into_its_pattern",
     group(LossKind::equal_step_pitch, {cell(3, 0, 0)}, Audibility::may_change),
     heard(K::pitch, 3, 40, 0), ExplainedBy::report, "pattern 3 row 0 channel 1"},
    {"a_note_tuned_in_equal_steps_reads_as_other_notes_of_a_chord",
     group(LossKind::equal_step_pitch, {cell(3, 0, 0)}, Audibility::may_change),
     heard(K::notes, 3, 40, 0), ExplainedBy::report, "pattern 3 row 0 channel 1"},
    {"a_note_tuned_in_equal_steps_is_as_loud",
     group(LossKind::equal_step_pitch, {cell(3, 0, 0)}, Audibility::may_change),
     heard(K::level, 3, 40, 0), ExplainedBy::nothing},
    {"a_drifting_held_note_brings_its_samples_rhythm_early",
     group(LossKind::held_note_drift, {cell(18, 0, 1)}, Audibility::may_change),
     heard(K::timing, 18, 49, 1, 4), ExplainedBy::report, "pattern 18 row 0 channel 2"},
    {"a_drifting_held_note_holds_another_stretch_of_its_sweep",
     group(LossKind::held_note_drift, {cell(18, 0, 1)}, Audibility::may_change),
     heard(K::pitch, 18, 52, 1), ExplainedBy::report, "pattern 18 row 0 channel 2"},
    {"a_drifting_held_note_is_as_loud",
     group(LossKind::held_note_drift, {cell(18, 0, 1)}, Audibility::may_change),
     heard(K::level, 18, 52, 1), ExplainedBy::nothing},
    // bb3's ocean waves, 3.6 cents lower in the tracker: their swells 22 ms early in the
    // module 11 s in, which 0.21% a second reaches after 10.6 s.
    {"a_long_note_tuned_in_equal_steps_drifts_its_swells",
     group(LossKind::equal_step_pitch, {tuned_cell(3, 0, 0, -3.6)}, Audibility::may_change),
     start_off(3, 40, 0, 11.0, -22), ExplainedBy::report, "pattern 3 row 0 channel 1"},
    {"a_few_cents_drift_too_little_that_soon",
     group(LossKind::equal_step_pitch, {tuned_cell(3, 0, 0, -3.6)}, Audibility::may_change),
     start_off(3, 40, 0, 9.0, -22), ExplainedBy::nothing},
    {"a_note_lower_in_the_tracker_drifts_early_in_the_module",
     group(LossKind::equal_step_pitch, {tuned_cell(3, 0, 0, -3.6)}, Audibility::may_change),
     start_off(3, 40, 0, 11.0, 22), ExplainedBy::nothing},
    {"a_drift_reaches_only_the_notes_channel",
     group(LossKind::equal_step_pitch, {tuned_cell(3, 0, 0, -3.6)}, Audibility::may_change),
     start_off(3, 40, 1, 11.0, -22), ExplainedBy::nothing},
    {"a_cut_top_note_is_extra_in_the_module",
     group(LossKind::lowest_period_cut, {cell(36, 56, 3)}, Audibility::may_change),
     heard(K::extra, 36, 56, 3, 3), ExplainedBy::report, "pattern 36 row 56 channel 4"},
    {"a_cut_top_note_leaves_its_channel_silent_on",
     group(LossKind::lowest_period_cut, {cell(36, 56, 3)}, Audibility::may_change),
     heard(K::missing, 36, 60, 3), ExplainedBy::report, "pattern 36 row 56 channel 4"},
    {"a_cut_top_note_is_a_note_beside_the_end_of_the_last",
     group(LossKind::lowest_period_cut, {cell(4, 63, 5)}, Audibility::may_change),
     heard(K::notes, 4, 63, 5, 2), ExplainedBy::report, "pattern 4 row 63 channel 6"},
    {"a_cut_top_note_changes_no_pitch",
     group(LossKind::lowest_period_cut, {cell(36, 56, 3)}, Audibility::may_change),
     heard(K::pitch, 36, 56, 3), ExplainedBy::nothing},
    {"a_slide_in_hertz_plays_another_pitch_on",
     group(LossKind::slide_in_hertz, {cell(12, 40, 2)}, Audibility::may_change),
     heard(K::pitch, 12, 44, 2), ExplainedBy::report, "pattern 12 row 40 channel 3"},
    {"a_slide_in_hertz_on_a_slow_noise_plays_other_levels",
     group(LossKind::slide_in_hertz, {cell(12, 40, 2)}, Audibility::may_change),
     heard(K::level, 12, 48, 2), ExplainedBy::report, "pattern 12 row 40 channel 3"},
    {"a_slide_in_hertz_pans_nothing",
     group(LossKind::slide_in_hertz, {cell(12, 40, 2)}, Audibility::may_change),
     heard(K::pan, 12, 44, 2), ExplainedBy::nothing},
    {"a_slide_in_hertz_before_it_drifts",
     group(LossKind::slide_in_hertz, {cell(12, 40, 2)}, Audibility::may_change),
     heard(K::pitch, 12, 30, 2), ExplainedBy::nothing},
    {"a_slide_in_hertz_on_another_channel",
     group(LossKind::slide_in_hertz, {cell(12, 40, 2)}, Audibility::may_change),
     heard(K::timing, 12, 44, 3), ExplainedBy::nothing},
    {"a_cut_top_note_on_another_channel",
     group(LossKind::lowest_period_cut, {cell(36, 56, 3)}, Audibility::may_change),
     heard(K::extra, 36, 56, 4), ExplainedBy::nothing},
    {"a_ramped_restored_volume_starts_a_note_late",
     group(LossKind::restored_volume_ramped, {cell(4, 2, 3)}, Audibility::may_change),
     heard(K::timing, 4, 4, 3, 30), ExplainedBy::report, "pattern 4 row 2 channel 4"},
    {"a_ramped_restored_volume_changes_no_pitch",
     group(LossKind::restored_volume_ramped, {cell(4, 2, 3)}, Audibility::may_change),
     heard(K::pitch, 4, 4, 3), ExplainedBy::nothing},
    {"mono_song_pans_every_channel", group(LossKind::mono_song, {LossPlace{}}),
     heard(K::pan, 5, 0, 7), ExplainedBy::report, "the song"},
    {"mono_song_changes_no_pitch", group(LossKind::mono_song, {LossPlace{}}),
     heard(K::pitch, 5, 0, 7), ExplainedBy::nothing},
    {"song_item_without_places", group(LossKind::global_volume_ignored, {}),
     heard(K::level, 1, 0, 2), ExplainedBy::report, "the song"},
    {"channel_item_on_its_channel", group(LossKind::channel_setting_ignored, {channel(3)}),
     heard(K::extra, 0, 0, 3), ExplainedBy::report, "channel 4"},
    {"channel_item_on_another_channel", group(LossKind::channel_setting_ignored, {channel(3)}),
     heard(K::extra, 0, 0, 2), ExplainedBy::nothing},
    {"a_16bit_reduction_reshapes_the_spectrum",
     group(LossKind::sample_16bit, {instrument(1)}, Audibility::may_change),
     heard(K::notes, 3, 4, 0), ExplainedBy::report, "instrument 1"},
    {"a_16bit_reduction_changes_no_pitch",
     group(LossKind::sample_16bit, {instrument(1)}, Audibility::may_change),
     heard(K::pitch, 3, 4, 0), ExplainedBy::nothing},
    {"a_note_naming_a_missing_instrument_is_heard_as_notes",
     group(LossKind::instrument_above_count, {cell(2, 63, 8)}, Audibility::may_change),
     heard(K::notes, 2, 62, 8, 2), ExplainedBy::report, "pattern 2 row 63 channel 9"},
    {"a_missing_instrument_pans_nothing",
     group(LossKind::instrument_above_count, {cell(2, 63, 8)}, Audibility::may_change),
     heard(K::pan, 2, 63, 8), ExplainedBy::nothing},
    {"an_item_that_changes_nothing",
     group(LossKind::memory_recalled, {cell(0, 2, 0)}, Audibility::none), heard(K::pitch, 0, 2, 0),
     ExplainedBy::nothing},
};

class ExplainRule : public ::testing::TestWithParam<ExplainCase> {};

TEST_P(ExplainRule, JoinsADifferenceToTheReport) {
    const ExplainCase& c = GetParam();
    LossReport report;
    report.groups.push_back(c.item);
    ChannelInstruments instruments;
    instruments.named.assign(8, std::vector<bool>(4, false));
    instruments.named[0][1] = true;  // channel 1 plays instrument 1, channel 2 instrument 2
    instruments.named[1][2] = true;
    const Explanation e = explain_divergence(c.heard, report, instruments);
    EXPECT_EQ(e.by, c.by);
    if (c.by == ExplainedBy::report) {
        EXPECT_EQ(e.place, c.place);
        EXPECT_EQ(e.loss, loss_kind_key(c.item.kind));
        EXPECT_EQ(e.hint, "hint");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ExplainRule, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<ExplainCase>& c) {
                             return std::string(c.param.name);
                         });

// The instruments each channel plays, from the song's cells: a cell may name a number past
// every slot (real songs hold 253), which names nothing and is skipped.
TEST(ExplainRule, ChannelInstrumentsSkipNumbersPastTheSlots) {
    testing::S3mBuilder b;
    b.instruments = {testing::S3mInstrument::sample8("s", std::vector<uint8_t>(16, 1))};
    b.add_pattern(testing::S3mPattern()
                      .note(0, 0, testing::s3m_note(4, 0), 1)
                      .note(1, 1, testing::s3m_note(4, 0), 253)
                      .note(2, 2, testing::s3m_note(4, 0), 129));
    const std::vector<uint8_t> song = b.build();
    const ChannelInstruments named = channel_instruments(song, 48);
    EXPECT_TRUE(named.plays(0, 1));
    EXPECT_FALSE(named.plays(1, 253));
    EXPECT_FALSE(named.plays(2, 129));
    EXPECT_FALSE(named.plays(1, 1));
}

// A song saved by Impulse Tracker plays its E-4 in equal steps there, and the comparison by its
// own rules hears the pitch where the note sounds on into the next pattern: the report
// explains it. By --as st3 the tracker plays ScreamTracker 3's periods, as the module does, so
// the same difference there is explained by nothing.
TEST(ExplainRule, EqualStepsExplainByTheSongsOwnRulesOnly) {
    testing::S3mBuilder b;
    b.instruments = {testing::S3mInstrument::sample8("s", std::vector<uint8_t>(4000, 1))};
    b.orders = {0, 1};
    b.add_pattern(testing::S3mPattern().note(0, 0, testing::s3m_note(4, 4), 1));
    b.add_pattern(testing::S3mPattern());
    std::vector<uint8_t> song = b.build();
    song[40] = 0x14;  // tracker-version word 3214: Impulse Tracker 2.14
    song[41] = 0x32;
    for (const bool as_st3 : {false, true}) {
        SCOPED_TRACE(as_st3);
        std::vector<Divergence> differences = {heard(K::pitch, 1, 20, 0)};
        explain_divergences(differences, explained_song(song, as_st3), 48);
        EXPECT_EQ(differences[0].explanation.by,
                  as_st3 ? ExplainedBy::nothing : ExplainedBy::report);
        EXPECT_EQ(differences[0].explanation.loss, as_st3 ? "" : "equal_step_pitch");
    }
}

// A change that stays with the note it acts on (a pitch a fine slide left) reaches the rows
// that note sounds on in the patterns the song plays after, until the channel's next note or a
// cut; a tone portamento bends the same note on. An item of a one-row kind, or a pattern the
// song plays before the item's, is not reached.
TEST(ExplainRule, AnItemOnAHeldNoteReachesThePatternsItSoundsInto) {
    struct HeldCase {
        const char* name;
        std::vector<uint8_t> orders;
        uint8_t second_note;  // on pattern 1 row 5 (0 none)
        uint8_t second_command;
        LossKind kind;
        ExplainedBy by;
    };
    constexpr uint8_t cut = 254;
    const uint8_t g = 'G' - 'A' + 1;
    const HeldCase held_cases[] = {
        {"held_on", {0, 1}, 0, 0, LossKind::extra_fine_rounded, ExplainedBy::report},
        {"a_new_note",
         {0, 1},
         testing::s3m_note(5, 0),
         0,
         LossKind::extra_fine_rounded,
         ExplainedBy::nothing},
        {"a_cut", {0, 1}, cut, 0, LossKind::extra_fine_rounded, ExplainedBy::nothing},
        {"bent_by_tone_portamento",
         {0, 1},
         testing::s3m_note(5, 0),
         g,
         LossKind::extra_fine_rounded,
         ExplainedBy::report},
        {"a_drifting_note_held_on", {0, 1}, 0, 0, LossKind::held_note_drift, ExplainedBy::report},
        {"a_one_row_item", {0, 1}, 0, 0, LossKind::note_passed_through, ExplainedBy::nothing},
        {"played_before_the_item",
         {1, 0},
         0,
         0,
         LossKind::extra_fine_rounded,
         ExplainedBy::nothing},
    };
    for (const HeldCase& c : held_cases) {
        SCOPED_TRACE(c.name);
        testing::S3mBuilder b;
        b.instruments = {testing::S3mInstrument::sample8("s", std::vector<uint8_t>(4000, 1))};
        b.orders = c.orders;
        b.add_pattern(testing::S3mPattern()
                          .note(0, 0, testing::s3m_note(4, 0), 1)
                          .command(0, 0, 'E' - 'A' + 1, 0xE1));
        testing::S3mPattern second;
        if (c.second_note != 0) second.note(5, 0, c.second_note, 1);
        if (c.second_command != 0) second.command(5, 0, c.second_command, 0x10);
        b.add_pattern(second);
        const std::vector<uint8_t> song = b.build();
        LossReport report;
        report.groups.push_back(group(c.kind, {cell(0, 0, 0)}));
        const Explanation e =
            explain_divergence(heard(K::pitch, 1, 10, 0), report, channel_instruments(song, 48));
        EXPECT_EQ(e.by, c.by);
        if (c.by == ExplainedBy::report) {
            EXPECT_EQ(e.place, "pattern 0 row 0 channel 1");
        }
    }
}

// A few cents drift a long sample's swells by as much as the note has sounded: the note's age
// is counted from its start as the song plays it, rows lasting speed x 2.5 / tempo s. At speed
// 6, tempo 125 a row lasts 0.12 s: a start 10 ms early at row 60 (7.2 s) lies within the
// drift of a note from row 0 (15 ms), not of one from row 40 (5 ms); at speed 3 (A03) the
// note from row 40 has sounded 4.8 s by 7.2 s (10 ms).
TEST(ExplainRule, ADriftIsBoundByHowLongTheNoteHasSounded) {
    struct AgeCase {
        const char* name;
        int note_row;   // where the tuned note starts
        uint8_t speed;  // set on row 0 (0: none)
        ExplainedBy by;
    };
    const AgeCase age_cases[] = {
        {"sounded_since_the_start", 0, 0, ExplainedBy::report},
        {"started_too_late", 40, 0, ExplainedBy::nothing},
        {"started_late_at_a_faster_speed", 40, 3, ExplainedBy::report},
    };
    for (const AgeCase& c : age_cases) {
        SCOPED_TRACE(c.name);
        testing::S3mBuilder b;
        b.instruments = {testing::S3mInstrument::sample8("s", std::vector<uint8_t>(4000, 1))};
        b.orders = {0};
        testing::S3mPattern pattern;
        pattern.note(0, 0, testing::s3m_note(4, 4), 1);
        if (c.note_row != 0) pattern.note(c.note_row, 0, testing::s3m_note(4, 4), 1);
        if (c.speed != 0) pattern.command(0, 1, 'A' - 'A' + 1, c.speed);
        b.add_pattern(pattern);
        const std::vector<uint8_t> song = b.build();
        LossReport report;
        report.groups.push_back(group(LossKind::equal_step_pitch,
                                      {tuned_cell(0, c.note_row, 0, -3.6)},
                                      Audibility::may_change));
        const Explanation e = explain_divergence(start_off(0, 60, 0, 7.2, -10), report,
                                                 channel_instruments(song, 48));
        EXPECT_EQ(e.by, c.by);
    }
}

// Of several items, the first that reaches a difference explains it. On a cell whose meaning is
// open to the renderer, the report's item at that very place still comes first (it says what
// the module loses; a surround pan the conversion drops is both), and the choice comes before
// a song-wide item, which would explain any such difference anywhere.
TEST(ExplainRule, ThePlacesItemThenTheRenderersChoiceThenSongWideItems) {
    LossReport report;
    report.groups.push_back(group(LossKind::fast_volume_slides, {cell(0, 0, 0)}));
    report.groups.push_back(group(LossKind::command_dropped, {cell(0, 1, 0)}));
    report.groups.push_back(group(LossKind::pan_changed, {}));
    Divergence d = heard(K::level, 0, 1, 0);
    EXPECT_EQ(explain_divergence(d, report, {}).loss, "fast_volume_slides");
    d.kind = K::timing;  // fast slides change no note's start; the dropped command may
    EXPECT_EQ(explain_divergence(d, report, {}).loss, "command_dropped");
    d.renderer_choice = true;
    EXPECT_EQ(explain_divergence(d, report, {}).loss, "command_dropped");

    Divergence choice = heard(K::pan, 0, 5, 1);
    choice.renderer_choice = true;
    EXPECT_EQ(explain_divergence(choice, report, {}).by, ExplainedBy::renderer_choice);
    Divergence pan = heard(K::pan, 0, 5, 1);
    EXPECT_EQ(explain_divergence(pan, report, {}).loss, "pan_changed");

    std::vector<Divergence> all = {heard(K::level, 0, 1, 0), heard(K::timing, 0, 9, 2), d, choice};
    for (Divergence& one : all) one.explanation = explain_divergence(one, report, {});
    const ExplanationCounts n = count_explanations(all);
    EXPECT_EQ(n.differences, 4u);
    EXPECT_EQ(n.report, 2u);
    EXPECT_EQ(n.renderer_choices, 1u);
    EXPECT_EQ(n.nothing, 1u);
}

}  // namespace
}  // namespace s3m2qrn
