// Live playback's keys and display, in process: what the keys of one read ask of the player
// from a given place, and the screen drawn from a state at a window's size.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "convert/run.h"
#include "programs/qrnplay/console_keys.h"
#include "programs/qrnplay/live_display.h"
#include "programs/qrnplay/live_keys.h"
#include "programs/qrnplay/live_places.h"
#include "programs/qrnplay/terminal.h"
#include "qrn/cell_text.h"
#include "testkit/s3m_builder.h"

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

#ifdef _WIN32
// The Windows console gives records, not bytes: each key of the help decodes to the key the
// bytes of a terminal give elsewhere, so the same request follows from it. Releases and other
// events are no keys.
TEST(LiveKeys, TheWindowsConsoleGivesTheSameKeysAsATerminal) {
    auto press = [](WORD virtual_key, wchar_t character, DWORD state = 0) {
        INPUT_RECORD r{};
        r.EventType = KEY_EVENT;
        r.Event.KeyEvent.bKeyDown = TRUE;
        r.Event.KeyEvent.wVirtualKeyCode = virtual_key;
        r.Event.KeyEvent.uChar.UnicodeChar = character;
        r.Event.KeyEvent.dwControlKeyState = state;
        return r;
    };
    struct Case {
        INPUT_RECORD record;
        const char* bytes;  // what a terminal sends for it
    };
    const Case cases[] = {
        {press(VK_SPACE, L' '), " "},
        {press(VK_LEFT, 0), "\x1b[D"},
        {press(VK_RIGHT, 0), "\x1b[C"},
        {press(VK_UP, 0), "\x1b[A"},
        {press(VK_DOWN, 0), "\x1b[B"},
        {press(VK_TAB, L'\t'), "\t"},
        {press(VK_TAB, L'\t', SHIFT_PRESSED), "\x1b[Z"},
        {press('1', L'1'), "1"},
        {press('0', L'0'), "0"},
        {press('M', L'm'), "m"},
        {press('S', L's'), "s"},
        {press('L', L'l'), "l"},
        {press('B', L'b'), "b"},
        {press('N', L'n'), "n"},
        {press('N', L'N', SHIFT_PRESSED), "N"},
        {press('Q', L'q'), "q"},
        {press('C', 3, LEFT_CTRL_PRESSED), "\x03"},
    };
    for (const Case& c : cases) {
        KeyDecoder decoder;
        EXPECT_EQ(keys_of_records(&c.record, 1), decoder.decode(c.bytes)) << c.bytes;
    }
    INPUT_RECORD released = press('B', L'b');
    released.Event.KeyEvent.bKeyDown = FALSE;
    INPUT_RECORD resized{};
    resized.EventType = WINDOW_BUFFER_SIZE_EVENT;
    const INPUT_RECORD others[] = {released, resized, press(VK_SHIFT, 0), press('B', L'b')};
    EXPECT_EQ(keys_of_records(others, 4), typed("b"));
}
#endif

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

// b asks for the other side once per odd number of presses, and moves nothing by itself: the
// session plays the other side from where the listener is.
TEST(LiveKeys, BSwitchesTheSideOnly) {
    const QrnModule m = three_orders();
    struct Case {
        const char* keys;
        bool toggle;
    };
    const Case cases[] = {{"b", true}, {"B", true}, {"bb", false}, {"bxb b", true}, {"x", false}};
    for (const Case& c : cases) {
        KeyState state;
        state.module = &m;
        state.at = {1, 0, 12};
        const KeyRequest r = request_for_keys(typed(c.keys), state);
        EXPECT_EQ(r.toggle_side, c.toggle) << c.keys;
        EXPECT_FALSE(r.seek.has_value()) << c.keys;
        EXPECT_FALSE(r.controls_changed) << c.keys;
        EXPECT_FALSE(r.quit) << c.keys;
    }
}

// Three places that change the sound, each a command V (global volume, which the module
// drops) on a cell: pattern 0 row 3, pattern 1 row 5, pattern 2 row 10. The order list is
// 2, +++, 0, 1, so the tracker numbers pattern 2's order 0, pattern 0's 2, pattern 1's 3, and
// the module (which leaves the separator out) 0, 1, 2.
std::vector<uint8_t> three_places_song() {
    using testing::cmd;
    testing::S3mBuilder b;
    b.title = "three places";
    b.channel_settings = testing::S3mBuilder::default_channels(2);
    b.instruments = {testing::S3mInstrument::sample8("tone", std::vector<uint8_t>(64, 200))};
    const int rows[3] = {3, 5, 10};
    for (int pattern = 0; pattern < 3; ++pattern) {
        testing::S3mPattern p;
        p.note(0, 0, testing::s3m_note(4, 0), 1);
        p.command(rows[pattern], pattern == 1 ? 1 : 0, cmd('V'), 0x20);
        b.add_pattern(p);
    }
    b.orders = {2, 254, 0, 1};
    return b.build();
}

TEST(LivePlaces, NAndNGoToEachPlaceThatChangesTheSoundInTheSongsOrder) {
    const std::vector<uint8_t> song = three_places_song();
    std::vector<uint8_t> qrn;
    ASSERT_EQ(convert_bytes(song, qrn).exit_code, 0);
    const QrnModule m = read_quarnel(qrn);
    ASSERT_TRUE(m.valid());
    const SoundPlaces places = sound_places(song, 48);
    EXPECT_EQ(places.count, 3u);
    EXPECT_EQ(places_line(places), "3 places change the sound: n next");
    struct Expected {
        size_t order;  // the module's
        int pattern;   // the module's, as the player shows it
        int row;
        const char* what;
    };
    const Expected expected[3] = {
        {0, int(m.orders[0]), 10, "order 0 pattern 2 row 10 channel 1: V20"},
        {1, int(m.orders[1]), 3, "order 2 pattern 0 row 3 channel 1: V20"},
        {2, int(m.orders[2]), 5, "order 3 pattern 1 row 5 channel 2: V20"},
    };
    ASSERT_EQ(places.located.size(), 3u);
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(places.located[k].what, expected[k].what) << k;

    // n from nowhere: the first, then each in turn, then the first again; each loops a beat
    // from its row, the pattern loop off.
    KeyState state;
    state.module = &m;
    state.places = &places.located;
    for (int step = 0; step < 4; ++step) {
        const KeyRequest r = request_for_keys(typed("n"), state);
        const Expected& e = expected[step % 3];
        ASSERT_TRUE(r.seek.has_value()) << step;
        EXPECT_EQ(*r.seek, (KeyRequest::Seek{e.order, e.row})) << step;
        EXPECT_EQ(r.sought, (LivePlace{e.order, e.pattern, e.row})) << step;
        EXPECT_EQ(r.place, step % 3) << step;
        EXPECT_EQ(r.controls.loop_rows, (RowLoop{e.order, e.row, e.row + 3})) << step;
        EXPECT_FALSE(r.controls.loop_pattern) << step;
        EXPECT_TRUE(r.controls_changed) << step;
        state.place = r.place;
        state.at = r.sought;
        state.controls = r.controls;
    }
    // N goes back; from nowhere, to the last; two in one read, two places.
    EXPECT_EQ(request_for_keys(typed("N"), state).place, 2);
    state.place = -1;
    EXPECT_EQ(request_for_keys(typed("N"), state).place, 2);
    EXPECT_EQ(request_for_keys(typed("nn"), state).place, 1);
    EXPECT_EQ(request_for_keys(typed("nnN"), state).place, 0);
    EXPECT_EQ(request_for_keys(typed("nN"), state).place, 2);  // back past the first: the last

    // The place's lines: where, what is lost, what to change.
    const std::vector<std::string> lines = place_lines(places, 1);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0],
              "place 2 of 3: order 2 pattern 0 row 3 channel 1: V20 (n next, N previous)");
    EXPECT_NE(lines[1].find("command V"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2].rfind("  to change: ", 0), 0u) << lines[2];

    // Without places, n and N do nothing.
    state.places = nullptr;
    state.place = -1;
    const KeyRequest none = request_for_keys(typed("nN"), state);
    EXPECT_FALSE(none.seek.has_value());
    EXPECT_EQ(none.place, -1);
}

// The rows n loops: a difference's own, at least a beat of 4, within the pattern (its end
// moving the beat's start back), the whole pattern for a place of a whole order.
TEST(LivePlaces, NLoopsAtLeastABeatFromThePlacesRowWithinItsPattern) {
    const QrnModule m = three_orders();  // orders of 32, 64 and 10 rows
    struct Case {
        size_t order;
        int row;
        int rows;  // the place's
        int first, last;
    };
    const Case cases[] = {
        {1, 20, 1, 20, 23},  // a report's place: its row and the three after it
        {1, 20, 6, 20, 25},  // a difference over six rows
        {1, 62, 1, 60, 63},  // near the end: the beat ends with the pattern
        {1, 63, 3, 60, 63},  //
        {2, 8, 1, 6, 9},     // a short pattern's end
        {1, 0, 64, 0, 63},   // a whole order
        {2, 0, 64, 0, 9},    // a whole order of fewer rows
        {0, 10, 40, 0, 31},  // more rows than the pattern has
    };
    for (const Case& c : cases) {
        SoundPlace p;
        p.order = c.order;
        p.row = c.row;
        p.rows = c.rows;
        EXPECT_EQ(rows_of_place(m, p), (RowLoop{c.order, c.first, c.last}))
            << c.order << " " << c.row << " " << c.rows;
    }
}

// The loop n starts ends on l and on a seek of the listener's own, as the pattern's loop ends
// on l; b and the channel keys keep it.
TEST(LiveKeys, LAndASeekEndTheRowsNLoops) {
    const QrnModule m = three_orders();
    std::vector<SoundPlace> places(1);
    places[0].order = 1;
    places[0].row = 20;
    KeyState state;
    state.module = &m;
    state.places = &places;
    state.paused = true;
    state.controls.loop_pattern = true;
    const KeyRequest n = request_for_keys(typed("n"), state);
    ASSERT_EQ(n.controls.loop_rows, (RowLoop{1, 20, 23}));
    ASSERT_FALSE(n.controls.loop_pattern);
    state.controls = n.controls;
    state.at = n.sought;
    state.place = n.place;

    struct Case {
        std::vector<Key> keys;
        bool rows_loop;     // the place's rows still loop
        bool pattern_loop;  // after the keys
        const char* what;
    };
    const Case cases[] = {
        {typed("l"), false, false, "l"},
        {typed("ll"), false, true, "l twice: the pattern"},
        {{right}, false, false, "the next order"},
        {{left}, false, false, "the order before"},
        {{down}, false, false, "a row on, paused"},
        {{up}, false, false, "a row back, paused"},
        {typed("b"), true, false, "the other side"},
        {typed("1ms"), true, false, "mute and solo"},
        {typed("n"), true, false, "the same place again"},
    };
    for (const Case& c : cases) {
        const KeyRequest r = request_for_keys(c.keys, state);
        EXPECT_EQ(r.controls.loop_rows, c.rows_loop ? n.controls.loop_rows : RowLoop{}) << c.what;
        EXPECT_EQ(r.controls.loop_pattern, c.pattern_loop) << c.what;
        EXPECT_TRUE(r.controls_changed || c.rows_loop) << c.what;
    }

    // A seek with the pattern looped, no rows: the pattern loop goes on where the seek leads.
    state.controls.loop_rows = {};
    state.controls.loop_pattern = true;
    const KeyRequest seek = request_for_keys({right}, state);
    EXPECT_TRUE(seek.controls.loop_pattern);
    EXPECT_FALSE(seek.controls_changed);
}

TEST(LivePlaces, TheLineCountsThePlacesTheReportCounts) {
    EXPECT_EQ(places_line({}), "");
    SoundPlaces one;
    one.count = 1;
    one.located.resize(1);
    EXPECT_EQ(places_line(one), "1 place changes the sound: n next");
    SoundPlaces elsewhere;
    elsewhere.count = 2;
    EXPECT_EQ(places_line(elsewhere),
              "2 places change the sound (none in the patterns): qrninfo --losses lists it");
}

// The comparison's differences join the places: one that the report's item at a place explains
// is heard there; one the report does not explain, or explains by an item n does not go to, is
// a place of its own, in the song's order.
TEST(LivePlaces, DifferencesHeardInTheBackgroundJoinThePlaces) {
    const std::vector<uint8_t> song = three_places_song();
    SoundPlaces places = sound_places(song, 48);
    ASSERT_EQ(places.located.size(), 3u);
    EXPECT_EQ(places_line(places, "comparing with the tracker: 40 %"),
              "3 places change the sound: n next; comparing with the tracker: 40 %");

    auto heard = [](int order, int pattern, int row, int channel, ExplainedBy by,
                    const std::string& place, const std::string& title) {
        Divergence d;
        d.kind = DivergenceKind::level;
        d.order = order;
        d.pattern = pattern;
        d.row = row;
        d.channel = channel;
        d.amount = -6;
        d.seconds = 0.2;
        d.explanation.by = by;
        d.explanation.place = place;
        d.explanation.title = title;
        return d;
    };
    const std::string v_title = places.located[1].title;
    CompareResult result;
    result.outcome = CompareOutcome::diverges;
    result.divergences = {
        // At order 2 row 3, explained by the V there: heard at that place.
        heard(2, 0, 4, 0, ExplainedBy::report, "pattern 0 row 3 channel 1", v_title + " (V20)"),
        // Explained by the song's header, not a place: a place of its own.
        heard(0, 2, 20, 1, ExplainedBy::report, "the song", "the header says so"),
        // Not explained, at order 3 row 1, before the V there.
        heard(3, 1, 1, 0, ExplainedBy::nothing, "", ""),
        // At a separator's position: no order plays it, so no place.
        heard(1, 254, 0, 0, ExplainedBy::nothing, "", ""),
    };
    add_heard(places, result, song);
    ASSERT_EQ(places.located.size(), 5u);
    EXPECT_EQ(places.differences, 4u);
    const char* whats[5] = {
        "order 0 pattern 2 row 10 channel 1: V20",
        "heard at order 0 pattern 2 row 20 channel 2: level: 6.0 dB softer in the module",
        "order 2 pattern 0 row 3 channel 1: V20",
        "heard at order 3 pattern 1 row 1 channel 1: level: 6.0 dB softer in the module",
        "order 3 pattern 1 row 5 channel 2: V20",
    };
    for (size_t k = 0; k < 5; ++k)
        EXPECT_EQ(places.located[k].what.rfind(whats[k], 0), 0u) << places.located[k].what;
    EXPECT_EQ(places.located[1].order, 0u);
    EXPECT_EQ(places.located[3].order, 2u);  // the module's order of position 3
    EXPECT_EQ(places.located[3].row, 1);
    EXPECT_EQ(places_line(places),
              "3 places change the sound: n next; the comparison hears 4 differences, 1 at the "
              "report's places");

    // The report's place lists what was heard there; a difference says what explains it.
    const std::vector<std::string> at_v = place_lines(places, 2);
    ASSERT_EQ(at_v.size(), 4u);
    EXPECT_EQ(at_v[3].rfind("  heard: level: 6.0 dB softer in the module", 0), 0u) << at_v[3];
    const std::vector<std::string> own = place_lines(places, 3);
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[1], "  not explained by the report");
    EXPECT_EQ(place_lines(places, 1)[1],
              "  explained by the report at the song: the header says so");
}

TEST(LivePlaces, TheLineSaysWhatTheComparisonHeardWhereTheReportHasNoPlace) {
    SoundPlaces nothing;
    CompareResult same;
    add_heard(nothing, same, three_places_song());
    EXPECT_EQ(places_line(nothing), "the comparison hears no difference");
    SoundPlaces elsewhere;
    elsewhere.count = 2;
    EXPECT_EQ(places_line(elsewhere, "no comparison: libopenmpt cannot play the song"),
              "2 places change the sound (none in the patterns): qrninfo --losses lists it; no "
              "comparison: libopenmpt cannot play the song");
    elsewhere.located.resize(1);
    elsewhere.located[0].difference = true;
    elsewhere.differences = 1;
    EXPECT_EQ(places_line(elsewhere),
              "2 places change the sound (none in the patterns): qrninfo --losses lists it; the "
              "comparison hears 1 difference: n next");
}

// Twelve channels, one pattern of 64 rows; on every row channel c holds a cell of its own:
// the note tells the row, the instrument the channel.
QrnModule wide_song() {
    QrnModule m;
    m.channel_count = 12;
    const char title[] = "wide";
    std::copy(title, title + 4, m.title.begin());
    m.orders = {0};
    QrnPattern p;
    p.rows.resize(64);
    for (int row = 0; row < 64; ++row) {
        for (int ch = 0; ch < 12; ++ch) {
            QrnEntry e;
            e.channel = uint8_t(ch);
            e.has_note = true;
            e.note = uint8_t(24 + row);
            e.has_instrument = true;
            e.instrument = uint8_t(ch + 1);
            p.rows[size_t(row)].entries.push_back(e);
        }
    }
    m.patterns.push_back(p);
    return m;
}

// The line of pattern row `row` showing channels first+1 to first+count, marked or not.
std::string row_line(const QrnModule& m, int row, int first, int count, bool playing) {
    std::string line =
        std::string(playing ? ">" : " ") + (row < 10 ? "0" : "") + std::to_string(row);
    for (int ch = first; ch < first + count; ++ch)
        line += " | " + cell_text(&m.patterns[0].rows[size_t(row)].entries[size_t(ch)]);
    return line;
}

LiveView wide_view(const QrnModule& m, ScreenSize screen, int row) {
    LiveView v;
    v.name = "wide.qrn";
    v.module = &m;
    v.moment.place = {0, 0, row};
    v.screen = screen;
    return v;
}

TEST(LiveDisplay, At80By24TheRowsAroundThePlayingOneInFourChannels) {
    const QrnModule m = wide_song();
    LiveView v = wide_view(m, {80, 24}, 20);
    v.moment.levels = {1.0f, 0.5f, 1.0f, 0.0f};
    v.controls.channels.toggle_mute(2);
    v.controls.loop_pattern = true;
    v.cursor = 1;
    v.paused = true;
    const std::vector<std::string> lines = live_screen(v);
    ASSERT_EQ(lines.size(), 24u);
    for (const std::string& line : lines) EXPECT_LE(line.size(), 79u) << line;
    EXPECT_EQ(lines[0], "qrnplay  wide.qrn  \"wide\"");
    EXPECT_EQ(lines[1], "order 0/1  pattern 0  row 20    paused  loop pattern");
    EXPECT_EQ(lines[2], "channels 1-4 of 12");
    EXPECT_EQ(lines[3],
              "row |   1   ######### | > 2   #####     |   3 M           |   4            ");
    // Seventeen rows, the playing one in the middle, marked.
    for (int k = 0; k < 17; ++k) {
        const int row = 12 + k;
        EXPECT_EQ(lines[size_t(4 + k)], row_line(m, row, 0, 4, row == 20)) << row;
    }
    EXPECT_EQ(lines[21], "");
    EXPECT_EQ(lines[22].rfind("space pause", 0), 0u);
    EXPECT_EQ(lines[23].rfind("1-9,0 mute", 0), 0u);

    // Ended, one channel soloed: the others show no level.
    v.moment.ended = true;
    v.controls.channels = {};
    v.controls.channels.toggle_solo(1);
    const std::vector<std::string> ended = live_screen(v);
    EXPECT_EQ(ended[1], "order 0/1  pattern 0  row 20    ended  loop pattern");
    EXPECT_EQ(ended[3],
              "row |   1             | > 2 S #####     |   3             |   4            ");

    // The rows n loops, named in place of the pattern's loop.
    v.controls.loop_rows = {0, 18, 21};
    v.controls.loop_pattern = false;
    EXPECT_EQ(live_screen(v)[1], "order 0/1  pattern 0  row 20    ended  loop rows 18-21");
}

// The rows before the first and after the last are blank; the notes take rows, not the keys'
// place, and nothing goes past the screen's last line.
TEST(LiveDisplay, RowsFitTheHeightAndStopAtThePatternsEdges) {
    const QrnModule m = wide_song();
    struct Case {
        const char* what;
        ScreenSize screen;
        int row;
        size_t notes;
        int first_row_line;  // where pattern row `first_row` is drawn
        int first_row;
        int last_row;
    };
    const Case cases[] = {
        {"200 by 60, near the top", {200, 60}, 2, 0, 4 + 24, 0, 28},
        {"200 by 60, near the end", {200, 60}, 60, 0, 4, 34, 63},
        {"80 by 24 with two notes", {80, 24}, 30, 2, 4, 23, 37},
        {"a short window keeps three rows", {80, 8}, 30, 0, 4, 29, 31},
    };
    for (const Case& c : cases) {
        LiveView v = wide_view(m, c.screen, c.row);
        v.notes.assign(c.notes, "a note");
        const std::vector<std::string> lines = live_screen(v);
        ASSERT_LE(lines.size(), size_t(c.screen.lines)) << c.what;
        const int across = c.screen.columns == 200 ? 10 : 4;
        for (int line = 4; line < int(lines.size()); ++line) {
            const int row = c.first_row + (line - c.first_row_line);
            if (row >= c.first_row && row <= c.last_row) {
                EXPECT_EQ(lines[size_t(line)], row_line(m, row, 0, across, row == c.row))
                    << c.what << " line " << line;
            } else if (line < c.first_row_line) {
                EXPECT_EQ(lines[size_t(line)], "") << c.what << " line " << line;
            }
        }
        const int after_rows = c.first_row_line + c.last_row - c.first_row + 1;
        if (after_rows < c.screen.lines) {
            EXPECT_EQ(lines[size_t(after_rows)], "") << c.what;
            for (size_t n = 0; n < c.notes; ++n)
                EXPECT_EQ(lines[size_t(after_rows) + 1 + n], "a note") << c.what;
        }
        if (c.screen.lines >= 24) {
            ASSERT_EQ(lines.size(), size_t(c.screen.lines)) << c.what;
            EXPECT_EQ(lines.back().rfind("1-9,0 mute", 0), 0u) << c.what;
        }
    }
}

// The channels shown follow the cursor, moving no further than it needs.
TEST(LiveDisplay, TheChannelsShownFollowTheCursor) {
    const QrnModule m = wide_song();
    struct Case {
        ScreenSize screen;
        int first_before;
        int cursor;
        int first;
        const char* range;
    };
    const Case cases[] = {
        {{80, 24}, 0, 3, 0, "channels 1-4 of 12"},
        {{80, 24}, 0, 6, 3, "channels 4-7 of 12"},     // right: the cursor at the right edge
        {{80, 24}, 3, 4, 3, "channels 4-7 of 12"},     // within: no move
        {{80, 24}, 3, 1, 1, "channels 2-5 of 12"},     // left: the cursor at the left edge
        {{80, 24}, 0, 11, 8, "channels 9-12 of 12"},   // shift-tab from the first
        {{80, 24}, 10, 11, 8, "channels 9-12 of 12"},  // no empty column at the right
        {{200, 60}, 0, 11, 2, "channels 3-12 of 12"},
        {{200, 60}, 2, 0, 0, "channels 1-10 of 12"},
        {{250, 60}, 5, 7, 0, ""},  // all twelve fit
    };
    for (const Case& c : cases) {
        LiveView v = wide_view(m, c.screen, 20);
        v.first_channel = c.first_before;
        v.cursor = c.cursor;
        EXPECT_EQ(first_channel_shown(v), c.first) << c.range << " " << c.cursor;
        const std::vector<std::string> lines = live_screen(v);
        EXPECT_EQ(lines[2], c.range);
        const int across = c.screen.columns == 80 ? 4 : c.screen.columns == 200 ? 10 : 12;
        // The playing row in the middle of the rows: 17 at 24 lines, 53 at 60.
        const size_t playing = c.screen.lines == 24 ? 4 + 8 : 4 + 26;
        EXPECT_EQ(lines[playing], row_line(m, 20, c.first, across, true)) << c.range;
        const std::string cursor_mark =
            std::string(">") + (c.cursor < 9 ? " " : "") + std::to_string(c.cursor + 1) + " ";
        EXPECT_NE(lines[3].find(cursor_mark), std::string::npos) << lines[3];
        for (const std::string& line : lines) EXPECT_LT(line.size(), size_t(c.screen.columns));
    }
}

// What plays, in words, on the third line; the message and the verdict above the keys, taking
// rows, not the keys' place.
TEST(LiveDisplay, TheSideTheMessageAndTheVerdict) {
    const QrnModule m = wide_song();
    LiveView v = wide_view(m, {80, 24}, 20);
    v.side = "tracker (libopenmpt 0.6.9, Scream Tracker 3.20's rules)";
    v.message = "b: the tracker's playback needs the S3M song: qrnplay SONG.s3m";
    v.verdict = {"3 places change the sound: n next"};
    const std::vector<std::string> lines = live_screen(v);
    ASSERT_EQ(lines.size(), 24u);
    // Cut at the screen's width less one.
    EXPECT_EQ(lines[2],
              "plays: tracker (libopenmpt 0.6.9, Scream Tracker 3.20's rules)    channels 1-4 ");
    EXPECT_EQ(lines[18], row_line(m, 27, 0, 4, false));
    EXPECT_EQ(lines[19], "");
    EXPECT_EQ(lines[20], v.message);
    EXPECT_EQ(lines[21], v.verdict[0]);
    EXPECT_EQ(lines[22].rfind("space pause", 0), 0u);
    EXPECT_EQ(lines[23].rfind("1-9,0 mute", 0), 0u);
    // Fifteen rows now, the playing one still marked.
    EXPECT_EQ(lines[4], row_line(m, 13, 0, 4, false));
    EXPECT_EQ(lines[11], row_line(m, 20, 0, 4, true));
    v.side = "module";
    EXPECT_EQ(live_screen(v)[2], "plays: module    channels 1-4 of 12");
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
