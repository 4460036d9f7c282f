// Tiny files whose headers claim huge counts and lengths: the run must end as it would for
// data that are really there (same lines, same exit code, same output), but must not reserve
// memory for what the file does not hold or the output never gets. Peak memory is measured on
// the built executable.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "convert/run.h"
#include "core/bytes.h"
#include "core/song.h"
#include "testkit/s3m_builder.h"
#include "tests/support/test_files.h"

namespace s3m2qrn {
namespace {

using testing::layout_of;
using testing::S3mBuilder;
using testing::S3mInstrument;
using testing::TempDir;
using testing::write_file;

struct Measured {
    int exit_code = -1;
    std::string output;
    long peak_kib = 0;  // largest resident set of the process
};

#ifndef _WIN32
// Runs the built s3m2qrn in `dir` and takes its peak resident memory from wait4.
Measured run_measured(const std::vector<std::string>& args, const std::string& dir) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return {};
    pid_t child = fork();
    if (child == 0) {
        dup2(pipe_ends[1], STDOUT_FILENO);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        if (chdir(dir.c_str()) != 0) _exit(127);
        std::vector<char*> argv = {const_cast<char*>(S3M2QRN_EXE)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(S3M2QRN_EXE, argv.data());
        _exit(127);
    }
    close(pipe_ends[1]);
    Measured result;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_ends[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, size_t(n));
    close(pipe_ends[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.peak_kib = usage.ru_maxrss;
    return result;
}
#else
// POSIX only (fork, wait4): not called on Windows, where the test that needs it is skipped.
Measured run_measured(const std::vector<std::string>&, const std::string&) { return {}; }
#endif

// Far below what any of these headers claims (0.8 to 4 GiB), well above a run's own needs
// with the sanitizers' overhead.
constexpr long memory_ceiling_kib = 96 * 1024;

S3mBuilder claiming_patterns(uint16_t count) {
    S3mBuilder b;
    b.instruments = {S3mInstrument::none()};
    b.patterns = {std::nullopt};
    b.pattern_count = count;
    return b;
}

// `count` instruments of `length` samples each whose data lie past the end of the file.
std::vector<uint8_t> claiming_samples(int count, int32_t length, uint8_t flags) {
    S3mBuilder b;
    for (int i = 0; i < count; ++i) {
        S3mInstrument ins = S3mInstrument::sample8("claim", {});
        ins.length = length;
        ins.flags = flags;
        b.instruments.push_back(ins);
    }
    b.patterns = {std::nullopt};
    return b.build();
}

std::string ending(const std::string& console) {
    size_t at = console.rfind("  - ");
    return at == std::string::npos ? console : console.substr(at);
}

TEST(HostileHeaders, ClaimsEndAsBeforeWithoutTheMemory) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: the peak memory of the executable is taken with fork and wait4";
#endif
    struct Case {
        const char* name;
        std::vector<uint8_t> song;
        std::vector<std::string> options;
        int exit_code;
        std::string ending;  // from the last progress line on
    };
    const std::string refused_patterns =
        "  - patterns loaded\n\nWritting output file \"/dev/null\":\n"
        "Error - too many patterns for output format!\n\n";
    // Pattern 0 of 65535 claims 10241 packed bytes: refused although no grid is kept.
    std::vector<uint8_t> long_pattern = claiming_patterns(65535).build();
    long_pattern.resize(0x400 + 2, 0);
    put_le16(&long_pattern[layout_of(claiming_patterns(65535)).pattern_parapointers], 0x40);
    put_le16(&long_pattern[0x400], 10241);
    const Case cases[] = {
        {"65535 patterns", claiming_patterns(65535).build(), {}, 5, refused_patterns},
        {"65535 patterns, one too long",
         long_pattern,
         {},
         3,
         "  - instruments loaded\nError - invalid data in source (invalid pattern data)!\n\n"},
        // 64 of them already pass the store's limit of 2^31 - 1 bytes.
        {"128 16-bit samples of 16777215",
         claiming_samples(128, 16777215, 4),
         {"-maxinstr", "128"},
         10,
         "  - instruments: 128\nError - memory allocation failed!\n\n"},
        // 127 fit that limit: the output is 2 GiB of silence, written to /dev/null here.
        {"127 8-bit samples of 16777215",
         claiming_samples(127, 16777215, 0),
         {"-maxinstr", "127"},
         0,
         "  - instruments data written\n\nAll successfully done!\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.song.size(), 12000u);
        TempDir dir;
        write_file(dir.path("claim.s3m"), c.song);
        std::vector<std::string> args = c.options;
        args.push_back("claim.s3m");
        args.push_back("/dev/null");
        Measured run = run_measured(args, dir.dir().string());
        EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
        EXPECT_EQ(ending(run.output), c.ending) << run.output;
        EXPECT_LT(run.peak_kib, memory_ceiling_kib);
        RecordProperty(std::string(c.name) + " peak KiB", int(run.peak_kib));
    }
}

// The budget counts what the store would hold, step for step, and fails where it would.
TEST(HostileHeaders, BudgetGrowsLikeTheStoreAndStopsAtItsLimit) {
    Song store_song, budget_song;
    for (int32_t n : {1, 262144, 100, 262200, 0, 44, 12288 * 3}) {
        ASSERT_TRUE(store_reserve(store_song, n));
        store_song.store.used += n;
        ASSERT_TRUE(budget_take(budget_song, n));
        EXPECT_EQ(budget_song.budget.capacity, store_song.store.capacity) << n;
        EXPECT_EQ(budget_song.budget.used, store_song.store.used) << n;
    }
    store_song.store = SampleStore{};

    budget_song.budget = StoreBudget{};
    for (int i = 0; i < 127; ++i) ASSERT_TRUE(budget_take(budget_song, 16777215)) << i;
    const StoreBudget before = budget_song.budget;
    EXPECT_FALSE(budget_take(budget_song, 16777215));  // 2^31 bytes: one step too many
    EXPECT_EQ(budget_song.budget.capacity, before.capacity);
    EXPECT_EQ(budget_song.budget.used, before.used);
    EXPECT_EQ(budget_song.store.data, nullptr);
}

// A sample the file holds only the start of converts to exactly what the full data would
// give with silence in place of the missing bytes.
TEST(HostileHeaders, SampleCutByTheEndOfTheFileIsSilenceInTheOutput) {
    S3mBuilder full;
    full.sample_format = 2;
    std::vector<int16_t> wide(3000);
    for (size_t i = 0; i < wide.size(); ++i) wide[i] = int16_t(i * 17);
    full.instruments = {S3mInstrument::sample16("wide", wide)};
    for (size_t i = 10; i < wide.size(); ++i) wide[i] = int16_t(0x8000);  // silence, unsigned
    S3mBuilder silent = full;
    silent.instruments = {S3mInstrument::sample16("wide", wide)};

    std::vector<uint8_t> cut = full.build();
    cut.resize(cut.size() - 2 * (wide.size() - 10) + 1);  // 10 samples and one byte of the next
    std::vector<uint8_t> from_cut, from_silent;
    ASSERT_EQ(convert_bytes(cut, from_cut).exit_code, 0);
    ASSERT_EQ(convert_bytes(silent.build(), from_silent).exit_code, 0);
    EXPECT_EQ(from_cut, from_silent);
}

}  // namespace
}  // namespace s3m2qrn
