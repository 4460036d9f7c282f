// Render speed of qrnplay's renderer against real time, on a 32-channel song in which every
// channel sounds all the time under slides, vibrato and arpeggio: the mixer's worst case.
//
//   render_speed [ROUNDS]
//
// Prints the seconds of music, the median time to render them (WAV writing excluded), wall
// clock and processor time of this process, and their ratios to the music's length. On a
// shared machine the processor time is the steadier figure.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "convert/run.h"
#include "play/renderer.h"
#include "qrn/reader.h"
#include "testkit/s3m_builder.h"

using namespace s3m2qrn;
using namespace s3m2qrn::testing;

namespace {

constexpr int channels = 32;

S3mBuilder dense_song() {
    S3mBuilder b;
    b.title = "render speed";
    b.channel_settings = S3mBuilder::default_channels(channels);
    for (int i = 0; i < 8; ++i) {
        std::vector<uint8_t> wave;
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
        for (int ch = 0; ch < channels; ++ch) {
            for (int row = (ch % 4) * 2; row < 64; row += 8) {
                const int note = 36 + (ch * 5 + row + pat * 7) % 36;
                p.note(row, ch, s3m_note(note / 12, note % 12), uint8_t(1 + (ch + pat) % 8));
                const uint8_t* e = effects[(ch + row / 8) % 8];
                for (int r = row + 1; r < std::min(64, row + 8); ++r) p.command(r, ch, e[0], e[1]);
            }
        }
        b.add_pattern(p);
    }
    b.orders = {0, 1, 2, 3, 0, 1, 2, 3};
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<uint8_t> qrn;
    if (convert_bytes(dense_song().build(), qrn).exit_code != 0) {
        std::fprintf(stderr, "render_speed: the song does not convert\n");
        return 1;
    }
    const QrnModule module = read_quarnel(qrn);
    if (!module.valid()) {
        std::fprintf(stderr, "render_speed: the module is not valid\n");
        return 1;
    }
    std::vector<int16_t> block(2 * 4096);
    std::vector<double> times, cpu_times;
    size_t frames = 0;
    for (int round = 0; round < rounds; ++round) {
        Renderer renderer(module, RenderSettings{});
        frames = 0;
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t cpu_start = std::clock();
        for (size_t n; (n = renderer.render(block.data(), 4096)) > 0;) frames += n;
        cpu_times.push_back(double(std::clock() - cpu_start) / CLOCKS_PER_SEC);
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu_times.begin(), cpu_times.end());
    const double median = times[times.size() / 2], cpu_median = cpu_times[cpu_times.size() / 2];
    const double seconds = double(frames) / default_render_rate;
    std::printf("%d channels, %.1f s of music at %u Hz stereo, median of %d rounds:\n", channels,
                seconds, default_render_rate, rounds);
    std::printf("  wall clock %.3f s: %.0f times real time\n", median, seconds / median);
    std::printf("  processor  %.3f s: %.0f times real time (target at least 200)\n", cpu_median,
                seconds / cpu_median);
    return 0;
}
