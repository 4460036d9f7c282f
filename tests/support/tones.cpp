/*
 * Turns waves of doubles into 8-bit unsigned sample bytes and builds a looped S3M test instrument
 * from one such wave.
 */
#include "tests/support/tones.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace s3m2qrn::testing {

std::vector<uint8_t> unsigned8(const std::vector<double>& wave) {
    std::vector<uint8_t> out;
    out.reserve(wave.size());
    for (double v : wave) {
        // Clamped to -1..1, scaled by 120 and offset by 128, so bytes stay within 8..248: 0.5
        // gives 60 + 128 = 188.
        out.push_back(uint8_t(std::lround(std::clamp(v, -1.0, 1.0) * 120.0) + 128));
    }
    return out;
}

S3mInstrument looped_tone(const char* name, int32_t c2spd, uint8_t volume) {
    std::vector<double> w;
    for (int i = 0; i < 2048; ++i) {
        const double ph = 2 * std::numbers::pi * i / 64.0;
        w.push_back(0.8 * std::sin(ph) + 0.2 * std::sin(2 * ph));
    }
    S3mInstrument ins = S3mInstrument::sample8(name, unsigned8(w));
    // The 1024-sample loop holds exactly 16 of the 64-sample cycles, so its end joins its start
    // without a jump.
    ins.loop_begin = 1024;
    ins.loop_end = 2048;
    ins.flags = 1;
    ins.c2spd = c2spd;
    ins.volume = volume;
    return ins;
}

}  // namespace s3m2qrn::testing
