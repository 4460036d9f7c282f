/*
 * Converts S3M songs, built in code or read from the examples, and reads the Quarnel bytes back
 * with read_quarnel. Header fields, pans, orders, instruments and every pattern entry are checked
 * against the loaded song and the effect translation. Damaged files are then fed to the reader:
 * each listed damage must be reported at its offset, every truncation must be invalid, and random
 * damage must keep rows and violation counts bounded, whether read from bytes or from a Source. A
 * Source claiming a gigabyte checks how much the reader actually reads, and the last test inverts
 * the rate word.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "convert/effects.h"
#include "convert/run.h"
#include "convert/writer.h"
#include "core/bytes.h"
#include "qrn/reader.h"
#include "testkit/s3m_builder.h"
#include "tests/support/damaged_modules.h"
#include "tests/support/song_fixture.h"
#include "tests/support/test_files.h"

namespace s3m2qrn {
namespace {

using testing::cmd;
using testing::s3m_note;
using testing::S3mBuilder;
using testing::S3mInstrument;
using testing::S3mPattern;

// One line per violation with offset and message; it serves as failure text and, in
// SurvivesRandomDamage, as the thing two readings must agree on.
std::string listed(const QrnModule& m) {
    std::string out;
    for (const QrnViolation& v : m.violations)
        out += std::to_string(v.offset) + ": " + v.message + "\n";
    return out;
}

// A failed conversion is reported with the console text, but whatever output there is still gets
// returned, so callers go on to check it.
std::vector<uint8_t> convert(const std::vector<uint8_t>& s3m, int max_instruments = 48) {
    std::vector<uint8_t> out;
    RunResult r = convert_bytes(s3m, out, max_instruments);
    EXPECT_EQ(r.exit_code, 0) << r.console;
    return out;
}

// What the stream must hold for a visited cell, given its translated effect.
QrnEntry expected_entry(const PatternCell& cell, int channel, Effect effect) {
    QrnEntry e;
    e.channel = uint8_t(channel);
    // Instrument numbers of 128 and above are written as no instrument.
    const uint8_t instrument = cell.instrument < 128 ? cell.instrument : 0;
    // The instrument field is announced whenever there is a note, even with instrument 0.
    e.has_instrument = cell.note != 0 || instrument != 0;
    e.instrument = instrument;
    e.has_note = cell.note != 0;
    e.note = cell.note;
    e.has_volume = cell.volume_kind == VolumeKind::volume || cell.volume_kind == VolumeKind::pan;
    // Volume v is stored as v + 1 and pan v as v + 129, the ranges volume_column reads: volume 64
    // becomes 65, and pan 32 becomes 161.
    e.volume_byte = uint8_t(cell.volume_kind == VolumeKind::volume ? cell.volume + 1
                            : cell.volume_kind == VolumeKind::pan  ? cell.volume + 129
                                                                   : 0);
    // The effect is announced when its code or its parameter is nonzero; a parameter byte follows
    // only when the parameter is nonzero.
    e.has_effect = effect.code != 0 || effect.parameter != 0;
    e.effect = effect.code;
    e.has_parameter = effect.parameter != 0;
    e.parameter = effect.parameter;
    return e;
}

void expect_same_entry(const QrnEntry& got, const QrnEntry& want) {
    EXPECT_EQ(got.channel, want.channel);
    EXPECT_EQ(got.has_instrument, want.has_instrument);
    EXPECT_EQ(got.instrument, want.instrument);
    EXPECT_EQ(got.has_note, want.has_note);
    // Without a note the reader leaves the note at 0, so that is what it is compared with.
    EXPECT_EQ(got.note, want.has_note ? want.note : 0);
    EXPECT_EQ(got.has_volume, want.has_volume);
    EXPECT_EQ(got.volume_byte, want.volume_byte);
    EXPECT_EQ(got.has_effect, want.has_effect);
    EXPECT_EQ(got.effect, want.effect);
    EXPECT_EQ(got.has_parameter, want.has_parameter);
    EXPECT_EQ(got.parameter, want.parameter);
}

// Converts the song and reads the output back: it must be valid and hold what the song held,
// every visited cell with the effect the translation gives it.
void expect_round_trip(const std::vector<uint8_t>& s3m, int max_instruments = 48) {
    std::vector<uint8_t> out = convert(s3m, max_instruments);
    // The same bytes are loaded with the same instrument limit, giving the Song that the output
    // must match.
    testing::LoadedSong loaded = testing::load_song(s3m, max_instruments);
    ASSERT_EQ(loaded.failure, Failure::none);
    const Song& song = *loaded.song;
    QrnModule m = read_quarnel(out);
    ASSERT_TRUE(m.valid()) << listed(m);

    EXPECT_EQ(m.file_size, out.size());
    EXPECT_TRUE(std::equal(m.title.begin(), m.title.end(), song.title));
    EXPECT_EQ(m.channel_count, song.channel_count);
    EXPECT_EQ(m.instrument_count, song.instrument_count);
    EXPECT_EQ(m.initial_speed, song.initial_speed);
    EXPECT_EQ(m.initial_tempo, song.initial_tempo);
    ASSERT_EQ(m.pans.size(), size_t(song.channel_count));
    for (int k = 0; k < song.channel_count; ++k)
        EXPECT_EQ(m.pans[size_t(k)], qrn_layout::pan_byte(song.channel_pan[k]));
    EXPECT_EQ(m.orders, std::vector<uint8_t>(song.orders, song.orders + song.order_count));
    EXPECT_EQ(m.sample_data_offset, get_le24(&out[qrn_layout::sample_offset_at]));

    ASSERT_EQ(m.instruments.size(), size_t(song.instrument_count));
    for (int i = 0; i < song.instrument_count; ++i) {
        SCOPED_TRACE("instrument " + std::to_string(i));
        const InstrumentSlot& slot = song.instruments[i];
        const QrnInstrument& ins = m.instruments[size_t(i)];
        EXPECT_TRUE(std::equal(ins.name.begin(), ins.name.end(), slot.name));
        EXPECT_EQ(ins.length, uint32_t(slot.length));
        EXPECT_EQ(ins.volume, slot.volume);
        // With the loop off, both loop fields must be 0; otherwise the length is end minus begin.
        EXPECT_EQ(ins.loop_start, slot.loop_on ? uint32_t(slot.loop_begin) : 0u);
        EXPECT_EQ(ins.loop_length, slot.loop_on ? uint32_t(slot.loop_end - slot.loop_begin) : 0u);
        EXPECT_EQ(ins.rate_word, qrn_layout::rate_word(slot.c2spd));
        const uint8_t* data = song.store.data + slot.data_offset;
        EXPECT_EQ(ins.data, std::vector<uint8_t>(data, data + slot.length));
    }

    ASSERT_EQ(m.patterns.size(), size_t(song.pattern_count));
    // One memory runs through all patterns in pattern-number order, not order-list order, as the
    // writer's effect recall does, so a recalled parameter can come from a pattern no order plays.
    EffectMemory memory = effect_memory_for(song);
    for (int p = 0; p < song.pattern_count; ++p) {
        const QrnPattern& pattern = m.patterns[size_t(p)];
        bool end_pattern = false;
        int row = 0;
        // translate_effect sets end_pattern on a break, so the loop stops after the break row or
        // after 64 rows. The rows counted then must equal the rows the reader decoded.
        for (; row < 64 && !end_pattern; ++row) {
            SCOPED_TRACE("pattern " + std::to_string(p) + " row " + std::to_string(row));
            ASSERT_LT(size_t(row), pattern.rows.size());
            std::vector<QrnEntry> want;
            for (int c = 0; c < song.channel_count; ++c) {
                PatternCell cell = testing::cell_at(song, p, row, c);
                Effect effect = translate_effect(memory, c, cell.command, cell.info, end_pattern);
                QrnEntry e = expected_entry(cell, c, effect);
                // Cells that announce nothing have no entry in the stream; a note counts, since it
                // always announces the instrument field.
                if (e.has_instrument || e.has_volume || e.has_effect) want.push_back(e);
            }
            const std::vector<QrnEntry>& got = pattern.rows[size_t(row)].entries;
            ASSERT_EQ(got.size(), want.size());
            for (size_t k = 0; k < want.size(); ++k) expect_same_entry(got[k], want[k]);
        }
        EXPECT_EQ(pattern.rows.size(), size_t(row)) << "pattern " << p;
    }
}

// Every field of the stream, a break, cells past the channel count and odd instruments.
S3mBuilder rich_song() {
    S3mBuilder b;
    b.title = "A title longer than twenty bytes";
    b.channel_settings = S3mBuilder::default_channels(6);
    b.default_pan = 252;
    // Only the first four channels get entries; the rest of the table stays zero.
    b.panning_table = std::array<uint8_t, 32>{0x20, 0x2F, 0x0F, 0x37};
    S3mInstrument looped = S3mInstrument::sample8("looped", std::vector<uint8_t>(300, 0x90));
    looped.loop_begin = 20;
    looped.loop_end = 280;
    looped.flags |= 1;
    S3mInstrument deep = S3mInstrument::sample16("deep", std::vector<int16_t>(64, -1000));
    deep.c2spd = 22050;
    deep.volume = 30;
    S3mInstrument empty = S3mInstrument::sample8("empty", {});
    b.instruments = {looped, S3mInstrument::none("text only"), deep, empty};
    b.orders = {1, 0, 254, 1, 255, 0};

    S3mPattern first;
    first.note(0, 0, s3m_note(4, 0), 1).volume(0, 0, 64).command(0, 0, cmd('D'), 0x0F);
    first.note(0, 5, s3m_note(9, 11), 3).volume(0, 5, 0xA0).command(0, 5, cmd('J'), 0x37);
    first.note(1, 1, testing::note_off, 0).command(1, 2, cmd('E'), 0xF3).command(1, 3, cmd('Q'), 0);
    first.note(2, 2, s3m_note(2, 3), 9).command(2, 3, cmd('S'), 0x84).command(2, 4, cmd('V'), 0x20);
    first.command(3, 1, cmd('D'), 0).command(3, 2, cmd('E'), 0).command(3, 4, cmd('A'), 0);
    first.note(5, 1, s3m_note(3, 3), 100).note(6, 1, s3m_note(3, 3), 200);  // no such instruments
    first.note(4, 12, s3m_note(4, 0), 1).command(4, 20, cmd('C'), 0);  // channels at or above nch
    first.command(10, 3, cmd('C'), 0x10).note(10, 5, s3m_note(5, 0), 2);
    first.note(11, 0, s3m_note(4, 0), 1);  // after the break: dropped
    S3mPattern second;
    second.command(0, 1, cmd('K'), 0).command(0, 2, cmd('F'), 0xE6).command(63, 5, cmd('T'), 0x7D);
    b.add_pattern(first).add_pattern(second);
    b.patterns.emplace_back(std::nullopt);  // parapointer 0: an empty pattern
    return b;
}

TEST(QrnReader, RoundTripsTheExampleSong) {
    expect_round_trip(testing::read_file(S3M2QRN_SOURCE_DIR "/examples/sketch.s3m"));
}

TEST(QrnReader, RoundTripsASongWithEveryKindOfCell) { expect_round_trip(rich_song().build()); }

TEST(QrnReader, RoundTripsASongWithoutPatternsOrSampleData) {
    S3mBuilder b;
    b.instruments = {S3mInstrument::none("a"), S3mInstrument::sample8("b", {})};
    b.orders = {255};
    std::vector<uint8_t> out = convert(b.build());
    QrnModule m = read_quarnel(out);
    EXPECT_TRUE(m.valid()) << listed(m);
    EXPECT_TRUE(m.patterns.empty());
    EXPECT_TRUE(m.orders.empty());
    // No instrument has sample bytes, so the file ends exactly where sample data would begin.
    EXPECT_EQ(m.sample_data_offset, 1087u + 2 * 33);
    EXPECT_EQ(m.file_size, m.sample_data_offset);
    expect_round_trip(b.build());
}

TEST(QrnReader, CountsAPatternTableThatFillsTheFrameUpToTheOrderCount) {
    // 32 channels and 48 instruments leave room for exactly 266 table entries.
    S3mBuilder b;
    b.channel_settings = S3mBuilder::default_channels(32);
    b.instruments.assign(48, S3mInstrument::none());
    b.instruments[47] = S3mInstrument::sample8("last", std::vector<uint8_t>(16, 1));
    S3mPattern busy;
    for (int c = 0; c < 32; ++c)
        busy.note(c, c, s3m_note(5, c % 12), uint8_t(c + 1)).command(c, c, cmd('H'), 0x44);
    b.add_pattern(busy);
    // The pattern list is filled up to 266 with empty patterns, so orders 200 and 100 name
    // patterns that exist.
    b.patterns.resize(266);
    b.orders = {0, 200, 100};
    std::vector<uint8_t> out = convert(b.build());
    QrnModule m = read_quarnel(out);
    EXPECT_TRUE(m.valid()) << listed(m);
    EXPECT_EQ(m.patterns.size(), 266u);
    EXPECT_EQ(m.orders, (std::vector<uint8_t>{0, 200, 100}));
    expect_round_trip(b.build());
}

using testing::base_module;
using testing::Damage;
using namespace testing::damage_base;

// The damage cases give offsets relative to p0, p1 and samples, so this pins those values and the
// bytes that the first pattern starts with.
TEST(QrnReader, BaseOfTheDamagedFilesIsAsExpected) {
    std::vector<uint8_t> f = base_module();
    QrnModule m = read_quarnel(f);
    ASSERT_TRUE(m.valid()) << listed(m);
    EXPECT_EQ(m.pattern_offsets, (std::vector<uint32_t>{p0, p1}));
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + p0, f.begin() + p0 + 9),
              (std::vector<uint8_t>{0xE0, 0x81, 0x3C, 0x41, 0x8A, 0x0F, 0x22, 0x01, 0x00}));
    EXPECT_EQ(m.sample_data_offset, samples);
    EXPECT_EQ(m.instruments[0].loop_length, 10u);
    EXPECT_EQ(m.instruments[1].data_offset, samples + 11);
    EXPECT_EQ(f.size(), samples + 31);
}

// Each damage must produce a violation at its own offset whose message contains the expected text,
// and the list must be sorted by offset.
TEST(QrnReader, ReportsEachDamageAtItsOffset) {
    for (const Damage& c : testing::module_damages()) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> f = base_module();
        c.damage(f);
        QrnModule m = read_quarnel(f);
        ASSERT_FALSE(m.valid());
        bool found =
            std::any_of(m.violations.begin(), m.violations.end(), [&](const QrnViolation& v) {
                return v.offset == c.offset && v.message.find(c.message) != std::string::npos;
            });
        EXPECT_TRUE(found) << "expected at " << c.offset << ": " << c.message << "\ngot:\n"
                           << listed(m);
        EXPECT_TRUE(
            std::is_sorted(m.violations.begin(), m.violations.end(),
                           [](const auto& a, const auto& b) { return a.offset < b.offset; }));
    }
}

TEST(QrnReader, NoticesEveryCutOfAValidFile) {
    std::vector<uint8_t> f = base_module();
    // Every proper prefix, down to the empty file, must be invalid; the whole file is not tried.
    for (size_t n = 0; n < f.size(); ++n) {
        QrnModule m = read_quarnel(std::span<const uint8_t>(f.data(), n));
        EXPECT_FALSE(m.valid()) << "cut at " << n;
    }
}

TEST(QrnReader, SurvivesRandomDamage) {
    std::vector<uint8_t> base = base_module();
    // A fixed seed makes every round repeatable, so a failing round number can be reproduced.
    std::mt19937 random(12345);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> f = base;
        const int flips = 1 + int(random() % 8);
        for (int k = 0; k < flips; ++k) f[random() % f.size()] = uint8_t(random());
        // Every third round also cuts the file to a random length between 0 and its full size.
        if (round % 3 == 0) f.resize(random() % (f.size() + 1));
        QrnModule m = read_quarnel(f);
        for (const QrnPattern& p : m.patterns) EXPECT_LE(p.rows.size(), 64u);
        EXPECT_LE(m.violations.size(), max_listed_violations + 1);
        // Reading from a source finds the same violations as reading the bytes.
        MemorySource source(f);
        EXPECT_EQ(listed(read_quarnel(source)), listed(m)) << "round " << round;
    }
    // Every byte a stream can hold, as a stream that runs to the end of the file.
    std::vector<uint8_t> garbage = base;
    // From the first pattern's offset to 300000 bytes, everything is random, so pattern streams
    // can run on to the end of the file.
    garbage.resize(300000);
    for (size_t i = p0; i < garbage.size(); ++i) garbage[i] = uint8_t(random() | 0x1F);
    QrnModule m = read_quarnel(garbage);
    EXPECT_FALSE(m.valid());
    EXPECT_LE(m.violations.size(), max_listed_violations + 1);
}

// A module with 1 GiB of sample data that holds bytes only where the reader is known to look.
class HugeModule final : public Source {
public:
    // size() claims 1 GiB; read_at serves the held head bytes and zeros beyond them, always
    // reports n bytes read, and adds every request to read_.
    explicit HugeModule(std::vector<uint8_t> head) : head_(std::move(head)) {}
    int64_t size() const override { return int64_t(1) << 30; }
    size_t read_at(int64_t offset, uint8_t* dst, size_t n) override {
        read_ += n;
        for (size_t k = 0; k < n; ++k) {
            const uint64_t at = uint64_t(offset) + k;
            dst[k] = at < head_.size() ? head_[at] : 0;
        }
        return n;
    }
    uint64_t read_ = 0;

private:
    std::vector<uint8_t> head_;
};

TEST(QrnReader, ReadsAHugeFileWithoutItsSampleData) {
    std::vector<uint8_t> f = base_module();
    f.resize(f.size() - 30);  // the sample data of the base module
    HugeModule source(f);
    QrnModule m = read_quarnel(source);
    // The header lengths do not cover the gigabyte: that is found, and read bytewise.
    ASSERT_FALSE(m.valid());
    EXPECT_NE(m.violations.back().message.find("follow the last byte of sample data"),
              std::string::npos)
        << listed(m);
    // Less than 17 MiB may be read out of the claimed gigabyte, and no instrument's data may be
    // loaded.
    EXPECT_LT(source.read_, uint64_t(17) << 20);
    for (const QrnInstrument& ins : m.instruments) EXPECT_TRUE(ins.data.empty());
}

TEST(QrnReader, RateOfWordInvertsTheRateWord) {
    for (int32_t c2spd : {1024, 8000, 8363, 16726, 22050, 44100}) {
        uint32_t rate = rate_of_word(qrn_layout::rate_word(c2spd));
        // The tolerance is one part in a thousand plus one, so 44100 may come back anywhere from
        // 44055 to 44145.
        EXPECT_NEAR(double(rate), double(c2spd), c2spd / 1000.0 + 1) << c2spd;
    }
    EXPECT_EQ(rate_of_word(2048), 8363u);
    EXPECT_EQ(rate_of_word(0), 0u);
}

}  // namespace
}  // namespace s3m2qrn
