/*
 * Builds a small valid module from an S3M made with the test builder and converted, then a fixed
 * table of damages that each edit such bytes in one place, with the offset and a part of the
 * message the reader must report. The offsets come from damage_base: the frame is 1087 bytes, two
 * 33-byte instrument headers follow, then pattern 0 at p0, pattern 1 at p1, and the sample data at
 * samples. A caller applies a damage's edit to a copy of base_module() and checks the reader's
 * report against that entry.
 */
#include "tests/support/damaged_modules.h"

#include "convert/run.h"
#include "core/bytes.h"
#include "testkit/s3m_builder.h"

namespace s3m2qrn::testing {

using namespace damage_base;

std::vector<uint8_t> base_module() {
    S3mBuilder b;
    S3mInstrument looped = S3mInstrument::sample8("looped", std::vector<uint8_t>(10, 0x85));
    looped.loop_end = 10;
    looped.flags = 1;
    b.instruments = {looped, S3mInstrument::sample8("plain", std::vector<uint8_t>(20, 0x70))};
    S3mPattern first;
    // Row 0 holds channel 0 with note, instrument, volume and a D effect, and channel 2 with note
    // byte 255. These become the nine bytes starting at p0 that the damages from p0 to p0 + 6
    // edit.
    first.note(0, 0, s3m_note(4, 0), 1).volume(0, 0, 64).command(0, 0, cmd('D'), 0x0F);
    first.note(0, 2, 255, 1);
    b.add_pattern(first).add_pattern(S3mPattern{});
    b.orders = {0, 1};
    std::vector<uint8_t> out;
    // The table's offsets hold only for the converter's layout of this module: 1320 bytes, ending
    // with instrument 2's 20 sample bytes from 1300.
    convert_bytes(b.build(), out, 48);
    return out;
}

namespace {

// Shifts every later byte one place on; the long cast makes the iterator arithmetic signed.
void insert_at(std::vector<uint8_t>& f, size_t at, uint8_t byte) {
    f.insert(f.begin() + long(at), byte);
}
// The sample-data offset is a 24-bit little-endian field at 1084, inside the frame.
void set_sample_offset(std::vector<uint8_t>& f, uint32_t s) { put_le24(&f[1084], s); }

}  // namespace

const std::vector<Damage>& module_damages() {
    // The reported offset can differ from the edited one. "loop past the sample" writes instrument
    // 1's loop length at 1087 + 30 but is reported at 1087 + 27. "rows after a pattern break"
    // edits the effect at p0 + 4, and the report falls at p0 + 9, the first byte after row 0's
    // end.
    static const std::vector<Damage> damages = {
        {"signature", [](auto& f) { f[1082] = 'm'; }, 1080, "signature is not \"S3MP\""},
        {"channel count", [](auto& f) { f[20] = 3; }, 20, "channel count 3 is outside 4 to 32"},
        {"rate word", [](auto& f) { put_le16(&f[28], 16727); }, 28,
         "rate word 16727 is above 16726"},
        {"first pattern offset", [](auto& f) { put_le24(&f[table], p0 + 1); }, table,
         "pattern 0 begins at 1154, not right after the instrument headers at 1153"},
        {"offsets not increasing", [](auto& f) { put_le24(&f[table + 3], p0); }, table + 3,
         "pattern 1 begins at 1153, not after pattern 0"},
        {"offset past the end", [](auto& f) { put_le24(&f[table + 3], 70000); }, table + 3,
         "pattern 1 begins at 70000, past the end of the file"},
        {"byte after the table", [](auto& f) { f[900] = 7; }, 900,
         "byte 7 between the pattern offset table and the order count is not 0"},
        {"order count", [](auto& f) { put_le16(&f[950], 129); }, 950,
         "order count 129 is above 128"},
        {"order names no pattern", [](auto& f) { f[953] = 2; }, 953,
         "order 1 names pattern 2, but there are 2 patterns"},
        {"byte after the orders", [](auto& f) { f[1079] = 1; }, 1079,
         "byte 1 after the order list is not 0"},
        {"reserved byte", [](auto& f) { f[1087 + 25] = 1; }, 1087 + 25,
         "instrument 1: reserved byte is 1, not 0"},
        {"volume", [](auto& f) { f[1087 + 33 + 26] = 65; }, 1087 + 33 + 26,
         "instrument 2: volume 65 is above 64"},
        {"loop past the sample", [](auto& f) { put_be24(&f[1087 + 30], 11); }, 1087 + 27,
         "instrument 1: loop 0 + 11 runs past the sample length 10"},
        {"loop too short", [](auto& f) { put_be24(&f[1087 + 30], 7); }, 1087 + 30,
         "instrument 1: loop length 7 is below 8"},
        {"loop start alone", [](auto& f) { put_be24(&f[1087 + 33 + 27], 3); }, 1087 + 33 + 27,
         "instrument 2: loop start 3 without a loop length"},
        {"channel not below nch", [](auto& f) { f[p0] = 0xE4; }, p0,
         "pattern 0 row 0: channel 4 is not below the channel count 4"},
        {"channels out of order", [](auto& f) { f[p0 + 6] = 0x20; }, p0 + 6,
         "pattern 0 row 0: channel 0 follows channel 0"},
        {"empty instrument byte", [](auto& f) { f[p0 + 1] = 0; }, p0 + 1,
         "instrument byte holds neither an instrument nor a note"},
        {"note byte 0", [](auto& f) { f[p0 + 2] = 0; }, p0 + 2, "pattern 0 row 0: note byte is 0"},
        {"volume byte", [](auto& f) { f[p0 + 3] = 66; }, p0 + 3,
         "volume byte 66 is outside 1 to 65 and 129 to 193"},
        {"volume byte between", [](auto& f) { f[p0 + 3] = 128; }, p0 + 3, "volume byte 128"},
        {"effect code", [](auto& f) { f[p0 + 4] = 0x80 | 86; }, p0 + 4,
         "effect code 86 is above 85"},
        {"parameter byte 0", [](auto& f) { f[p0 + 5] = 0; }, p0 + 5,
         "pattern 0 row 0: parameter byte is 0"},
        {"empty effect byte", [](auto& f) { f[p0 + 4] = 0; }, p0 + 4,
         "effect byte holds neither an effect code nor a parameter"},
        {"empty channel byte", [](auto& f) { f[p0 + 9] = 0x01; }, p0 + 9,
         "pattern 0 row 1: channel byte announces nothing"},
        {"rows after a pattern break", [](auto& f) { f[p0 + 4] = 0x80 | 13; }, p0 + 9,
         "pattern 0: 63 bytes follow its stream, which ends after 1 rows with a pattern break"},
        {"65 rows",
         [](auto& f) {
             // A zero byte at p1 + 64 gives pattern 1 a 65th row end and moves the samples one
             // byte later. Raising the offset to samples + 1 keeps the sample data where the field
             // says, so only the extra row is reported.
             insert_at(f, p1 + 64, 0);
             set_sample_offset(f, samples + 1);
         },
         p1 + 64, "pattern 1: 1 bytes follow its stream, which ends after 64 rows"},
        {"63 rows",
         [](auto& f) {
             // Removing pattern 1's first row end leaves 63 rows. With the offset lowered to
             // match, the stream reaches the sample section at samples - 1 (1288) while in row 63.
             f.erase(f.begin() + p1);
             set_sample_offset(f, samples - 1);
         },
         samples - 1, "pattern 1: stream cut at 1288 in row 63, where the next section begins"},
        {"sample-data offset", [](auto& f) { set_sample_offset(f, samples + 1); }, p1 + 64,
         "pattern 1: 1 bytes follow its stream"},
        {"sample-data offset past the end", [](auto& f) { set_sample_offset(f, 5000); }, 1084,
         "sample-data offset 5000 lies outside"},
        {"gap byte", [](auto& f) { f[samples + 10] = 9; }, samples + 10,
         "byte 9 between the sample data of instruments is not 0"},
        {"byte after the samples", [](auto& f) { f.push_back(0); }, samples + 31,
         "1 bytes follow the last byte of sample data"},
        {"cut sample data", [](auto& f) { f.pop_back(); }, samples + 30,
         "instrument 2: its 20 bytes of sample data from 1300 run past the end of the file at "
         "1319"},
        {"file shorter than the frame", [](auto& f) { f.resize(1000); }, 1000,
         "shorter than the frame of 1087 bytes"},
        {"empty file", [](auto& f) { f.clear(); }, 0, "the file is 0 bytes long"},
        {"cut headers", [](auto& f) { f.resize(1100); }, 1100,
         "inside the instrument headers, which end at 1153"},
    };
    // The static table is built on the first call only, so every call returns the same entries.
    return damages;
}

}  // namespace s3m2qrn::testing
