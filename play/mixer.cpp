#include "play/mixer.h"

#include <algorithm>
#include <cmath>

namespace s3m2qrn::play {

Sample prepare_sample(const QrnInstrument& ins) {
    Sample s;
    s.length = std::min<uint32_t>(ins.length, uint32_t(ins.data.size()));
    s.volume = std::min<uint8_t>(ins.volume, 64);
    s.c2spd = rate_of_word(ins.rate_word);
    if (ins.loop_length > 0 && ins.loop_start < s.length) {
        s.loop_start = ins.loop_start;
        s.loop_end = std::min(s.length, ins.loop_start + ins.loop_length);
    }
    // Nothing after a loop's end is ever played: the data stop there, and the two bytes
    // that interpolation reads past the end are the loop's first bytes (or silence).
    const uint32_t end = s.loop_end != 0 ? s.loop_end : s.length;
    s.data.reserve(end + 2);
    for (uint32_t k = 0; k < end; ++k) s.data.push_back(float(int8_t(ins.data[k])));
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t at = s.loop_start + k;
        s.data.push_back(s.loop_end != 0 && at < s.loop_end ? float(int8_t(ins.data[at])) : 0.0f);
    }
    s.length = end;
    return s;
}

// The values 8n + 4 stand for the tracker's sixteen pan positions n (panning table, S8x), which
// trackers spread over the whole field, 0 hard left and 15 hard right; other values are exact.
int pan_of(uint8_t value) {
    if (value % 8 == 4 && value < 128) return (value / 8 * 256 + 8) / 15;
    return std::min(value * 2, 256);
}

// Besides the sixteen positions, 32 and 96 are the left and right of channels the song gives
// no pan, which the tracker places at its positions 3 and 12.
int channel_pan_of(uint8_t value) {
    if (value == 32) return pan_of(3 * 8 + 4);
    if (value == 96) return pan_of(12 * 8 + 4);
    return pan_of(value);
}

void update_voice(Channel& ch, uint32_t rate, float channel_gain) {
    int period = ch.period;
    if (ch.arpeggio_period != 0) period = ch.arpeggio_period;
    period = std::clamp(period + ch.period_delta, 1, highest_period);
    // Frequency in 1/16 Hz from the period, rounded down as the tracker does; the step in
    // 32.32 fixed point follows from it.
    const uint64_t freq16 = uint64_t(8363) * 1712 * 16 / uint64_t(period);
    ch.increment = (freq16 << 28) / rate;
    const int volume = std::clamp(ch.volume * 4 + ch.tremolo_delta, 0, 256);
    const float gain = channel_gain * float(volume) / 256.0f;
    ch.left = gain * float(256 - ch.pan) / 256.0f;
    ch.right = gain * float(ch.pan) / 256.0f;
    ch.peak = 0;
}

void mix_channel(Channel& ch, bool mono, float* out, size_t frames) {
    if (!ch.playing || ch.sample == nullptr) return;
    const Sample& s = *ch.sample;
    const float* data = s.data.data();
    const uint64_t end = uint64_t(s.length) << 32;
    const float left = mono ? (ch.left + ch.right) * 0.5f : ch.left;
    const float right = ch.right;
    uint64_t pos = ch.position;
    const uint64_t inc = ch.increment;
    float peak = ch.peak;
    size_t f = 0;
    while (f < frames) {
        if (pos >= end) {
            if (s.loop_end == 0) {
                ch.playing = false;
                break;
            }
            const uint64_t loop = uint64_t(s.loop_end - s.loop_start) << 32;
            pos = (uint64_t(s.loop_start) << 32) + (pos - end) % loop;
        }
        // Frames until the end of the sample or loop, mixed without further checks.
        size_t run = inc == 0 ? frames - f : size_t((end - pos + inc - 1) / inc);
        run = std::min(run, frames - f);
        // 16 bits of the fraction are plenty for an 8-bit sample, and a signed value
        // converts to float faster.
        auto at = [&](uint64_t p) {
            const uint32_t i = uint32_t(p >> 32);
            const float frac = float(int32_t(uint32_t(p) >> 16)) * (1.0f / 65536.0f);
            return data[i] + (data[i + 1] - data[i]) * frac;
        };
        if (out == nullptr) {
            pos += run * inc;
        } else if (mono) {
            float* o = out + f;
            for (size_t k = 0; k < run; ++k, pos += inc) {
                const float v = at(pos);
                peak = std::max(peak, std::fabs(v));
                o[k] += v * left;
            }
        } else {
            float* o = out + 2 * f;
            for (size_t k = 0; k < run; ++k, pos += inc) {
                const float v = at(pos);
                peak = std::max(peak, std::fabs(v));
                o[2 * k] += v * left;
                o[2 * k + 1] += v * right;
            }
        }
        f += run;
    }
    ch.position = pos;
    ch.peak = peak;
}

float level_of(const Channel& ch, float channel_gain) {
    // left + right is the channel's gain, channel_gain at volume 64.
    return ch.peak / 128.0f * (ch.left + ch.right) / channel_gain;
}

// The gain comes back to 1 with a time constant of 100 ms: long enough that a loud passage does
// not pump with every beat, short enough that a soft one after it is soon heard at its level.
constexpr double release_seconds = 0.1;

Limiter::Limiter(uint32_t rate)
    : release_(float(1.0 - std::exp(-1.0 / (release_seconds * double(std::max(rate, 1u)))))) {}

void Limiter::to_pcm(const float* mix, size_t frames, int width, int16_t* out) {
    const size_t w = size_t(width);
    for (size_t f = 0; f < frames; ++f) {
        const float* frame = mix + f * w;
        float peak = 0;
        for (size_t k = 0; k < w; ++k) peak = std::max(peak, std::fabs(frame[k]));
        if (gain_ < 1.0f) gain_ = std::min(1.0f, gain_ + (1.0f - gain_) * release_);
        if (peak * gain_ > 1.0f) gain_ = 1.0f / peak;
        for (size_t k = 0; k < w; ++k) {
            // The clamp only guards the last rounding of a frame brought to full scale.
            const float v = std::clamp(frame[k] * gain_ * 32767.0f, -32767.0f, 32767.0f);
            out[f * w + k] = int16_t(std::lrint(v));
        }
    }
}

}  // namespace s3m2qrn::play
