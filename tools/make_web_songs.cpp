// Builds the songs the page's browser test drops besides the example song:
//   large.s3m        about 1 MB: 16 looped instruments of 64,000 samples each, one pattern
//   instruments.s3m  60 instruments: refused under the default limit, converted with -maxinstr 60
//   damaged.s3m      a song whose one pattern's length word claims 65,535 bytes
//   markers.s3m      "+++" markers in the order list (0 +++ 1 +++ +++ 2 3 ---): four patterns,
//                    each holding one long note of its own pitch from row 0 (the module
//                    numbers its orders without the markers, the tracker with them)
//
//   make_web_songs DIR
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "testkit/s3m_builder.h"

using namespace s3m2qrn::testing;

namespace {

// A sample of `length` unsigned bytes: a saw wave whose cycle length depends on `seed`.
S3mInstrument saw(const std::string& name, int length, int seed) {
    std::vector<uint8_t> bytes(size_t(length), 0);
    const int cycle = 32 + 4 * seed;
    for (int i = 0; i < length; ++i) bytes[size_t(i)] = uint8_t(64 + (i % cycle) * 128 / cycle);
    S3mInstrument ins = S3mInstrument::sample8(name, bytes);
    ins.loop_begin = 0;
    ins.loop_end = length;
    ins.flags = 1;
    ins.volume = 40;
    return ins;
}

// One pattern playing each instrument in turn on four channels.
S3mPattern turns(int instruments) {
    S3mPattern pattern;
    for (int row = 0; row < 64; row += 4) {
        const int ins = 1 + (row / 4) % instruments;
        pattern.note(row, (row / 4) % 4, s3m_note(4, (row / 4) % 12), uint8_t(ins));
    }
    pattern.command(63, 0, cmd('C'), 0);
    return pattern;
}

bool write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_web_songs DIR\n", stderr);
        return 1;
    }
    const std::string folder = argv[1];

    S3mBuilder large;
    large.title = "Large song";
    for (int i = 0; i < 16; ++i)
        large.instruments.push_back(saw("Saw " + std::to_string(i + 1), 64000, i));
    large.add_pattern(turns(16));

    S3mBuilder many;
    many.title = "Sixty instruments";
    for (int i = 0; i < 60; ++i)
        many.instruments.push_back(saw("Short " + std::to_string(i + 1), 256, i % 8));
    many.add_pattern(turns(60));

    // A length word no ScreamTracker 3 pattern has (at most 10,240 bytes).
    S3mBuilder damaged = large;
    damaged.title = "Damaged song";
    damaged.instruments.resize(2);
    std::vector<uint8_t> damaged_bytes = damaged.build();
    const S3mLayout layout = layout_of(damaged);
    damaged_bytes[layout.pattern_data[0]] = 0xFF;
    damaged_bytes[layout.pattern_data[0] + 1] = 0xFF;

    S3mBuilder markers;
    markers.title = "Order markers";
    markers.instruments.push_back(saw("Held saw", 4000, 3));
    for (int p = 0; p < 4; ++p) {
        S3mPattern held;
        held.note(0, 0, s3m_note(4, 3 * p), 1);
        held.note(32, 1, s3m_note(5, 3 * p), 1);
        markers.add_pattern(held);
    }
    // An even count, as ScreamTracker 3 saves the list: the instrument pointers follow it.
    markers.orders = {0, 254, 1, 254, 254, 2, 3, 255};

    const bool written = write(folder + "/large.s3m", large.build()) &&
                         write(folder + "/instruments.s3m", many.build()) &&
                         write(folder + "/damaged.s3m", damaged_bytes) &&
                         write(folder + "/markers.s3m", markers.build());
    if (!written) {
        std::fprintf(stderr, "make_web_songs: can't write into \"%s\"\n", folder.c_str());
        return 1;
    }
    return 0;
}
