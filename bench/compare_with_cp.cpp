// Times the converter on each song against copying the same file with cp into the same folder,
// interleaved round by round, and reports medians, the ratio converter/cp and the converter's
// peak resident memory beside the song's store size.
//
//   compare_with_cp [--rounds N] [--warmup N] [--target NAME] [--floor IO_FLOOR]
//                   CONVERTER SONG.s3m...
//
// Each round runs, for every song, cp and the converter once each (and io_floor, with
// --floor), in an order that rotates from round to round. Destinations are removed before each
// run, outside the timed span, so every run creates its file. The song named by --target gets
// a verdict on the targets: ratio at most 1.0 and peak resident memory within the store size
// plus 8 MB.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/process.h"
#include "convert/run.h"
#include "core/console.h"
#include "core/song.h"
#include "core/source.h"

using namespace s3m2qrn;

namespace {

constexpr double megabyte = 1e6;
constexpr double memory_allowance = 8e6;  // the target: store size plus 8 MB

// Sample bytes plus one grid per pattern, as the converter's reading steps lay out the store.
int64_t read_store_size(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    MemorySource source(bytes);
    auto song = std::make_unique<Song>();
    Console console;
    Failure failure = read_song(source, *song, default_max_instruments, console).failure;
    return failure == Failure::none ? song->store.used : -1;
}

// The store size, worked out in a child process: a child's peak resident memory counts what
// its parent held when it forked, so this process keeps no song in memory.
int64_t store_size(const std::string& path) {
    int channel[2];
    if (pipe(channel) != 0) std::exit(1);
    pid_t pid = fork();
    if (pid == 0) {
        int64_t size = read_store_size(path);
        ssize_t written = write(channel[1], &size, sizeof size);
        _exit(written == sizeof size ? 0 : 1);
    }
    close(channel[1]);
    int64_t size = -1;
    if (pid < 0 || read(channel[0], &size, sizeof size) != sizeof size) size = -1;
    close(channel[0]);
    waitpid(pid, nullptr, 0);
    if (size < 0) {
        std::fprintf(stderr, "compare_with_cp: %s is not a song the converter reads\n",
                     path.c_str());
        std::exit(1);
    }
    return size;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One program timed on one song: its command line, the file it makes, and what it measured.
struct Timed {
    std::vector<std::string> argv;
    std::string destination;
    std::vector<double> seconds;
    long peak_rss_kib = 0;

    void measure(bool keep) {
        std::filesystem::remove(destination);
        bench::Measured m = bench::run(argv);
        if (!keep) return;
        seconds.push_back(m.seconds);
        peak_rss_kib = std::max(peak_rss_kib, m.peak_rss_kib);
    }
    double median_ms() const { return median(seconds) * 1e3; }
};

struct Case {
    std::string name;
    int64_t source_bytes = 0;
    int64_t store_bytes = 0;
    Timed convert, copy, floor;
};

void usage() {
    std::fprintf(
        stderr,
        "usage: compare_with_cp [--rounds N] [--warmup N] [--target NAME] [--floor IO_FLOOR]\n"
        "                       CONVERTER SONG.s3m...\n");
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 31;
    int warmup = 3;
    std::string target, floor_program;
    int i = 1;
    for (; i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0) {
            rounds = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--warmup") == 0) {
            warmup = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--target") == 0) {
            target = argv[i + 1];
        } else if (std::strcmp(argv[i], "--floor") == 0) {
            floor_program = std::filesystem::absolute(argv[i + 1]).string();
        } else {
            usage();
        }
    }
    if (argc - i < 2 || rounds < 1 || warmup < 0) usage();
    const std::string converter = std::filesystem::absolute(argv[i]).string();
    const std::string cp = "/bin/cp";

    std::vector<Case> songs;
    for (++i; i < argc; ++i) {
        Case s;
        std::filesystem::path path = std::filesystem::absolute(argv[i]);
        std::filesystem::path folder = path.parent_path();
        std::string stem = path.stem().string();
        s.name = path.filename().string();
        s.source_bytes = int64_t(std::filesystem::file_size(path));
        s.store_bytes = store_size(path.string());
        s.convert.destination = (folder / (stem + ".qrn")).string();
        s.convert.argv = {converter, path.string(), s.convert.destination};
        s.copy.destination = (folder / (stem + "-copy.s3m")).string();
        s.copy.argv = {cp, path.string(), s.copy.destination};
        if (!floor_program.empty()) {
            // The floor keeps and writes as many bytes as the converter's output has.
            s.convert.measure(false);
            uintmax_t output_bytes = std::filesystem::file_size(s.convert.destination);
            s.floor.destination = (folder / (stem + "-floor.bin")).string();
            s.floor.argv = {floor_program, path.string(), s.floor.destination,
                            std::to_string(output_bytes)};
        }
        songs.push_back(std::move(s));
    }

    // Each round runs every program once per song, in an order that rotates from round to round.
    for (int round = 0; round < warmup + rounds; ++round) {
        for (Case& s : songs) {
            std::vector<Timed*> order = {&s.convert, &s.copy};
            if (!s.floor.argv.empty()) order.push_back(&s.floor);
            std::rotate(order.begin(), order.begin() + round % int(order.size()), order.end());
            for (Timed* t : order) t->measure(round >= warmup);
        }
    }

    std::printf("%d rounds after %d warm-up rounds; programs interleaved, order rotating\n", rounds,
                warmup);
    std::printf(
        "times are medians in ms; sizes in MB (1e6 bytes); peak RSS is the largest of all "
        "runs\n\n");
    std::printf("%-14s %10s %10s %10s %8s %12s %12s %10s %10s", "song", "source MB", "s3m2qrn",
                "cp", "ratio", "s3m2qrn RSS", "store MB", "RSS-store", "cp RSS");
    if (!floor_program.empty()) std::printf(" %10s %8s", "io_floor", "floor/cp");
    std::printf("\n");
    std::string verdict;
    bool targets_met = true;
    for (const Case& s : songs) {
        double convert_ms = s.convert.median_ms();
        double copy_ms = s.copy.median_ms();
        double ratio = convert_ms / copy_ms;
        double rss = double(s.convert.peak_rss_kib) * 1024.0;
        double store = double(s.store_bytes);
        std::printf("%-14s %10.2f %10.2f %10.2f %8.2f %12.2f %12.2f %10.2f %10.2f", s.name.c_str(),
                    double(s.source_bytes) / megabyte, convert_ms, copy_ms, ratio, rss / megabyte,
                    store / megabyte, (rss - store) / megabyte,
                    double(s.copy.peak_rss_kib) * 1024.0 / megabyte);
        if (!s.floor.argv.empty()) {
            std::printf(" %10.2f %8.2f", s.floor.median_ms(), s.floor.median_ms() / copy_ms);
        }
        std::printf("\n");
        if (s.name == target) {
            bool fast = ratio <= 1.0;
            bool small = rss <= store + memory_allowance;
            targets_met = fast && small;
            char line[256];
            std::snprintf(line, sizeof line,
                          "\ntargets for %s: ratio %.2f <= 1.00 %s; peak RSS %.2f MB <= store %.2f "
                          "MB + 8 MB %s\n",
                          s.name.c_str(), ratio, fast ? "met" : "NOT MET", rss / megabyte,
                          store / megabyte, small ? "met" : "NOT MET");
            verdict = line;
        }
    }
    std::printf("%s", verdict.c_str());
    return targets_met ? 0 : 2;
}
