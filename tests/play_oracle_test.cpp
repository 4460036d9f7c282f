// qrnplay against libopenmpt: each song of a table is built as an S3M, converted, rendered by
// the renderer from the Quarnel module and by libopenmpt from the S3M source, and the two
// signals are compared over their first 20 seconds.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cli/driver.h"
#include "play/renderer.h"
#include "qrn/module_reader.h"
#include "tests/support/s3m_builder.h"

namespace s3m2qrn {
namespace {

using testing::cmd;
using testing::s3m_note;
using testing::S3mBuilder;
using testing::S3mInstrument;
using testing::S3mPattern;

constexpr uint32_t rate = 44100;
constexpr double compared_seconds = 20.0;
constexpr double pi = 3.14159265358979323846;

// libopenmpt as a tracker plays the S3M: linear interpolation, no volume ramping, full stereo
// separation, the order list once. Interleaved stereo in -1..1.
std::vector<float> render_with_openmpt(const std::vector<uint8_t>& s3m) {
    openmpt::module module(s3m);
    module.set_repeat_count(0);
    module.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 2);
    module.set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, 0);
    module.set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, 100);
    const size_t limit = size_t(compared_seconds * rate);
    std::vector<float> out(limit * 2);
    size_t done = 0;
    while (done < limit) {
        size_t n = module.read_interleaved_stereo(int32_t(rate), std::min<size_t>(4096, limit - done),
                                                  out.data() + 2 * done);
        if (n == 0) break;
        done += n;
    }
    out.resize(done * 2);
    return out;
}

std::vector<float> render_with_qrnplay(const std::vector<uint8_t>& s3m) {
    std::vector<uint8_t> qrn;
    RunResult converted = convert_bytes(s3m, qrn);
    EXPECT_EQ(converted.exit_code, 0) << converted.console;
    const QrnModule module = read_quarnel(qrn);
    EXPECT_TRUE(module.valid());
    Renderer renderer(module, RenderSettings{});
    const size_t limit = size_t(compared_seconds * rate);
    std::vector<int16_t> pcm(limit * 2);
    const size_t done = renderer.render(pcm.data(), limit);
    std::vector<float> out(done * 2);
    for (size_t k = 0; k < out.size(); ++k) out[k] = pcm[k] / 32768.0f;
    return out;
}

// Signal-to-noise ratio in dB of `test` against `reference` after scaling `test` by the gain
// that fits it best; the shorter signal counts as silence where it has ended.
double snr_db(const std::vector<float>& reference, const std::vector<float>& test) {
    const size_t n = std::max(reference.size(), test.size());
    auto at = [](const std::vector<float>& v, size_t k) { return k < v.size() ? double(v[k]) : 0.0; };
    double rt = 0, tt = 0, rr = 0;
    for (size_t k = 0; k < n; ++k) {
        rt += at(reference, k) * at(test, k);
        tt += at(test, k) * at(test, k);
        rr += at(reference, k) * at(reference, k);
    }
    const double gain = tt > 0 ? rt / tt : 0;
    double noise = 0;
    for (size_t k = 0; k < n; ++k) {
        const double d = at(reference, k) - gain * at(test, k);
        noise += d * d;
    }
    return noise > 0 ? 10 * std::log10(rr / noise) : 200.0;
}

// 8-bit samples stored unsigned, as the songs say (sample format 2).
std::vector<uint8_t> unsigned8(const std::vector<double>& wave) {
    std::vector<uint8_t> out;
    for (double v : wave) out.push_back(uint8_t(std::lround(std::clamp(v, -1.0, 1.0) * 120.0) + 128));
    return out;
}

// A looped tone of 64-sample cycles: a sine with a little of its second harmonic.
S3mInstrument tone(const char* name, int32_t c2spd, uint8_t volume) {
    std::vector<double> w;
    for (int i = 0; i < 2048; ++i) {
        const double ph = 2 * pi * i / 64.0;
        w.push_back(0.8 * std::sin(ph) + 0.2 * std::sin(2 * ph));
    }
    S3mInstrument ins = S3mInstrument::sample8(name, unsigned8(w));
    ins.loop_begin = 1024;
    ins.loop_end = 2048;
    ins.flags = 1;
    ins.c2spd = c2spd;
    ins.volume = volume;
    return ins;
}

// An unlooped hit: a falling, decaying sine.
S3mInstrument hit(const char* name, int32_t c2spd) {
    std::vector<double> w;
    double ph = 0;
    for (int i = 0; i < 3000; ++i) {
        ph += 2 * pi * (0.05 - 0.03 * i / 3000.0);
        w.push_back(std::sin(ph) * std::exp(-i / 900.0));
    }
    S3mInstrument ins = S3mInstrument::sample8(name, unsigned8(w));
    ins.c2spd = c2spd;
    return ins;
}

// Songs with explicit channel pans, so that both players place the channels alike.
S3mBuilder base_song(int channels) {
    S3mBuilder b;
    b.channel_settings = S3mBuilder::default_channels(channels);
    b.default_pan = 252;
    std::array<uint8_t, 32> pans{};
    for (int c = 0; c < 32; ++c) pans[size_t(c)] = uint8_t(0x20 | (c % 2 == 0 ? 3 : 12));
    b.panning_table = pans;
    b.instruments = {tone("tone", 8363, 64), hit("hit", 16726), tone("high", 16726, 48)};
    return b;
}

struct OracleSong {
    const char* name;
    double target_db;
    std::function<S3mBuilder()> build;
};

S3mBuilder notes_and_volumes() {
    S3mBuilder b = base_song(4);
    S3mPattern p;
    const int scale[8] = {0, 2, 4, 5, 7, 9, 11, 12};
    for (int r = 0; r < 64; r += 4) {
        p.note(r, 0, s3m_note(4 + (scale[(r / 4) % 8] / 12), scale[(r / 4) % 8] % 12), 1);
        if (r % 8 == 0) p.note(r, 1, s3m_note(3, 0), 2);
        p.volume(r + 2, 0, uint8_t(16 + r % 48));
        if (r % 16 == 0) p.note(r, 2, s3m_note(5, 7), 3).volume(r, 2, 32);
    }
    b.add_pattern(p);
    b.orders = {0, 0};
    return b;
}

S3mBuilder only(int channel) {
    S3mBuilder b = base_song(4);
    S3mPattern p;
    if (channel == 0) p.note(0, 0, s3m_note(4, 0), 1);
    if (channel == 1) p.note(0, 1, s3m_note(3, 0), 2);
    if (channel == 2) p.note(0, 2, s3m_note(5, 7), 3).volume(0, 2, 32);
    if (channel == 3) { p.note(0, 2, s3m_note(5, 7), 3); b.panning_table.reset(); b.default_pan = 0; }
    b.add_pattern(p);
    b.orders = {0, 0};
    return b;
}

TEST(PlayOracle, Probe) {
    for (auto make : {std::function<S3mBuilder()>(notes_and_volumes), std::function<S3mBuilder()>([] { return only(0); }),
                      std::function<S3mBuilder()>([] { return only(1); }), std::function<S3mBuilder()>([] { return only(2); }), std::function<S3mBuilder()>([] { return only(3); })}) {
        const std::vector<uint8_t> s3m = make().build();
        auto a = render_with_openmpt(s3m);
        auto b = render_with_qrnplay(s3m);
        const double snr = snr_db(a, b);
        double ea = 0, eb = 0;
        double la = 0, lb = 0;
        for (size_t k = 0; k < a.size(); k += 2) { la += a[k] * a[k]; ea += a[k+1] * a[k+1]; }
        for (size_t k = 0; k < b.size(); k += 2) { lb += b[k] * b[k]; eb += b[k+1] * b[k+1]; }
        std::printf("ratio L/R openmpt %.5f qrnplay %.5f\n", std::sqrt(la / ea), std::sqrt(lb / eb));
        std::printf("snr %.2f dB, lengths %zu %zu energy %g %g\n", snr, a.size() / 2, b.size() / 2, ea, eb);
        for (size_t seg = 0; seg * 8820 * 2 < a.size(); ++seg) {
            size_t from = seg * 8820 * 2, to = std::min(a.size(), from + 8820 * 2);
            std::vector<float> x(a.begin() + from, a.begin() + to);
            std::vector<float> y(b.begin() + std::min(from, b.size()), b.begin() + std::min(to, b.size()));
            if (seg < 5) std::printf("%.1f:%.1f ", seg * 0.2, snr_db(x, y));
        }
        std::printf("\n");
        FILE* f = std::fopen("/tmp/probe.raw", "wb");
        for (size_t k = 0; k < std::min(a.size(), b.size()); k += 2) { float v[2] = {a[k], b[k]}; std::fwrite(v, 4, 2, f); }
        std::fclose(f);
    }
}

}  // namespace
}  // namespace s3m2qrn
