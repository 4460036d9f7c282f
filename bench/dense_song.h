// The benchmarks' 32-channel song: every channel sounds all the time under slides, vibrato and
// arpeggio, the mixer's worst case.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "testkit/s3m_builder.h"

namespace s3m2qrn::bench {

// Used both for the builder's channel settings and for filling every channel of each pattern.
constexpr int dense_channels = 32;

inline testing::S3mBuilder dense_song() {
    using namespace testing;
    S3mBuilder b;
    b.title = "render speed";
    b.channel_settings = S3mBuilder::default_channels(dense_channels);
    for (int i = 0; i < 8; ++i) {
        std::vector<uint8_t> wave;
        // The cycle is 16, 32, 64 or 128 samples for i % 4 of 0 to 3, so instrument 0's 4096
        // samples hold 256 cycles. The two sines add up to at most 120 in size, so every value
        // stays within 8 to 248 and fits a byte.
        const int cycle = 16 << (i % 4);
        for (int k = 0; k < 4096; ++k) {
            const double ph = 6.283185307179586 * k / cycle;
            wave.push_back(uint8_t(128 + std::lround(100 * std::sin(ph) + 20 * std::sin(3 * ph))));
        }
        S3mInstrument ins = S3mInstrument::sample8("wave", wave);
        ins.loop_begin = 1024;
        ins.loop_end = 4096;
        ins.flags = 1;
        ins.c2spd = 8363 + 1700 * i;
        b.instruments.push_back(ins);
    }
    const uint8_t effects[][2] = {{cmd('H'), 0x44}, {cmd('D'), 0x01}, {cmd('J'), 0x37},
                                  {cmd('F'), 0x02}, {cmd('E'), 0x02}, {cmd('R'), 0x32},
                                  {cmd('G'), 0x10}, {cmd('D'), 0x10}};
    for (int pat = 0; pat < 4; ++pat) {
        S3mPattern p;
        for (int ch = 0; ch < dense_channels; ++ch) {
            // A channel strikes a note every 8 rows, starting at row 0, 2, 4 or 6. The rows after
            // each note up to the next one, cut off at row 63, carry one effect. For channel 5 the
            // notes fall on rows 2, 10, ..., 58 and the effects on rows 3 to 9, ..., 59 to 63.
            for (int row = (ch % 4) * 2; row < 64; row += 8) {
                // Notes lie in 36 to 71. Channel 1, row 2, pattern 0 gives 43: octave 3, semitone
                // 7.
                const int note = 36 + (ch * 5 + row + pat * 7) % 36;
                p.note(row, ch, s3m_note(note / 12, note % 12), uint8_t(1 + (ch + pat) % 8));
                // The effect changes every 8 rows and differs between neighbouring channels.
                const uint8_t* e = effects[(ch + row / 8) % 8];
                for (int r = row + 1; r < std::min(64, row + 8); ++r) p.command(r, ch, e[0], e[1]);
            }
        }
        b.add_pattern(p);
    }
    b.orders = {0, 1, 2, 3, 0, 1, 2, 3};
    return b;
}

}  // namespace s3m2qrn::bench
