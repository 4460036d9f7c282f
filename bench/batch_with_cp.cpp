// Times a batch of songs converted one process per song against cp of the same files one
// process per file, as a build or a shell loop over a folder runs them.
//
//   batch_with_cp [--rounds N] [--warmup N] [--out DIR] CONVERTER... -- SONG.s3m...
//
// Each round runs every program over the whole batch: each converter (two builds can be
// compared in one run) writes SONG.qrn into DIR/<its number>/, cp copies SONG.s3m into
// DIR/cp/. The programs' order rotates from round to round. Destinations are removed before
// each run, outside the timed span. Wall and CPU (user + system) times are summed over the
// batch; the report gives, for each converter, the medians of those sums, their ratio to cp's,
// and the median of the ratios taken round by round, which a load that changes slowly on a
// shared machine disturbs less. At the end the converters' outputs are compared byte for byte.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/process.h"

namespace fs = std::filesystem;

namespace {

struct Program {
    std::string name;
    std::string path;
    fs::path folder;
    bool is_copy = false;
    std::vector<double> wall, cpu;  // sums over the batch, one per timed round
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

fs::path destination(const Program& p, const fs::path& song) {
    return p.folder / (p.is_copy ? song.filename() : song.stem().concat(".qrn"));
}

void run_batch(Program& p, const std::vector<fs::path>& songs, bool keep) {
    double wall = 0, cpu = 0;
    for (const fs::path& song : songs) {
        fs::path out = destination(p, song);
        fs::remove(out);
        bench::Measured m = bench::run({p.path, song.string(), out.string()});
        wall += m.seconds;
        cpu += m.cpu_seconds;
    }
    if (!keep) return;
    p.wall.push_back(wall);
    p.cpu.push_back(cpu);
}

std::vector<uint8_t> contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void usage() {
    std::fprintf(stderr,
                 "usage: batch_with_cp [--rounds N] [--warmup N] [--out DIR]\n"
                 "                     CONVERTER... -- SONG.s3m...\n");
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 15;
    int warmup = 2;
    fs::path out = fs::temp_directory_path() / "batch_with_cp";
    int i = 1;
    for (; i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0 && argv[i][2] != '\0'; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0) {
            rounds = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--warmup") == 0) {
            warmup = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--out") == 0) {
            out = argv[i + 1];
        } else {
            usage();
        }
    }
    std::vector<Program> programs;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        Program p;
        p.name = argv[i];
        p.path = fs::absolute(argv[i]).string();
        p.folder = fs::absolute(out / std::to_string(programs.size() + 1));
        programs.push_back(p);
    }
    std::vector<fs::path> songs;
    for (++i; i < argc; ++i) songs.push_back(fs::absolute(argv[i]));
    if (programs.empty() || songs.empty() || rounds < 1 || warmup < 0) usage();
    const size_t converters = programs.size();
    Program copy;
    copy.name = "cp";
    copy.path = "/bin/cp";
    copy.folder = fs::absolute(out / "cp");
    copy.is_copy = true;
    programs.push_back(copy);
    for (const Program& p : programs) fs::create_directories(p.folder);

    for (int round = 0; round < warmup + rounds; ++round) {
        std::vector<Program*> order;
        for (Program& p : programs) order.push_back(&p);
        std::rotate(order.begin(), order.begin() + round % int(order.size()), order.end());
        for (Program* p : order) run_batch(*p, songs, round >= warmup);
    }

    const Program& cp = programs.back();
    std::printf(
        "%zu songs, one process each; %d rounds after %d warm-up rounds, programs' order "
        "rotating\n",
        songs.size(), rounds, warmup);
    std::printf("times are medians of the batch's total, in ms; ratios are to cp\n\n");
    std::printf("%-40s %9s %9s %9s %9s %12s %12s\n", "program", "wall", "CPU", "wall/cp", "CPU/cp",
                "wall/cp(rd)", "CPU/cp(rd)");
    for (const Program& p : programs) {
        std::vector<double> wall_ratio, cpu_ratio;
        for (size_t r = 0; r < p.wall.size(); ++r) {
            wall_ratio.push_back(p.wall[r] / cp.wall[r]);
            cpu_ratio.push_back(p.cpu[r] / cp.cpu[r]);
        }
        std::printf("%-40s %9.2f %9.2f %9.2f %9.2f %12.2f %12.2f\n", p.name.c_str(),
                    median(p.wall) * 1e3, median(p.cpu) * 1e3, median(p.wall) / median(cp.wall),
                    median(p.cpu) / median(cp.cpu), median(wall_ratio), median(cpu_ratio));
    }

    // The target: the first converter takes at most as long as cp, in wall and in CPU time.
    const Program& first = programs.front();
    double wall = median(first.wall) / median(cp.wall);
    double cpu = median(first.cpu) / median(cp.cpu);
    std::printf("\ntarget for %s: wall %.2f <= 1.00 %s; CPU %.2f <= 1.00 %s\n", first.name.c_str(),
                wall, wall <= 1.0 ? "met" : "NOT MET", cpu, cpu <= 1.0 ? "met" : "NOT MET");

    // Every converter wrote the same bytes for every song.
    int status = 0;
    for (size_t c = 1; c < converters; ++c) {
        for (const fs::path& song : songs) {
            const fs::path made = destination(programs[c], song);
            if (contents(made) != contents(destination(programs[0], song))) {
                std::printf("OUTPUT DIFFERS: %s from %s\n", song.filename().c_str(),
                            programs[c].name.c_str());
                status = 3;
            }
        }
    }
    return status;
}
