// Builds the benchmark songs deterministically into a folder:
//
//   make_bench_songs OUTPUT_DIR
//
// large.s3m   32 channels, 200 dense patterns using every command, 48 instruments (40 of them
//             16-bit), about 45 MB
// typical.s3m 8 channels, 16 patterns, 10 instruments, about 200 KB
// batch/song-01.s3m ... song-25.s3m
//             the batch of typical songs: 10 KB to 600 KB in even steps of their logarithm,
//             4 to 16 channels, 2 to 60 patterns, 4 to 16 instruments, 8-bit, 16-bit or mixed

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "testkit/s3m_builder.h"

using namespace s3m2qrn::testing;

namespace {

// A fixed linear congruential generator: the same songs on every machine.
struct Lcg {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

// A decaying tone with some noise, as signed values in -1..1.
double wave(Lcg& rng, int instrument, int32_t i, int32_t length) {
    double t = double(i) / double(length);
    double tone = std::sin(double(i) * (0.01 + 0.002 * instrument));
    double noise = double(rng.below(2001)) / 1000.0 - 1.0;
    return (0.8 * tone + 0.2 * noise) * (1.0 - 0.7 * t);
}

// Unsigned sample data (sample format 2), looped over the second half when `loop`.
S3mInstrument make_instrument(Lcg& rng, int index, int32_t length, bool sixteen_bit, bool loop) {
    S3mInstrument ins;
    ins.name = "bench " + std::to_string(index + 1);
    ins.length = length;
    ins.volume = uint8_t(32 + index % 33);
    ins.c2spd = 8363 + 100 * index;
    ins.data.reserve(size_t(length) * (sixteen_bit ? 2 : 1));
    for (int32_t i = 0; i < length; ++i) {
        double v = wave(rng, index, i, length);
        if (sixteen_bit) {
            uint16_t s = uint16_t(int32_t(std::lround(v * 32767.0)) + 32768);
            ins.data.push_back(uint8_t(s));
            ins.data.push_back(uint8_t(s >> 8));
        } else {
            ins.data.push_back(uint8_t(int32_t(std::lround(v * 127.0)) + 128));
        }
    }
    if (sixteen_bit) ins.flags |= 4;
    if (loop) {
        ins.flags |= 1;
        ins.loop_begin = length / 2;
        ins.loop_end = length;
    }
    return ins;
}

// Every command letter but C, which breaks the pattern and so only appears in the last row.
constexpr char commands[] = "ABDEFGHIJKLMNOPQRSTUVWXYZ";

// A dense pattern: half the cells have an entry, each with a command, two in three of them
// with a note and one in four with a volume (one in five of those a pan position); row 63 ends
// with a pattern break. With 32 channels one packs to about 4.7 KB, so that 200 of them fit
// in the first 1 MB of the file, all that 16-bit pattern parapointers reach.
S3mPattern dense_pattern(Lcg& rng, int channels, int instruments) {
    S3mPattern p;
    for (int row = 0; row < 64; ++row) {
        for (int ch = 0; ch < channels; ++ch) {
            if (rng.below(2) == 0 && !(row == 63 && ch == 0)) continue;
            if (rng.below(3) != 0) {
                uint8_t note = rng.below(60) == 0
                                   ? note_off
                                   : s3m_note(int(1 + rng.below(7)), int(rng.below(12)));
                p.note(row, ch, note, uint8_t(1 + rng.below(uint32_t(instruments))));
            }
            if (rng.below(4) == 0) {
                uint8_t v = uint8_t(rng.below(65));
                p.volume(row, ch, rng.below(5) == 0 ? uint8_t(128 + v) : v);
            }
            char letter = row == 63 && ch == 0 ? 'C' : commands[rng.below(sizeof commands - 1)];
            // One info in four is 0, so the commands with memory recall their last value.
            uint8_t info = rng.below(4) == 0 ? 0 : uint8_t(1 + rng.below(255));
            p.command(row, ch, cmd(letter), info);
        }
    }
    return p;
}

struct SongShape {
    int channels;
    int patterns;
    int orders;
    int instruments;
    int eight_bit_every;  // instrument i is 8-bit when i % eight_bit_every is the last value
    int32_t length_16;    // samples of instrument 0 if it were 16-bit; each next one is longer
    int32_t length_8;
    int32_t length_step;
};

S3mBuilder make_song(const char* title, const SongShape& shape, uint32_t seed) {
    Lcg rng{seed};
    S3mBuilder song;
    song.title = title;
    song.channel_settings = S3mBuilder::default_channels(shape.channels);
    for (int i = 0; i < shape.instruments; ++i) {
        bool sixteen_bit = i % shape.eight_bit_every != shape.eight_bit_every - 1;
        int32_t length = (sixteen_bit ? shape.length_16 : shape.length_8) + shape.length_step * i;
        song.instruments.push_back(make_instrument(rng, i, length, sixteen_bit, i % 3 != 0));
    }
    for (int p = 0; p < shape.patterns; ++p) {
        song.add_pattern(dense_pattern(rng, shape.channels, shape.instruments));
    }
    song.orders.clear();
    for (int i = 0; i < shape.orders; ++i)
        song.orders.push_back(uint8_t((i * 37) % shape.patterns));
    song.default_pan = 252;
    std::array<uint8_t, 32> pans{};
    for (int c = 0; c < shape.channels; ++c) pans[size_t(c)] = uint8_t(0x20 | (c * 5) % 16);
    song.panning_table = pans;
    return song;
}

constexpr int batch_songs = 25;

// Song k of the batch (0 to 24): about 10 KB * 60^(k/24) in all, a quarter of it patterns.
S3mBuilder batch_song(int k) {
    Lcg rng{uint32_t(100 + k)};
    const double target = 10000.0 * std::pow(60.0, double(k) / (batch_songs - 1));
    const int channels = 4 + (k * 7) % 13;
    // A dense pattern packs to about 155 bytes per channel.
    const int patterns = std::clamp(int(std::lround(target / 4 / (155.0 * channels))), 2, 60);
    const int instruments = 4 + (k * 5) % 13;
    S3mBuilder song;
    song.title = "Bench batch " + std::to_string(k + 1);
    song.channel_settings = S3mBuilder::default_channels(channels);
    for (int p = 0; p < patterns; ++p) song.add_pattern(dense_pattern(rng, channels, instruments));
    song.orders.clear();
    for (int i = 0; i < std::min(128, patterns + patterns / 2); ++i) {
        song.orders.push_back(uint8_t((i * 7) % patterns));
    }

    // The rest is sample data, shared out 1 : 2 : 3 over the instruments. Songs 1, 4, 7, ...
    // have 8-bit samples only, songs 2, 5, 8, ... every other one 16-bit, the rest 16-bit only.
    size_t pattern_bytes = 0;
    for (const auto& p : song.patterns) pattern_bytes += p->size() + 2;
    const double headers = 96.0 * instruments;
    const double sample_bytes = std::max(target - double(pattern_bytes) - headers, 1000.0);
    int weights = 0;
    for (int i = 0; i < instruments; ++i) weights += 1 + i % 3;
    for (int i = 0; i < instruments; ++i) {
        bool sixteen_bit = k % 3 == 2 || (k % 3 == 1 && i % 2 == 0);
        double bytes = sample_bytes * (1 + i % 3) / weights;
        int32_t length = std::max<int32_t>(int32_t(bytes / (sixteen_bit ? 2 : 1)), 16);
        song.instruments.push_back(make_instrument(rng, i, length, sixteen_bit, i % 3 != 0));
    }
    return song;
}

bool write(const std::string& path, const S3mBuilder& song) {
    for (size_t at : layout_of(song).pattern_data) {
        if (at / 16 > 0xFFFF) {
            std::fprintf(stderr, "make_bench_songs: patterns of %s pass 1 MB\n", path.c_str());
            return false;
        }
    }
    std::vector<uint8_t> bytes = song.build();
    std::FILE* out = std::fopen(path.c_str(), "wb");
    bool ok = out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (out != nullptr && std::fclose(out) != 0) ok = false;
    if (!ok) std::fprintf(stderr, "make_bench_songs: can't write %s\n", path.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_bench_songs OUTPUT_DIR\n");
        return 1;
    }
    const std::string dir = argv[1];
    const SongShape large{32, 200, 128, 48, 6, 450000, 300000, 2000};
    const SongShape typical{8, 16, 24, 10, 2, 12000, 9000, 100};
    bool ok = write(dir + "/large.s3m", make_song("Bench large", large, 1)) &&
              write(dir + "/typical.s3m", make_song("Bench typical", typical, 2));
    std::filesystem::create_directories(dir + "/batch");
    for (int k = 0; ok && k < batch_songs; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "/batch/song-%02d.s3m", k + 1);
        ok = write(dir + name, batch_song(k));
    }
    return ok ? 0 : 1;
}
