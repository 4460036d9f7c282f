// Processor time of qrnplay's live playback against the length of the music played: the
// benchmarks' 32-channel module (a .qrn, no comparison running) played for N seconds through
// SDL's disk driver into /dev/null (which takes the samples at the pace of a sound card), with
// the display drawn on a pseudo-terminal of 80 by 24 and of 200 by 60, and without a terminal.
//
//   live_cpu QRNPLAY [SECONDS [ROUNDS]]
//
// For each case it prints the median of the rounds' processor time (user + system, of the
// whole process: renderer, device callback, keys and display) over the seconds of music, as a
// share of one core, beside the renderer's own share (the same music rendered in this process),
// and the verdict on the target: at most 2 % of one core.
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/dense_song.h"
#include "convert/run.h"
#include "play/renderer.h"
#include "qrn/reader.h"

using namespace s3m2qrn;

namespace {

constexpr double target_share = 0.02;

struct Case {
    const char* name;
    int columns = 0;  // 0: no terminal
    int lines = 0;
};

double seconds_of(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// Runs qrnplay on `module` for `seconds`; its processor time, or a negative number.
double cpu_of_run(const std::string& qrnplay, const std::string& module, double seconds,
                  const Case& c) {
    std::fflush(stdout);  // nothing printed so far is copied into the child
    const std::string length = std::to_string(seconds);
    int master = -1;
    pid_t pid = 0;
    if (c.columns > 0) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(c.columns);
        size.ws_row = static_cast<unsigned short>(c.lines);
        pid = forkpty(&master, nullptr, nullptr, &size);
    } else {
        pid = fork();
    }
    if (pid < 0) return -1;
    if (pid == 0) {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
        setenv("TERM", "xterm", 1);
        if (c.columns == 0) {
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "r", stdin);
        }
        std::freopen("/dev/null", "w", stderr);
        execl(qrnplay.c_str(), qrnplay.c_str(), module.c_str(), "--seconds", length.c_str(),
              "--loop", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The terminal's output is read as it comes, as a terminal does.
    int status = 0;
    rusage usage{};
    std::vector<char> buffer(65536);
    const auto give_up =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(long(seconds * 1000) + 30000);
    for (;;) {
        if (master >= 0) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 50) > 0 && read(master, buffer.data(), buffer.size()) < 0 &&
                errno != EINTR && errno != EAGAIN)
                master = (close(master), -1);
        } else {
            usleep(50000);
        }
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > give_up) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            if (master >= 0) close(master);
            return -1;
        }
    }
    if (master >= 0) close(master);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
}

// The renderer alone: the processor time to render `seconds` of the module in this process.
double render_cpu(const QrnModule& module, double seconds) {
    RenderSettings settings;
    Renderer renderer(module, settings);
    renderer.controls().loop_song = true;
    std::vector<int16_t> block(2 * 256);
    const size_t frames = size_t(seconds * settings.rate);
    const std::clock_t start = std::clock();
    for (size_t done = 0; done < frames;) done += renderer.render(block.data(), 256);
    return double(std::clock() - start) / CLOCKS_PER_SEC;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: live_cpu QRNPLAY [SECONDS [ROUNDS]]\n");
        return 1;
    }
    const std::string qrnplay = argv[1];
    const double seconds = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 20;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    std::vector<uint8_t> qrn;
    if (convert_bytes(bench::dense_song().build(), qrn).exit_code != 0) {
        std::fprintf(stderr, "live_cpu: the song does not convert\n");
        return 1;
    }
    const QrnModule module = read_quarnel(qrn);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("live-cpu-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "dense.qrn").string();
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr || std::fwrite(qrn.data(), 1, qrn.size(), f) != qrn.size()) return 1;
        std::fclose(f);
    }
    std::vector<double> render;
    for (int r = 0; r < rounds; ++r) render.push_back(render_cpu(module, seconds));
    const double render_share = median(render) / seconds;
    std::printf("%d channels, %.0f s of music a round, median of %d rounds, share of one core:\n",
                bench::dense_channels, seconds, rounds);
    std::printf("  the renderer alone, in process          %6.2f %%\n", 100 * render_share);
    const Case cases[] = {{"qrnplay, display at 80 by 24", 80, 24},
                          {"qrnplay, display at 200 by 60", 200, 60},
                          {"qrnplay, no terminal", 0, 0}};
    int status = 0;
    for (const Case& c : cases) {
        std::vector<double> cpu;
        for (int r = 0; r < rounds; ++r) {
            const double t = cpu_of_run(qrnplay, path, seconds, c);
            if (t < 0) {
                std::fprintf(stderr, "live_cpu: %s did not play through\n", c.name);
                status = 1;
                break;
            }
            cpu.push_back(t);
        }
        if (cpu.empty()) continue;
        const double share = median(cpu) / seconds;
        std::printf(
            "  %-40s %6.2f %%  %s\n", c.name, 100 * share,
            share <= target_share ? "(target at most 2 %: met)" : "(target at most 2 %: missed)");
        if (share > target_share) status = 2;
    }
    std::filesystem::remove_all(dir);
    return status;
}
