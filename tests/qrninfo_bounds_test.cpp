// qrninfo's memory on the largest inputs, as qrninfo(1) states it: the pattern view and the
// JSON of the largest module the format allows, and every place of the losses of a song full
// of them as JSON; and running out of memory under a limit. Peak memory is measured on the
// built executable, which must be built without the address sanitizer: these tests are a
// program of their own, so that a build without it can be made of them alone.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bytes.h"
#include "programs/qrninfo/qrninfo.h"
#include "qrn/layout.h"
#include "qrn/reader.h"
#include "testkit/s3m_builder.h"
#include "tests/support/test_files.h"

namespace s3m2qrn {
namespace {

using testing::cmd;
using testing::S3mBuilder;
using testing::S3mInstrument;
using testing::S3mPattern;
using testing::TempDir;

#if defined(__SANITIZE_ADDRESS__)
// Its shadow memory and quarantine change the peak, and it reserves terabytes of address space.
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif

struct Measured {
    int exit_code = -1;
    uint64_t output_bytes = 0;
    uint64_t peak_bytes = 0;  // largest resident set of the process
};

#ifndef _WIN32
// Runs the built qrninfo with its standard output in `output`; the peak memory from wait4.
Measured run_measured(const std::vector<std::string>& args, const std::string& output) {
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_WRONLY);
        if (out < 0 || null < 0) _exit(127);
        dup2(out, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<char*> argv = {const_cast<char*>(QRNINFO_EXE)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(QRNINFO_EXE, argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    Measured result;
    if (child < 0 || wait4(child, &status, 0, &usage) != child) return result;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.output_bytes = std::filesystem::file_size(output);
    result.peak_bytes = uint64_t(usage.ru_maxrss) * 1024;
    return result;
}
#else
Measured run_measured(const std::vector<std::string>&, const std::string&) { return {}; }
#endif

// The largest module the format allows in patterns: 32 channels and one instrument leave room
// for 297 table entries; every pattern holds 64 rows of 32 entries of 6 bytes, and the order
// list 128 orders.
std::vector<uint8_t> largest_module() {
    using namespace qrn_layout;
    constexpr int channels = 32, patterns = 297;
    std::vector<uint8_t> row;
    for (int c = 0; c < channels; ++c) {
        // channel with instrument, volume and effect; instrument 1 with C-4; volume 64; volume
        // slide 0F
        row.insert(row.end(), {uint8_t(0xE0 | c), 0x81, 60, 65, 0x80 | 10, 0x0F});
    }
    std::vector<uint8_t> f(frame_size + instrument_header_size, 0);
    f[channel_count_at] = channels;
    f[instrument_count_at] = 1;
    f[initial_speed_at] = 6;
    f[initial_tempo_at] = 125;
    for (int c = 0; c < channels; ++c) f[size_t(pans_at + c)] = c % 2 ? 96 : 32;
    put_le16(&f[size_t(pans_at + channels)], 2048);
    const size_t table = size_t(pans_at + channels + 2);
    for (int p = 0; p < patterns; ++p) {
        put_le24(&f[table + 3 * size_t(p)], uint32_t(f.size()));
        for (int r = 0; r < 64; ++r) f.insert(f.end(), row.begin(), row.end());
    }
    EXPECT_LE(table + 3 * patterns, size_t(order_count_at));
    put_le16(&f[order_count_at], 128);
    for (int k = 0; k < 128; ++k) f[size_t(orders_at + k)] = uint8_t(k);
    std::copy(signature, signature + 4, f.begin() + signature_at);
    put_le24(&f[sample_offset_at], uint32_t(f.size()));
    f[frame_size + instrument::length + 2] = 4;
    f[frame_size + instrument::volume] = 64;
    f.insert(f.end(), {1, 2, 3, 4});
    return f;
}

// A song the converter takes with as many places as fit: 32 channels, one instrument, as many
// patterns as the module's table holds, each cell with a note passed through, an instrument
// the song lacks and a dropped command (about 900,000 places).
std::vector<uint8_t> song_full_of_losses() {
    S3mBuilder b;
    b.channel_settings = S3mBuilder::default_channels(32);
    b.instruments = {S3mInstrument::sample8("s", {1, 2, 3, 4})};
    S3mPattern full;
    // 2035 cells of 5 packed bytes and 64 row ends stay within the 10240 bytes of a pattern.
    for (int k = 0; k < 2035; ++k)
        full.note(k / 32, k % 32, 0xF5, 5).command(k / 32, k % 32, cmd('V'), 0x20);
    for (int k = 0; k < 297; ++k) b.add_pattern(full);
    return b.build();
}

constexpr uint64_t mib = 1 << 20;

TEST(QrninfoBounds, LargestModuleViewsStayWithinTheStatedMemory) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: the peak memory of the executable is taken with fork and wait4";
#endif
    if (address_sanitizer) GTEST_SKIP() << "ASan's shadow memory changes the peak";
    TempDir dir;
    const std::vector<uint8_t> module = largest_module();
    ASSERT_TRUE(read_quarnel(module).valid());
    testing::write_file(dir.path("large.qrn"), module);
    struct Case {
        std::vector<std::string> options;
        uint64_t least_output;  // the run did its work
        uint64_t most_memory;   // qrninfo(1)
    };
    const Case cases[] = {{{"--patterns"}, 10 * mib, 64 * mib}, {{"--json"}, 20000, 32 * mib}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[0]);
        std::vector<std::string> args = c.options;
        args.push_back(dir.path("large.qrn"));
        const Measured run = run_measured(args, dir.path("out"));
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_GE(run.output_bytes, c.least_output);
        EXPECT_LT(run.peak_bytes, c.most_memory);
        RecordProperty(c.options[0] + " peak KiB", int(run.peak_bytes / 1024));
    }
}

TEST(QrninfoBounds, EveryPlaceOfTheLossesAsJsonStaysWithinTheStatedMemory) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: the peak memory of the executable is taken with fork and wait4";
#endif
    if (address_sanitizer) GTEST_SKIP() << "ASan's shadow memory changes the peak";
    TempDir dir;
    testing::write_file(dir.path("full.s3m"), song_full_of_losses());
    const Measured run =
        run_measured({"--losses", "--all", "--json", dir.path("full.s3m")}, dir.path("out"));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_GE(run.output_bytes, 100 * mib);
    // qrninfo(1): every place kept, about 160 bytes each, and the text written: under 256 MB.
    // A tree of the places would take about eight times their text.
    EXPECT_LT(run.peak_bytes, 256 * mib);
    EXPECT_LT(run.peak_bytes, 2 * run.output_bytes);
    RecordProperty("peak KiB", int(run.peak_bytes / 1024));
}

// The executable under a 128 MB address-space limit: a song with 150 full patterns of dropped
// commands is reported within it, but every one of its 307,200 places as JSON is not, and that
// ends with one line naming the file, exit code 2, and no abort.
TEST(QrninfoBounds, RunningOutOfMemoryIsReportedForTheFile) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: the memory limit is set with a POSIX shell's ulimit";
#else
    if (address_sanitizer) GTEST_SKIP() << "address-space limits do not apply under ASan";
    TempDir dir;
    S3mBuilder b;
    b.channel_settings = S3mBuilder::default_channels(32);
    b.instruments = {S3mInstrument::sample8("s", {1, 2, 3, 4})};
    S3mPattern full;
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 32; ++c) full.command(r, c, cmd('V'), 0x20);
    for (int k = 0; k < 150; ++k) b.add_pattern(full);
    const std::string song = dir.path("full.s3m");
    testing::write_file(song, b.build());
    auto limited = [&](const std::string& options) {
        const std::string command = "ulimit -v 131072; exec '" QRNINFO_EXE "' " + options + " '" +
                                    song + "' 2>'" + dir.path("err") + "'";
        std::FILE* pipe = popen(command.c_str(), "r");
        std::string out;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        const int status = pclose(pipe);
        const std::vector<uint8_t> err = testing::read_file(dir.path("err"));
        return std::tuple{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), out,
                          std::string(err.begin(), err.end())};
    };
    const auto [plain_code, plain_out, plain_err] = limited("--losses");
    EXPECT_EQ(plain_code, qrninfo_exit::ok) << plain_err;
    EXPECT_NE(plain_out.find("(307200 cells)"), std::string::npos);
    const auto [code, out, err] = limited("--losses --all --json");
    EXPECT_EQ(code, qrninfo_exit::unreadable);
    EXPECT_EQ(err, "qrninfo: \"" + song + "\": out of memory\n");
    const nlohmann::json doc = nlohmann::json::parse(out);
    EXPECT_EQ(doc["error"], "out of memory");
    EXPECT_EQ(doc["exit_code"], 2);
#endif
}

}  // namespace
}  // namespace s3m2qrn
