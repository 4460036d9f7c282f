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

#include "bench/dense_song.h"
#include "convert/run.h"
#include "play/renderer.h"
#include "qrn/reader.h"

using namespace s3m2qrn;

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<uint8_t> qrn;
    if (convert_bytes(bench::dense_song().build(), qrn).exit_code != 0) {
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
    std::printf("%d channels, %.1f s of music at %u Hz stereo, median of %d rounds:\n",
                bench::dense_channels, seconds, default_render_rate, rounds);
    std::printf("  wall clock %.3f s: %.0f times real time\n", median, seconds / median);
    std::printf("  processor  %.3f s: %.0f times real time (target at least 200)\n", cpu_median,
                seconds / cpu_median);
    return 0;
}
