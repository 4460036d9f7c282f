// Live playback's keys and display, in process: what the keys of one read ask of the player
// from a given place, and the screen drawn from a state.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "programs/qrnplay/live_display.h"
#include "programs/qrnplay/live_keys.h"

namespace s3m2qrn {
namespace {

// Three orders playing patterns 2, 0, 1; pattern 0 has 64 rows, 1 has 10, 2 has 32; four
// channels.
QrnModule three_orders() {
    QrnModule m;
    m.channel_count = 4;
    m.orders = {2, 0, 1};
    for (int rows : {64, 10, 32}) {
        QrnPattern p;
        p.rows.resize(size_t(rows));
        m.patterns.push_back(p);
    }
    return m;
}

std::vector<Key> typed(const std::string& text) {
    std::vector<Key> keys;
    for (char c : text) keys.push_back({KeyKind::character, c});
    return keys;
}

const Key left{KeyKind::left}, right{KeyKind::right}, up{KeyKind::up}, down{KeyKind::down},
    tab{KeyKind::tab}, backtab{KeyKind::backtab};

TEST(LiveKeys, SeeksStepFromThePlaceAndFromEachOther) {
    const QrnModule m = three_orders();
    struct Case {
        const char* what;
        std::vector<Key> keys;
        LivePlace at;
        bool paused;
        std::optional<KeyRequest::Seek> seek;
        int sought_pattern;
    };
    const Case cases[] = {
        {"right: the next order's first row", {right}, {0, 2, 5}, false, {{1, 0}}, 0},
        {"right at the last order stays there", {right}, {2, 1, 3}, false, {{2, 0}}, 1},
        {"left at the first order stays there", {left}, {0, 2, 9}, false, {{0, 0}}, 2},
        {"two rights in one read: two orders", {right, right}, {0, 2, 0}, false, {{2, 0}}, 1},
        {"right, left: back where it began", {right, left}, {1, 0, 7}, false, {{1, 0}}, 0},
        {"down while paused: the next row", {down}, {1, 0, 5}, true, {{1, 6}}, 0},
        {"two downs in one read: two rows", {down, down}, {1, 0, 5}, true, {{1, 7}}, 0},
        {"down while playing: nothing", {down}, {1, 0, 5}, false, std::nullopt, 0},
        {"up at row 0 stays there", {up}, {1, 0, 0}, true, {{1, 0}}, 0},
        {"down at the pattern's last row stays", {down}, {2, 1, 9}, true, {{2, 9}}, 1},
        {"right then down: row 1 of the next order's pattern",
         {right, down},
         {0, 2, 20},
         true,
         {{1, 1}},
         0},
        {"down in a 10-row pattern stops at row 9",
         {down, down, down},
         {2, 1, 8},
         true,
         {{2, 9}},
         1},
        {"a character moves nothing", typed("x"), {1, 0, 5}, true, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        KeyState state;
        state.module = &m;
        state.at = c.at;
        state.paused = c.paused;
        const KeyRequest r = request_for_keys(c.keys, state);
        EXPECT_EQ(r.seek, c.seek) << c.what;
        if (c.seek) {
            EXPECT_EQ(r.sought, (LivePlace{c.seek->order, c.sought_pattern, c.seek->row}))
                << c.what;
        }
        EXPECT_FALSE(r.quit) << c.what;
        EXPECT_FALSE(r.controls_changed) << c.what;
    }
}

TEST(LiveKeys, ChannelKeysActOnTheChannelsTheSongHas) {
    const QrnModule m = three_orders();
    struct Case {
        const char* what;
        std::vector<Key> keys;
        int cursor;
        unsigned muted;  // bit per channel, after the keys
        unsigned soloed;
        int cursor_after;
        bool changed;
    };
    const Case cases[] = {
        {"3 mutes channel 3", typed("3"), 0, 0b0100, 0, 0, true},
        {"3 twice unmutes it", typed("33"), 0, 0, 0, 0, true},
        {"9: the song has four channels", typed("9"), 0, 0, 0, 0, false},
        {"0 is channel 10: not in the song", typed("0"), 0, 0, 0, 0, false},
        {"m mutes the channel under the cursor", typed("m"), 1, 0b0010, 0, 1, true},
        {"M as m", typed("M"), 3, 0b1000, 0, 3, true},
        {"s solos the channel under the cursor", typed("s"), 2, 0, 0b0100, 2, true},
        {"tab, then m", {tab, {KeyKind::character, 'm'}}, 1, 0b0100, 0, 2, true},
        {"tab from the last channel goes to the first", {tab}, 3, 0, 0, 0, false},
        {"shift-tab from the first goes to the last", {backtab}, 0, 0, 0, 3, false},
        {"a cursor past the song's channels comes back into it", {}, 7, 0, 0, 3, false},
    };
    for (const Case& c : cases) {
        KeyState state;
        state.module = &m;
        state.cursor = c.cursor;
        const KeyRequest r = request_for_keys(c.keys, state);
        for (int ch = 0; ch < 4; ++ch) {
            EXPECT_EQ(r.controls.channels.muted(ch), bool(c.muted >> ch & 1)) << c.what << ch;
            EXPECT_EQ(r.controls.channels.soloed(ch), bool(c.soloed >> ch & 1)) << c.what << ch;
        }
        EXPECT_EQ(r.cursor, c.cursor_after) << c.what;
        EXPECT_EQ(r.controls_changed, c.changed) << c.what;
        EXPECT_FALSE(r.seek.has_value()) << c.what;
    }
}

TEST(LiveKeys, PauseLoopAndQuit) {
    const QrnModule m = three_orders();
    KeyState state;
    state.module = &m;
    state.controls.loop_song = true;
    state.controls.channels.toggle_mute(1);

    EXPECT_TRUE(request_for_keys(typed(" "), state).toggle_pause);
    EXPECT_FALSE(request_for_keys(typed("  "), state).toggle_pause);
    for (const char* quit : {"q", "Q", "\x03", "lq"}) {
        EXPECT_TRUE(request_for_keys(typed(quit), state).quit) << quit;
    }
    EXPECT_FALSE(request_for_keys(typed("l"), state).quit);

    // The controls given are kept; l toggles looping the pattern.
    const KeyRequest loop = request_for_keys(typed("l"), state);
    EXPECT_TRUE(loop.controls.loop_pattern);
    EXPECT_TRUE(loop.controls.loop_song);
    EXPECT_TRUE(loop.controls.channels.muted(1));
    EXPECT_TRUE(loop.controls_changed);
    state.controls = loop.controls;
    EXPECT_FALSE(request_for_keys(typed("L"), state).controls.loop_pattern);
}

TEST(LiveDisplay, ScreenShowsPlaceCellsMarksAndLevels) {
    QrnModule m = three_orders();
    const char title[] = "tune";
    std::copy(title, title + 4, m.title.begin());
    QrnEntry cell;
    cell.channel = 1;
    cell.has_note = true;
    cell.note = 60;
    cell.has_instrument = true;
    cell.instrument = 3;
    m.patterns[0].rows[5].entries.push_back(cell);

    LiveView v;
    v.name = "tune.qrn";
    v.module = &m;
    v.moment.place = {1, 0, 5};
    v.moment.levels = {1.0f, 0.5f, 1.0f, 0.0f};
    v.controls.channels.toggle_mute(2);
    v.controls.loop_pattern = true;
    v.cursor = 1;
    v.paused = true;
    v.notes = {"a note"};
    const std::vector<std::string> expected = {
        "qrnplay  tune.qrn  \"tune\"",
        "order 1/3  pattern 0  row  5    paused  loop pattern",
        "",
        "  1    ... .. ... ....  ################",
        "> 2    C-4 03 ... ....  ########        ",
        "  3 M  ... .. ... ....                  ",
        "  4    ... .. ... ....                  ",
        "",
        "space pause  left/right order  up/down row (paused)  l loop pattern  q quit",
        "1-9,0 mute channel 1-10  tab/shift-tab cursor  m mute it  s solo it",
        "a note",
    };
    EXPECT_EQ(live_screen(v), expected);

    v.moment.ended = true;
    v.controls.channels = {};
    v.controls.channels.toggle_solo(3);
    const std::vector<std::string> ended = live_screen(v);
    EXPECT_EQ(ended[1], "order 1/3  pattern 0  row  5    ended  loop pattern");
    EXPECT_EQ(ended[3], "  1    ... .. ... ....                  ");  // not the soloed one
    EXPECT_EQ(ended[6], "  4 S  ... .. ... ....                  ");
}

TEST(LiveDisplay, LinesWithoutATerminal) {
    EXPECT_EQ(order_line({3, 7, 12}, 20), "order 3/20: pattern 7\n");
    const std::vector<std::string> expected = {
        "the save does not convert; still playing the last good one:",
        "  s3m2qrn: too many instruments",
        "  s3m2qrn: use -maxinstr 60",
    };
    EXPECT_EQ(failed_save_notes("s3m2qrn: too many instruments\ns3m2qrn: use -maxinstr 60\n"),
              expected);
}

}  // namespace
}  // namespace s3m2qrn
