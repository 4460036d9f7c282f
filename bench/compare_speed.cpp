// Times `qrnplay --compare` on every song of a folder, one process per song, and reports the
// process's CPU time (user and system, all its threads) as a share of the song's length and
// its peak resident memory, against the targets: at most 1/20 of the length, at most 128 MB.
//
//   compare_speed [--as-st3] QRNPLAY FOLDER_OR_SONG...
//
// The song's length is the one the comparison reports (its JSON "tracker_seconds"). Exits 2
// when a song misses a target.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/process.h"

namespace {

// Checked against CPU seconds divided by the song's length: a 120 s song passes with at most 6 s
// of CPU time.
constexpr double cpu_share_target = 1.0 / 20;
// Compared with peak_rss_kib / 1024, so a megabyte here is 1024 KiB.
constexpr double memory_target_mb = 128;

// One song that ran to the end. song holds only the file name; channels and song_seconds are read
// from the comparison's JSON after the run.
struct Row {
    std::string song;
    int channels = 0;
    double song_seconds = 0;
    bench::Measured measured{};
};

// A number after `"key": ` in the comparison's JSON document, or -1.
double json_number(const std::string& text, const std::string& key) {
    // Takes the first match of the key followed by exactly one space, so `"tracker_seconds":
    // 183.5,` gives 183.5. A missing key gives -1, and a value atof cannot read gives 0; main
    // treats both as no length.
    const std::string quoted = "\"" + key + "\": ";
    const size_t at = text.find(quoted);
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + quoted.size());
}

// A plain path is kept as given, whatever its extension. A folder adds only its own entries ending
// exactly in ".s3m", not those of subfolders. Sorting the whole list orders songs by full path,
// and a song named both alone and through its folder appears twice.
std::vector<std::string> songs_of(const std::vector<std::string>& paths) {
    std::vector<std::string> songs;
    for (const std::string& path : paths) {
        if (!std::filesystem::is_directory(path)) {
            songs.push_back(path);
            continue;
        }
        for (const auto& entry : std::filesystem::directory_iterator(path)) {
            if (entry.path().extension() == ".s3m") songs.push_back(entry.path().string());
        }
    }
    std::sort(songs.begin(), songs.end());
    return songs;
}

double median(std::vector<double> values) {
    // Gives 0 on no values; main returns before calling it with none.
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> options, paths;
    std::string qrnplay;
    // --as-st3 may stand anywhere. The first other argument is qrnplay and every later one is a
    // path; each repeated --as-st3 appends the pair again.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--as-st3") {
            options.insert(options.end(), {"--as", "st3"});
        } else if (qrnplay.empty()) {
            qrnplay = a;
        } else {
            paths.push_back(a);
        }
    }
    const std::vector<std::string> songs = songs_of(paths);
    if (qrnplay.empty() || songs.empty()) {
        std::fprintf(stderr, "usage: compare_speed [--as-st3] QRNPLAY FOLDER_OR_SONG...\n");
        return 1;
    }
    // The file name carries this process's id, so runs started at the same time use different
    // files. Every song's run gets the same file, and it is read back right after that run.
    const std::string json_path = (std::filesystem::temp_directory_path() /
                                   ("compare_speed-" + std::to_string(getpid()) + ".json"))
                                      .string();
    std::printf("%-32s %4s %9s %9s %9s %9s %9s\n", "song", "chan", "length s", "wall s", "CPU s",
                "CPU/len", "peak MB");
    std::vector<Row> rows;
    int failures = 0;
    for (const std::string& song : songs) {
        std::vector<std::string> argv_of{qrnplay, "--compare", "--json", "-maxinstr", "128"};
        argv_of.insert(argv_of.end(), options.begin(), options.end());
        argv_of.push_back(song);
        Row row;
        row.song = std::filesystem::path(song).filename().string();
        // 5: the comparison heard differences, which is no failure of the run.
        int failed = 0;
        // Exit codes 0 and 5 count as a finished run. Any other outcome leaves failed nonzero; the
        // song is counted as a failure and skipped, and the loop goes on.
        row.measured = bench::run(argv_of, {0, 5}, json_path, &failed);
        if (failed != 0) {
            std::printf("%-32s failed (wait status %d)\n", row.song.c_str(), failed);
            ++failures;
            continue;
        }
        std::ifstream in(json_path);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        row.song_seconds = json_number(text, "tracker_seconds");
        row.channels = int(json_number(text, "channels"));
        // A run that finished but gave no positive length stops the whole program with 1, unlike a
        // failed run, which is only counted.
        if (row.song_seconds <= 0) {
            std::fprintf(stderr, "compare_speed: no length in the comparison of %s\n",
                         song.c_str());
            return 1;
        }
        const bench::Measured& m = row.measured;
        std::printf("%-32s %4d %9.2f %9.2f %9.2f %9.4f %9.1f\n", row.song.c_str(), row.channels,
                    row.song_seconds, m.seconds, m.cpu_seconds, m.cpu_seconds / row.song_seconds,
                    double(m.peak_rss_kib) / 1024);
        // Shows each row as soon as its song is measured, even when stdout is a pipe.
        std::fflush(stdout);
        rows.push_back(row);
    }
    std::filesystem::remove(json_path);

    // Returns 2 without a summary when every run failed.
    if (rows.empty()) return 2;
    std::vector<double> shares, peaks, walls;
    for (const Row& r : rows) {
        shares.push_back(r.measured.cpu_seconds / r.song_seconds);
        peaks.push_back(double(r.measured.peak_rss_kib) / 1024);
        // Wall time is divided by the length as well, but it is only reported as a median and
        // never judged.
        walls.push_back(r.measured.seconds / r.song_seconds);
    }
    const double worst_share = *std::max_element(shares.begin(), shares.end());
    const double worst_peak = *std::max_element(peaks.begin(), peaks.end());
    std::printf(
        "\n%zu songs: CPU time / length median %.4f, largest %.4f (target at most %.4f); "
        "wall time / length median %.4f; peak memory median %.1f MB, largest %.1f MB "
        "(target at most %.0f MB)\n",
        rows.size(), median(shares), worst_share, cpu_share_target, median(walls), median(peaks),
        worst_peak, memory_target_mb);
    // The verdict takes the worst song on each target and needs no failed runs; the medians are
    // for information only.
    const bool met =
        failures == 0 && worst_share <= cpu_share_target && worst_peak <= memory_target_mb;
    std::printf("%s\n", met ? "targets met" : "TARGET MISSED");
    return met ? 0 : 2;
}
