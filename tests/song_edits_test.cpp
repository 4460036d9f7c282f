// The calibration copies of a song (tools/song_edits.h): each changes exactly the one thing it
// says, where the song plays and the channel sounds, and still converts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/song.h"
#include "s3m2qrn/s3m2qrn.h"
#include "testkit/s3m_builder.h"
#include "tests/support/song_fixture.h"
#include "tools/song_edits.h"

namespace {

using namespace s3m2qrn;
using namespace s3m2qrn::testing;
using song_edits::EditKind;

S3mInstrument looped_tone(const std::string& name, uint8_t volume) {
    std::vector<uint8_t> data(2000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(128 + 100 * std::sin(double(i) / 3));
    S3mInstrument ins = S3mInstrument::sample8(name, data);
    ins.loop_begin = 0;
    ins.loop_end = int32_t(data.size());
    ins.flags = 1;
    ins.volume = volume;
    return ins;
}

// Order 0 plays pattern 0 up to row 10, where a jump goes to order 2 (pattern 2): the rest of
// pattern 0 and pattern 1 (order 1) are never heard, and they hold the loudest, longest notes,
// where an edit would be chosen if the song's playing were not followed. Channel 2 sounds
// nowhere (its instrument has no sample); channel 3 is a disabled channel.
S3mBuilder walk_song() {
    S3mBuilder b;
    b.instruments = {looped_tone("tone", 48), S3mInstrument::none("silent")};
    b.channel_settings = S3mBuilder::default_channels(3);
    b.channel_settings[3] = 0x80 | 3;
    b.orders = {0, 1, 2};
    S3mPattern p0;
    p0.note(0, 0, s3m_note(5, 0), 1).note(4, 0, s3m_note(5, 4), 1);
    p0.note(2, 1, s3m_note(4, 7), 1).volume(2, 1, 40).note(8, 1, s3m_note(4, 9), 1);
    p0.note(7, 1, 255, 1);  // an instrument alone: no note, the one of row 2 rings on
    // Loud notes with long sounds on the channels that are not heard: the best places but for
    // that.
    for (int channel : {2, 3}) {
        p0.note(0, channel, s3m_note(5, 0), channel == 2 ? 2 : 1).volume(0, channel, 64);
        p0.note(8, channel, s3m_note(5, 2), channel == 2 ? 2 : 1);
    }
    p0.command(10, 0, cmd('B'), 2);
    for (int row = 16; row < 64; row += 16) {
        p0.note(row, 0, s3m_note(6, 0), 1).volume(row, 0, 64);
    }
    S3mPattern p1;
    for (int row = 0; row < 64; row += 16) p1.note(row, 1, s3m_note(6, 11), 1).volume(row, 1, 64);
    S3mPattern p2;
    p2.note(0, 0, s3m_note(4, 11), 1).note(3, 0, note_off, 0);
    p2.note(1, 1, s3m_note(3, 2), 1).note(5, 1, s3m_note(3, 5), 1);
    b.add_pattern(p0).add_pattern(p1).add_pattern(p2);
    return b;
}

struct CellDifference {
    int pattern, row, channel;
    PatternCell before, after;
};

std::vector<CellDifference> cell_differences(const Song& a, const Song& b) {
    std::vector<CellDifference> out;
    for (int p = 0; p < a.pattern_count; ++p) {
        for (int row = 0; row < 64; ++row) {
            for (int ch = 0; ch < 32; ++ch) {
                const PatternCell x = cell_at(a, p, row, ch), y = cell_at(b, p, row, ch);
                if (x.note != y.note || x.instrument != y.instrument || x.volume != y.volume ||
                    x.volume_kind != y.volume_kind || x.command != y.command || x.info != y.info) {
                    out.push_back({p, row, ch, x, y});
                }
            }
        }
    }
    return out;
}

// The place is one the song plays: order 0 up to its jump row, or order 2.
bool reached(const song_edits::EditPlace& at) {
    return (at.order == 0 && at.pattern == 0 && at.row <= 10) || (at.order == 2 && at.pattern == 2);
}

TEST(SongEdits, EachCopyChangesExactlyItsOneEditWhereTheSongPlaysAndConverts) {
    const std::vector<uint8_t> original = walk_song().build();
    const song_edits::SongEdits made = song_edits::make_edits(original);
    ASSERT_TRUE(made.error.empty()) << made.error;
    ASSERT_EQ(made.edits.size(), std::size(song_edits::all_kinds));
    const LoadedSong before = load_song(original);
    ASSERT_EQ(before.failure, Failure::none);
    for (const song_edits::SongEdit& edit : made.edits) {
        SCOPED_TRACE(song_edits::kind_name(edit.kind));
        const song_edits::EditPlace& at = edit.place;
        EXPECT_TRUE(reached(at)) << "order " << at.order << " row " << at.row;
        EXPECT_TRUE(at.channel == 0 || at.channel == 1) << "channel " << at.channel;
        const LoadedSong after = load_song(edit.bytes);
        ASSERT_EQ(after.failure, Failure::none);
        std::vector<uint8_t> qrn;
        EXPECT_EQ(convert_data(edit.bytes, qrn).exit_code, 0);
        const std::vector<CellDifference> diff = cell_differences(*before.song, *after.song);
        if (edit.kind == EditKind::pan_mirrored) {
            EXPECT_TRUE(diff.empty());
            for (int ch = 0; ch < 32; ++ch) {
                const int pan = before.song->channel_pan[ch];
                EXPECT_EQ(after.song->channel_pan[ch], ch == at.channel ? 256 - pan : pan) << ch;
            }
            EXPECT_EQ(at.last_row, -1);
            continue;
        }
        ASSERT_EQ(diff.size(), 1u);
        const CellDifference& d = diff[0];
        EXPECT_EQ(d.pattern, at.pattern);
        EXPECT_EQ(d.row, at.row);
        EXPECT_EQ(d.channel, at.channel);
        // The edit is heard until the channel's next note, which follows its last row.
        EXPECT_GT(at.last_row, at.row);
        ASSERT_LT(at.last_row, 63);
        EXPECT_NE(cell_at(*before.song, at.pattern, at.last_row + 1, at.channel).note, 0);
        for (int row = at.row + 1; row <= at.last_row; ++row) {
            EXPECT_EQ(cell_at(*before.song, at.pattern, row, at.channel).note, 0) << row;
        }
        const PatternCell& x = d.before;
        const PatternCell& y = d.after;
        EXPECT_NE(x.note, 0);
        switch (edit.kind) {
            case EditKind::semitone_up:
                EXPECT_EQ(y.note, x.note + 1);
                EXPECT_EQ(y.instrument, x.instrument);
                break;
            case EditKind::note_removed:
                EXPECT_EQ(y.note, 0);
                EXPECT_EQ(y.instrument, 0);
                EXPECT_EQ(y.command, 0);
                break;
            case EditKind::softer: {
                const int volume = x.volume_kind == VolumeKind::volume ? x.volume : 48;
                EXPECT_EQ(y.volume_kind, VolumeKind::volume);
                EXPECT_NEAR(20 * std::log10(double(y.volume) / volume), -3.0, 0.3);
                EXPECT_EQ(y.note, x.note);
                break;
            }
            case EditKind::tick_later:
                EXPECT_EQ(x.command, 0);
                EXPECT_EQ(y.command, cmd('S'));
                EXPECT_EQ(y.info, 0xD1);
                break;
            case EditKind::arpeggio:
                EXPECT_EQ(x.command, 0);
                EXPECT_EQ(y.command, cmd('J'));
                EXPECT_NE(y.info & 0x0F, 0);
                EXPECT_NE(y.info >> 4, 0);
                break;
            case EditKind::pan_mirrored:
                break;
        }
    }
}

// A pan table's entry is mirrored where the song has one, and a mono song gets no pan edit.
TEST(SongEdits, PanMirrorsThePanTableAndIsLeftOutOfAMonoSong) {
    S3mBuilder b = walk_song();
    b.default_pan = 252;
    b.panning_table = std::array<uint8_t, 32>{};
    (*b.panning_table)[0] = 0x20 | 2;
    (*b.panning_table)[1] = 0x20 | 7;  // near the middle: not worth mirroring
    const std::vector<uint8_t> stereo = b.build();
    const song_edits::SongEdits made = song_edits::make_edits(stereo);
    const song_edits::SongEdit* pan = nullptr;
    for (const song_edits::SongEdit& e : made.edits) {
        if (e.kind == EditKind::pan_mirrored) pan = &e;
    }
    ASSERT_NE(pan, nullptr);
    EXPECT_EQ(pan->place.channel, 0);
    const LoadedSong after = load_song(pan->bytes);
    EXPECT_EQ(after.song->channel_pan[0], 13 * 16 + 8);
    EXPECT_EQ(after.song->channel_pan[1], 7 * 16 + 8);

    std::vector<uint8_t> mono = stereo;
    mono[51] &= 0x7F;
    const song_edits::SongEdits mono_made = song_edits::make_edits(mono);
    for (const song_edits::SongEdit& e : mono_made.edits) EXPECT_NE(e.kind, EditKind::pan_mirrored);
    ASSERT_EQ(mono_made.skipped.size(), 1u);
    EXPECT_NE(mono_made.skipped[0].find("pan"), std::string::npos);
}

// A drum's short burst carries no pitch or level for long: the notes edited are those of the
// quieter, shorter tone heard through its rows, not the louder clicks with the longer rows.
TEST(SongEdits, NotesHeardThroughTheirRowsAreEditedRatherThanShortBursts) {
    S3mBuilder b;
    std::vector<uint8_t> click(64, 128);
    for (size_t i = 0; i < 8; ++i) click[i] = i % 2 == 0 ? 250 : 6;
    b.instruments = {looped_tone("tone", 32), S3mInstrument::sample8("click", click)};
    b.instruments[1].volume = 64;
    b.channel_settings = S3mBuilder::default_channels(2);
    S3mPattern p;
    for (int row = 0; row < 64; row += 8) p.note(row, 0, s3m_note(5, 0), 2);
    for (int row = 0; row < 64; row += 2) p.note(row, 1, s3m_note(5, 0), 1);
    b.add_pattern(p);
    const song_edits::SongEdits made = song_edits::make_edits(b.build());
    ASSERT_EQ(made.edits.size(), std::size(song_edits::all_kinds));
    for (const song_edits::SongEdit& e : made.edits) {
        if (e.kind != EditKind::pan_mirrored) {
            EXPECT_EQ(e.place.channel, 1) << song_edits::kind_name(e.kind);
        }
    }
}

// A copy differs from the song only in the edited pattern's own bytes (its length word and
// entries), or, when the edit does not fit there, in its parapointer and a copy of it at the
// end of the file. ScreamTracker 3 counts the length word's own 2 bytes in it: the 2 bytes
// after each pattern's entries are not the pattern's and must stay as they are.
TEST(SongEdits, ACopyChangesNoByteBeyondTheEditedPattern) {
    const S3mBuilder b = walk_song();
    std::vector<uint8_t> song = b.build();
    const S3mLayout layout = layout_of(b);
    for (size_t p = 0; p < b.patterns.size(); ++p) {
        const size_t at = layout.pattern_data[p];
        const size_t size = b.patterns[p]->size();
        song[at] = uint8_t(size + 2);  // the builder's patterns are under 254 bytes
        // The 2 bytes after the entries: padding to the next paragraph, marked, or the start of
        // what follows.
        const size_t after = at + 2 + size;
        if (after % 16 != 0 && after % 16 <= 14) song[after] = song[after + 1] = 0xEE;
    }
    const song_edits::SongEdits made = song_edits::make_edits(song);
    ASSERT_EQ(made.edits.size(), std::size(song_edits::all_kinds));
    for (const song_edits::SongEdit& edit : made.edits) {
        SCOPED_TRACE(song_edits::kind_name(edit.kind));
        if (edit.kind == EditKind::pan_mirrored) continue;
        const size_t at = layout.pattern_data[size_t(edit.place.pattern)];
        const size_t end = at + 2 + b.patterns[size_t(edit.place.pattern)]->size();
        const size_t table = layout.pattern_parapointers + 2 * size_t(edit.place.pattern);
        EXPECT_NE(song[end] | song[end + 1], 0);  // the bytes after are worth keeping
        ASSERT_GE(edit.bytes.size(), song.size());
        for (size_t i = 0; i < song.size(); ++i) {
            const bool own = (i >= at && i < end) || i == table || i == table + 1;
            if (!own) {
                EXPECT_EQ(edit.bytes[i], song[i]) << "byte " << i;
            }
        }
        EXPECT_EQ(load_song(edit.bytes).failure, Failure::none);
    }
}

// A song whose only notes lie where it never plays gets no edit, and says why.
TEST(SongEdits, NotesTheSongNeverReachesAreNotEdited) {
    S3mBuilder b;
    b.instruments = {looped_tone("tone", 64)};
    b.orders = {0, 1};
    S3mPattern jump;
    jump.command(0, 0, cmd('B'), 0);  // loops on its first row for ever
    S3mPattern unreached;
    for (int row = 0; row < 64; row += 8) unreached.note(row, 0, s3m_note(5, 0), 1);
    b.add_pattern(jump).add_pattern(unreached);
    const song_edits::SongEdits made = song_edits::make_edits(b.build());
    EXPECT_TRUE(made.error.empty());
    EXPECT_TRUE(made.edits.empty());
    EXPECT_EQ(made.skipped.size(), std::size(song_edits::all_kinds));

    std::vector<uint8_t> not_s3m = b.build();
    not_s3m[44] = 'X';
    EXPECT_FALSE(song_edits::make_edits(not_s3m).error.empty());
}

}  // namespace
