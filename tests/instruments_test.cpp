/*
 * Checks how loading an S3M song turns each instrument header and its sample data into an
 * InstrumentSlot. It covers clamped header fields, emptied non-sample instruments, sample data
 * converted to 8-bit signed and packed one after another into the song's store, reads past the
 * source that come back as silence, and an oversized sample refused before the store is reserved.
 * Each test builds a song with S3mBuilder, loads it with load_song, and inspects `loaded.song`'s
 * instruments and store. sample_bytes reads a slot back through sample_byte, one byte per sample.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/bytes.h"
#include "testkit/s3m_builder.h"
#include "tests/support/song_fixture.h"

namespace s3m2qrn {
namespace {

using testing::layout_of;
using testing::load_song;
using testing::LoadedSong;
using testing::S3mBuilder;
using testing::S3mInstrument;

// Builds a song holding only the given instruments. Format 1 leaves sample bytes as stored; format
// 2 flips their top bit, as the cases of SampleDataBecomeEightBitSigned show (0x00 becomes 0x80).
S3mBuilder song_of(std::vector<S3mInstrument> instruments, uint16_t sample_format = 1) {
    S3mBuilder b;
    b.sample_format = sample_format;
    b.instruments = std::move(instruments);
    return b;
}

// Reads exactly `slot.length` bytes, one per sample, so a 16-bit sample also yields one byte per
// sample.
std::vector<uint8_t> sample_bytes(const Song& song, int i) {
    const InstrumentSlot& slot = song.instruments[i];
    std::vector<uint8_t> bytes;
    for (int32_t k = 0; k < slot.length; ++k) bytes.push_back(sample_byte(song, slot, k));
    return bytes;
}

// One header as written into the song and the slot fields the loader must produce from it.
struct HeaderCase {
    const char* name;
    int32_t length, loop_begin, loop_end;
    uint8_t flags, volume;
    int32_t c2spd;
    // expected
    int32_t length_out, loop_begin_out, loop_end_out, loop_on, volume_out, c2spd_out;
};

// The loader clamps fields in order: a length below 4, negative ones included, becomes 0 with loop
// begin -1; loop begin is pulled to length - 1; loop end is pulled to length; and the loop stays
// on only when end - begin is at least 8. Trace "loop begin past the end": begin 1000 becomes 499
// and end 1000 becomes 500, a loop of 1, so it is off. Volume is capped at 64, and a c2spd below
// 1024 or with its top bit set becomes 1024.
TEST(Instruments, ClampsHeaderFieldsInOrder) {
    const HeaderCase cases[] = {
        {"plain", 100, 10, 90, 1, 30, 8363, 100, 10, 90, 1, 30, 8363},
        {"length 3 is no sample", 3, 0, 0, 1, 70, 500, 0, -1, 0, 0, 64, 1024},
        {"length 4 kept", 4, 0, 4, 0, 64, 8363, 4, 0, 4, 0, 64, 8363},
        {"loop begin past the end", 500, 1000, 1000, 1, 64, 8363, 500, 499, 500, 0, 64, 8363},
        {"loop end 3 becomes 0", 500, 0, 3, 1, 64, 8363, 500, 0, 0, 0, 64, 8363},
        {"loop end past the end", 500, 100, 600, 1, 64, 8363, 500, 100, 500, 1, 64, 8363},
        {"loop of 7 is off", 500, 100, 107, 1, 64, 8363, 500, 100, 107, 0, 64, 8363},
        {"loop of 8 is on", 500, 100, 108, 1, 64, 8363, 500, 100, 108, 1, 64, 8363},
        {"loop flag clear", 500, 100, 400, 0, 64, 8363, 500, 100, 400, 0, 64, 8363},
        {"volume 65", 100, 0, 0, 0, 65, 8363, 100, 0, 0, 0, 64, 8363},
        {"volume 255", 100, 0, 0, 0, 255, 8363, 100, 0, 0, 0, 64, 8363},
        {"c2spd 1023", 100, 0, 0, 0, 64, 1023, 100, 0, 0, 0, 64, 1024},
        {"c2spd 0", 100, 0, 0, 0, 64, 0, 100, 0, 0, 0, 64, 1024},
        {"c2spd top bit set", 100, 0, 0, 0, 64, -1, 100, 0, 0, 0, 64, 1024},
        {"c2spd 96000", 100, 0, 0, 0, 64, 96000, 100, 0, 0, 0, 64, 96000},
        {"negative length", -5, 0, 0, 0, 64, 8363, 0, -1, 0, 0, 64, 8363},
        // A negative loop begin passes the clamp and the loop can stay on.
        {"negative loop begin", 100, -10, 50, 1, 64, 8363, 100, -10, 50, 1, 64, 8363},
        {"loop begin with top bit set", 100, INT32_MIN, 50, 1, 64, 8363, 100, INT32_MIN, 50, 0, 64,
         8363},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        S3mInstrument ins;
        ins.length = c.length;
        ins.loop_begin = c.loop_begin;
        ins.loop_end = c.loop_end;
        ins.flags = c.flags;
        ins.volume = c.volume;
        ins.c2spd = c.c2spd;
        // Only as many data bytes as a non-negative length asks for, so the negative-length case
        // writes none.
        ins.data.assign(size_t(std::max(c.length, 0)), 7);
        LoadedSong loaded = load_song(song_of({ins}).build());
        ASSERT_EQ(loaded.failure, Failure::none);
        const InstrumentSlot& slot = loaded.song->instruments[0];
        EXPECT_EQ(slot.length, c.length_out);
        EXPECT_EQ(slot.loop_begin, c.loop_begin_out);
        EXPECT_EQ(slot.loop_end, c.loop_end_out);
        EXPECT_EQ(slot.loop_on, c.loop_on);
        EXPECT_EQ(slot.volume, c.volume_out);
        EXPECT_EQ(slot.c2spd, c.c2spd_out);
        // An 8-bit sample takes one store byte per sample, so the store's fill equals the clamped
        // length, and a sample clamped to 0 reserves nothing.
        EXPECT_EQ(slot.has_data, c.length_out > 0 ? 1 : 0);
        EXPECT_EQ(loaded.song->store.used, c.length_out);
    }
}

// Types 0 and 2 are not sampled instruments: whatever their header holds, the slot keeps only the
// name, c2spd goes back to 8363, every numeric field is 0, and no store is reserved.
TEST(Instruments, NonSampleInstrumentKeepsOnlyItsName) {
    for (uint8_t type : {uint8_t(0), uint8_t(2)}) {
        S3mInstrument ins = S3mInstrument::sample8("Adlib thing", std::vector<uint8_t>(100, 1));
        ins.type = type;
        ins.volume = 50;
        ins.c2spd = 20000;
        ins.flags = 5;
        LoadedSong loaded = load_song(song_of({ins}).build());
        const InstrumentSlot& slot = loaded.song->instruments[0];
        // Compares 11 bytes, the length of "Adlib thing".
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(slot.name), 11), "Adlib thing");
        EXPECT_EQ(slot.c2spd, 8363);
        EXPECT_EQ(slot.length + slot.volume + slot.loop_on + slot.sixteen_bit + slot.has_data, 0);
        EXPECT_EQ(loaded.song->store.capacity, 0);
    }
}

// A 16-bit sample keeps the high byte of each little-endian pair. For example, 0x34 0x12 gives
// 0x12, and in format 2 0x12 ^ 0x80 gives 0x92 while 0xAB gives 0x2B.
TEST(Instruments, SampleDataBecomeEightBitSigned) {
    struct Case {
        const char* name;
        uint8_t flags;
        uint16_t format;
        std::vector<uint8_t> stored;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {"8-bit signed", 0, 1, {0x00, 0x80, 0xFF, 0x12}, {0x00, 0x80, 0xFF, 0x12}},
        {"8-bit unsigned", 0, 2, {0x00, 0x80, 0xFF, 0x12}, {0x80, 0x00, 0x7F, 0x92}},
        {"16-bit signed", 4, 1, {0x34, 0x12, 0xCD, 0xAB, 1, 2, 3, 4}, {0x12, 0xAB, 2, 4}},
        {"16-bit unsigned", 4, 2, {0x34, 0x12, 0xCD, 0xAB, 1, 2, 3, 4}, {0x92, 0x2B, 0x82, 0x84}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        S3mInstrument ins;
        ins.flags = c.flags;
        ins.data = c.stored;
        // The length counts samples, so 16-bit data take two bytes per sample.
        ins.length = int32_t(c.flags & 4 ? c.stored.size() / 2 : c.stored.size());
        LoadedSong loaded = load_song(song_of({ins}, c.format).build());
        EXPECT_EQ(sample_bytes(*loaded.song, 0), c.expected);
        EXPECT_EQ(loaded.song->instruments[0].sixteen_bit, (c.flags & 4) != 0);
    }
}

// Wide's 100 samples fill store bytes 0 to 199 with one byte each, plus its second 100. The empty
// middle instrument takes nothing, so narrow starts at 200, and 200 + 50 = 250 bytes are used.
// Each value 0x0100 keeps its high byte 1.
TEST(Instruments, SixteenBitSamplesTakeTwiceTheirLengthInTheStore) {
    S3mInstrument wide = S3mInstrument::sample16("wide", std::vector<int16_t>(100, 0x0100));
    S3mInstrument narrow = S3mInstrument::sample8("narrow", std::vector<uint8_t>(50, 9));
    LoadedSong loaded = load_song(song_of({wide, S3mInstrument::none(), narrow}).build());
    const Song& song = *loaded.song;
    EXPECT_EQ(song.instruments[0].data_offset, 0);
    EXPECT_EQ(song.instruments[2].data_offset, 200);
    EXPECT_EQ(song.store.used, 250);
    EXPECT_EQ(sample_bytes(song, 0), std::vector<uint8_t>(100, 1));
    EXPECT_EQ(sample_bytes(song, 2), std::vector<uint8_t>(50, 9));
}

// The loader keeps only the low word of the paragraph, so it reads at 0x0010 * 16 = 256 and not at
// 1048832, which the 40000-byte file does not reach. The bytes written at 256..259 are
// `uint8_t(0x40 + 256)` onward, that is 0x40..0x43.
TEST(Instruments, DataPositionBeyondTheSourceKeepsItsLow16Bits) {
    S3mInstrument ins = S3mInstrument::sample8("far", std::vector<uint8_t>(4, 0));
    ins.data_paragraph = 0x010010;  // high byte 1, low word 0x0010: offset 1048832
    S3mBuilder b = song_of({ins});
    std::vector<uint8_t> bytes = b.build();
    bytes.resize(40000);
    for (size_t i = 256; i < 260; ++i) bytes[i] = uint8_t(0x40 + i);  // what offset 256 holds
    // Header and the data where the builder put them lie before offset 256.
    ASSERT_LE(layout_of(b).sample_data[0] + 4, 256u);
    LoadedSong loaded = load_song(bytes);
    EXPECT_EQ(sample_bytes(*loaded.song, 0), (std::vector<uint8_t>{0x40, 0x41, 0x42, 0x43}));
}

// Only the first three samples are in the file, so the other seven read as 0 in both formats:
// missing data are not given format 2's top-bit flip. The 16-bit case's lone low byte does not
// make a fourth sample.
TEST(Instruments, SampleDataTheSourceDoesNotHoldAreSilence) {
    for (uint16_t format : {uint16_t(1), uint16_t(2)}) {
        for (uint8_t flags : {uint8_t(0), uint8_t(4)}) {
            SCOPED_TRACE(::testing::Message() << "format " << format << " flags " << int(flags));
            S3mInstrument ins;
            ins.flags = flags;
            ins.length = 10;
            ins.data.assign(flags ? 20 : 10, 0x90);
            S3mBuilder b = song_of({ins}, format);
            std::vector<uint8_t> bytes = b.build();
            // Keep the first 3 samples only; a 16-bit one keeps a lone low byte after them.
            bytes.resize(layout_of(b).sample_data[0] + (flags ? 7 : 3));
            LoadedSong loaded = load_song(bytes);
            uint8_t kept = format == 2 ? 0x10 : 0x90;
            std::vector<uint8_t> expected = {kept, kept, kept, 0, 0, 0, 0, 0, 0, 0};
            EXPECT_EQ(sample_bytes(*loaded.song, 0), expected);
        }
    }
}

// The file is padded with 0x55 to a multiple of 16 plus 16 more, and the data paragraph (header
// offset 14) is set to the padded size divided by 16. The data thus begin exactly at the end of
// the source: all 8 samples are silence, and none of the 0x55 bytes before that offset is read.
TEST(Instruments, DataAtExactlyTheSourceSizeIsReadThere) {
    S3mInstrument ins = S3mInstrument::sample8("end", {});
    ins.length = 8;
    S3mBuilder b = song_of({ins});
    std::vector<uint8_t> bytes = b.build();
    bytes.resize((bytes.size() + 15) / 16 * 16 + 16, 0x55);
    put_le16(&bytes[layout_of(b).instrument_headers[0] + 14], uint32_t(bytes.size() / 16));
    LoadedSong loaded = load_song(bytes);
    EXPECT_EQ(sample_bytes(*loaded.song, 0), std::vector<uint8_t>(8, 0));
}

// With parapointer 0, the instrument header is read from file offset 0, so the song's own header
// bytes become the instrument's fields.
TEST(Instruments, ParapointerZeroReadsTheHeaderAtTheStartOfTheFile) {
    S3mBuilder b = song_of({S3mInstrument::none()});
    // The title's first byte is the type byte and its bytes 16 to 19 the sample length.
    b.title = std::string("\x01") + "bcdefghijklmnop" + std::string("\x10\0\0\0", 4);
    std::vector<uint8_t> bytes = b.build();
    // Points the first instrument's parapointer at offset 0.
    put_le16(&bytes[layout_of(b).instrument_parapointers], 0);
    LoadedSong loaded = load_song(bytes);
    ASSERT_EQ(loaded.failure, Failure::none);
    const InstrumentSlot& slot = loaded.song->instruments[0];
    EXPECT_EQ(slot.has_data, 1);
    EXPECT_EQ(slot.length, 16);
    EXPECT_EQ(slot.volume, 26);         // offset 28: the byte after the title
    EXPECT_EQ(slot.c2spd, 0x00010001);  // offset 32: the order and instrument counts
    EXPECT_EQ(slot.name[0], 64);        // offset 48: global volume, speed, tempo
    EXPECT_EQ(slot.name[1], 6);
    EXPECT_EQ(slot.name[2], 125);
}

// The 16-bit sample of 16777216 samples is refused with sample_too_long, although a valid
// instrument follows it. The store keeps capacity 0, and the console never reports instruments as
// loaded.
TEST(Instruments, OversizedSampleIsRefusedBeforeAnyMemoryIsReserved) {
    S3mInstrument small = S3mInstrument::sample8("small", std::vector<uint8_t>(4, 0));
    S3mInstrument huge = S3mInstrument::sample8("huge", {});
    huge.length = 16777216;
    huge.flags = 4;
    LoadedSong loaded = load_song(song_of({huge, small}).build());
    EXPECT_EQ(loaded.failure, Failure::sample_too_long);
    EXPECT_EQ(loaded.song->store.capacity, 0);
    EXPECT_EQ(loaded.console.text.find("instruments loaded"), std::string::npos);
}

}  // namespace
}  // namespace s3m2qrn
