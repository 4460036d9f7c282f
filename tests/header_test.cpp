/*
 * Builds songs byte by byte with S3mBuilder, loads them with load_song and checks how the header
 * is read: song-wide fields, the title as printed and as kept, the order in which bad headers are
 * refused, the instrument limit, channel counts and pans, the pad byte after the order list, how
 * the order list is cut, and the panning table. Each test changes only the fields under test in a
 * one-instrument song, and failures are told apart by their Failure value and the console lines
 * printed before the check.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <functional>
#include <string>

#include "testkit/s3m_builder.h"
#include "tests/support/song_fixture.h"

namespace s3m2qrn {
namespace {

using testing::load_song;
using testing::LoadedSong;
using testing::S3mBuilder;
using testing::S3mInstrument;

// The smallest song the header checks accept, with one 8-bit instrument of 16 bytes and one
// pattern entry given as std::nullopt; tests change fields of it rather than build from scratch.
S3mBuilder one_instrument_song() {
    S3mBuilder b;
    b.instruments = {S3mInstrument::sample8("x", std::vector<uint8_t>(16, 0x80))};
    b.patterns = {std::nullopt};
    return b;
}

TEST(Header, ReadsTheSongWideFields) {
    S3mBuilder b = one_instrument_song();
    b.title = "A title of 28 characters!!!!";
    b.initial_speed = 3;
    b.initial_tempo = 250;
    b.sample_format = 1;
    LoadedSong loaded = load_song(b.build());
    ASSERT_EQ(loaded.failure, Failure::none);
    const Song& song = *loaded.song;
    // The title is 28 bytes long and fills its field, so song.title still needs a 0 at index 28 to
    // read as a C string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(song.title)), b.title);
    EXPECT_EQ(song.title[28], 0);
    EXPECT_EQ(song.initial_speed, 3);
    EXPECT_EQ(song.initial_tempo, 250);
    EXPECT_EQ(song.sample_format, 1);
    EXPECT_EQ(song.instrument_count, 1);
    EXPECT_EQ(song.pattern_count, 1);
    EXPECT_EQ(loaded.console.text,
              "  - title: A title of 28 characters!!!!\n  - orders: 1\n  - patterns: 1\n"
              "  - instruments: 1\n  - instruments loaded\n  - patterns loaded\n\n");
}

// A title is printed up to its first 0 byte with its control bytes shown as '.': a title that
// holds terminal control sequences cannot clear the screen or hide the lines after it.
TEST(Header, TitleControlBytesArePrintedAsDots) {
    struct Case {
        std::string title;
        std::string printed;
    };
    // Only bytes below 32 and 127 become dots: 0x80 and 0xff print unchanged. An embedded 0 ends
    // the printed title, while the memcmp below shows the bytes after it stay in the song.
    const Case cases[] = {
        {"\x1b[2Jclear", ".[2Jclear"},
        {"hide\x1b[8m", "hide.[8m"},
        {std::string("a\x01\x1f\x7f\x80\xff", 6), "a...\x80\xff"},
        {std::string("cut\0here", 8), "cut"},
    };
    for (const Case& c : cases) {
        S3mBuilder b = one_instrument_song();
        b.title = c.title;
        LoadedSong loaded = load_song(b.build());
        ASSERT_EQ(loaded.failure, Failure::none);
        EXPECT_TRUE(loaded.console.text.starts_with("  - title: " + c.printed + "\n"))
            << loaded.console.text;
        // The song keeps the title's bytes as they are.
        EXPECT_EQ(std::memcmp(loaded.song->title, c.title.data(), c.title.size()), 0);
    }
}

struct Rejection {
    const char* name;
    std::function<void(S3mBuilder&)> change;
    Failure expected;
};

TEST(Header, RejectsBadHeadersInTheOrderOfTheChecks) {
    // The two-fault cases show the checks run channel count first, then orders, then instruments.
    // Both 0 and 200 orders give too_many_orders, so that count has a lower and an upper bound.
    const Rejection cases[] = {
        {"lower-case signature", [](S3mBuilder&) {}, Failure::not_scream_tracker},  // patched below
        {"no channel used", [](S3mBuilder& b) { b.channel_settings.fill(255); },
         Failure::channel_count},
        {"200 orders", [](S3mBuilder& b) { b.order_count = 200; }, Failure::too_many_orders},
        {"0 orders", [](S3mBuilder& b) { b.order_count = 0; }, Failure::too_many_orders},
        {"0 instruments", [](S3mBuilder& b) { b.instrument_count = 0; },
         Failure::too_many_instruments},
        {"49 instruments", [](S3mBuilder& b) { b.instrument_count = 49; },
         Failure::too_many_instruments},
        // With several faults, the first check decides the message.
        {"no channel and 0 orders",
         [](S3mBuilder& b) {
             b.channel_settings.fill(255);
             b.order_count = 0;
         },
         Failure::channel_count},
        {"0 orders and 0 instruments",
         [](S3mBuilder& b) {
             b.order_count = 0;
             b.instrument_count = 0;
         },
         Failure::too_many_orders},
    };
    for (const Rejection& c : cases) {
        SCOPED_TRACE(c.name);
        S3mBuilder b = one_instrument_song();
        c.change(b);
        std::vector<uint8_t> bytes = b.build();
        // The builder writes a valid signature, so this case overwrites byte 44 after build; every
        // other case changes builder fields before build.
        if (c.expected == Failure::not_scream_tracker) bytes[44] = 's';
        LoadedSong loaded = load_song(bytes);
        EXPECT_EQ(loaded.failure, c.expected);
        if (c.expected != Failure::not_scream_tracker) {
            // The title and the counts as stored are printed before any check.
            std::string counts = "  - orders: " + std::to_string(b.order_count.value_or(1)) +
                                 "\n  - patterns: 1\n  - instruments: " +
                                 std::to_string(b.instrument_count.value_or(1)) + "\n";
            EXPECT_EQ(loaded.console.text, "  - title: test song\n" + counts);
        } else {
            EXPECT_EQ(loaded.console.text, "");
        }
    }
}

TEST(Header, ShortOrEmptySourcesAreNotScreamTracker) {
    // A 47-byte prefix still holds byte 44, yet it is refused like an empty source, as
    // not_scream_tracker.
    for (size_t size : {size_t(0), size_t(47)}) {
        std::vector<uint8_t> bytes = one_instrument_song().build();
        bytes.resize(size);
        EXPECT_EQ(load_song(bytes).failure, Failure::not_scream_tracker);
    }
}

TEST(Header, InstrumentLimitFollowsTheMaximum) {
    // The second argument of load_song is the maximum: a count equal to it loads and one above it
    // fails, whether the maximum is 48, 128 or 4.
    for (auto [count, maximum, ok] : {std::tuple{48, 48, true}, std::tuple{49, 48, false},
                                      std::tuple{128, 128, true}, std::tuple{5, 4, false}}) {
        S3mBuilder b;
        b.patterns = {std::nullopt};
        for (int i = 0; i < count; ++i) b.instruments.push_back(S3mInstrument::none());
        LoadedSong loaded = load_song(b.build(), maximum);
        EXPECT_EQ(loaded.failure, ok ? Failure::none : Failure::too_many_instruments) << count;
    }
}

TEST(Header, ChannelSettingsGiveCountAndPans) {
    S3mBuilder b = one_instrument_song();
    b.channel_settings.fill(255);
    // Settings 0 and 7 pan to 64, settings 8 to 254 pan to 192, and 255 leaves 128. The 255 on
    // channel 5 does not end the count, since channel 6 with setting 0 makes it 7.
    const uint8_t settings[] = {7, 8, 16, 128, 254, 255, 0};
    const int32_t pans[] = {64, 192, 192, 192, 192, 128, 64};
    std::copy(std::begin(settings), std::end(settings), b.channel_settings.begin());
    LoadedSong loaded = load_song(b.build());
    ASSERT_EQ(loaded.failure, Failure::none);
    EXPECT_EQ(loaded.song->channel_count, 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(loaded.song->channel_pan[i], pans[i]) << i;
    for (int i = 7; i < 32; ++i) EXPECT_EQ(loaded.song->channel_pan[i], 128) << i;

    // With one used channel the count is one past it, yet channel 0 alone gives 4, not 1. b is
    // reused, so each round refills every setting with 255 first.
    for (auto [only, count] : {std::pair{0, 4}, std::pair{5, 6}, std::pair{31, 32}}) {
        b.channel_settings.fill(255);
        b.channel_settings[size_t(only)] = 3;
        EXPECT_EQ(load_song(b.build()).song->channel_count, count) << only;
    }
}

TEST(Header, PadByteAfterAnOddOrderListIsConsumedOnlyWhenItIs255) {
    struct Case {
        size_t orders;
        uint8_t next;
        int64_t position;
    };
    // The order list starts at offset 96 and the byte under test is inserted right after it. With
    // 5 orders, a following 255 ends the header at 96 + 5 + 1 = 102 and a 0 ends it at 101. With 4
    // orders the 255 is left, at 100.
    for (Case c : {Case{5, 255, 102}, Case{5, 0, 101}, Case{4, 255, 100}, Case{1, 255, 98}}) {
        S3mBuilder b = one_instrument_song();
        b.orders.assign(c.orders, 0);
        b.pad_odd_orders = false;
        std::vector<uint8_t> bytes = b.build();
        bytes.insert(bytes.begin() + 96 + long(c.orders), c.next);
        LoadedSong loaded = load_song(bytes);
        EXPECT_EQ(loaded.position_after_header, c.position) << c.orders << " " << int(c.next);
    }
}

TEST(Header, OrderListEndsAtTheFirstEntryNamingNoPatternButSkipsSeparators) {
    struct Case {
        std::vector<uint8_t> orders;
        int patterns;
        std::vector<uint8_t> expected;
    };
    // Entry 254 is skipped, and an entry naming no pattern ends the list: 255, or 3 when there are
    // three patterns. With 255 patterns, 254 is kept as a pattern while 255 still ends the list.
    const Case cases[] = {
        {{0, 1, 254, 2}, 3, {0, 1, 2}},
        {{254, 254, 1}, 3, {1}},
        {{0, 255, 1}, 3, {0}},
        {{255, 0}, 3, {}},
        {{0, 1, 2, 3, 1}, 3, {0, 1, 2}},
        {{0, 0}, 0, {}},
        // With 300 patterns 254 is a pattern like any other.
        {{254, 3, 255, 1}, 300, {254, 3, 255, 1}},
        {{254, 3, 255, 1}, 255, {254, 3}},
    };
    for (const Case& c : cases) {
        S3mBuilder b = one_instrument_song();
        b.orders = c.orders;
        b.patterns.assign(size_t(c.patterns), std::nullopt);
        LoadedSong loaded = load_song(b.build());
        ASSERT_EQ(loaded.failure, Failure::none);
        std::vector<uint8_t> got(loaded.song->orders,
                                 loaded.song->orders + loaded.song->order_count);
        EXPECT_EQ(got, c.expected);
    }
}

TEST(Header, PanningTableOverridesChannelsWithBit5) {
    S3mBuilder b = one_instrument_song();
    // Marker 252 enables the table. Entries with bit 5 set pan to their low four bits times 16
    // plus 8: 0x20 gives 8, 0x25 gives 88, and both 0x2F and 0x3F give 248, so bit 4 plays no
    // part.
    b.default_pan = 252;
    b.panning_table = std::array<uint8_t, 32>{0x20, 0x2F, 0x3F, 0x0F};
    (*b.panning_table)[31] = 0x25;
    LoadedSong loaded = load_song(b.build());
    ASSERT_EQ(loaded.failure, Failure::none);
    EXPECT_EQ(loaded.song->channel_pan[0], 8);
    EXPECT_EQ(loaded.song->channel_pan[1], 248);
    EXPECT_EQ(loaded.song->channel_pan[2], 248);
    EXPECT_EQ(loaded.song->channel_pan[3], 192);  // no bit 5: as the settings made it
    EXPECT_EQ(loaded.song->channel_pan[31], 88);  // unused channels are set too

    // Any other marker, 251 or 0 here, leaves the pans as the channel settings give them.
    for (uint8_t marker : {uint8_t(251), uint8_t(0)}) {
        b.default_pan = marker;
        LoadedSong plain = load_song(b.build());
        EXPECT_EQ(plain.song->channel_pan[0], 64);
        EXPECT_EQ(plain.song->channel_pan[1], 192);
    }
}

}  // namespace
}  // namespace s3m2qrn
