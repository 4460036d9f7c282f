// File names and sizes that Windows makes hard and users make anyway: a song whose name is
// not ASCII, a path longer than the 260 characters of MAX_PATH, and a source over 2 GiB. Run
// through the executable (on Windows with its manifest: UTF-8 code page, long-path aware) and
// in-process, on every platform.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "convert/command_line.h"
#include "testkit/s3m_builder.h"
#include "tests/support/test_files.h"

namespace s3m2qrn {
namespace {

using testing::read_file;
using testing::run_executable;
using testing::S3mBuilder;
using testing::S3mInstrument;
using testing::TempDir;
namespace fs = std::filesystem;

std::vector<uint8_t> small_song() {
    S3mBuilder b;
    b.title = "paths";
    b.instruments = {S3mInstrument::sample8("a", {1, 2, 3, 4, 5, 6, 7, 8})};
    b.patterns = {std::nullopt};
    return b.build();
}

std::vector<uint8_t> module_of(const std::vector<uint8_t>& song) {
    std::vector<uint8_t> module;
    EXPECT_EQ(convert_bytes(song, module).exit_code, 0);
    return module;
}

std::string text(std::u8string_view utf8) { return std::string(utf8.begin(), utf8.end()); }

// UTF-8 text of a path, whatever the platform's narrow encoding of paths.
std::string utf8(const fs::path& path) { return text(path.u8string()); }

// Writes through the path itself (wide names on Windows), not through a narrow string.
void write_song(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = nullptr;
#ifdef _WIN32
    file = _wfopen(path.c_str(), L"wb");
#else
    file = std::fopen(path.c_str(), "wb");
#endif
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    ASSERT_EQ(std::fclose(file), 0);
}

std::vector<uint8_t> read_song(const fs::path& path) {
    std::vector<uint8_t> bytes(size_t(fs::file_size(path)));
#ifdef _WIN32
    std::FILE* file = _wfopen(path.c_str(), L"rb");
#else
    std::FILE* file = std::fopen(path.c_str(), "rb");
#endif
    if (file == nullptr) return {};
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    return bytes;
}

TEST(Paths, ASongWhoseNameIsNotAsciiConverts) {
    TempDir dir;
    const std::vector<uint8_t> song = small_song();
    const fs::path source = dir.dir() / u8"Überlied – ♪ 夏.s3m";
    const fs::path derived = dir.dir() / u8"Überlied – ♪ 夏.qrn";
    const fs::path chosen = dir.dir() / u8"Ñandú.qrn";
    write_song(source, song);

    testing::ProcessResult run = run_executable({utf8(source.filename())}, dir.dir().string());
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find(text(u8"Processing file \"Überlied – ♪ 夏.s3m\"")), std::string::npos)
        << run.output;
    ASSERT_TRUE(fs::exists(derived)) << run.output;
    EXPECT_EQ(read_song(derived), module_of(song));

    run = run_executable({utf8(source), utf8(chosen)}, dir.dir().string());
    EXPECT_EQ(run.exit_code, 0) << run.output;
    ASSERT_TRUE(fs::exists(chosen)) << run.output;
    EXPECT_EQ(read_song(chosen), module_of(song));

    // The same file under its own name is still refused.
    run = run_executable({utf8(source), utf8(source)}, dir.dir().string());
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_EQ(read_song(source), song);
}

TEST(Paths, PathsLongerThanMaxPathConvert) {
    TempDir dir;
    const std::vector<uint8_t> song = small_song();
    fs::path deep = dir.dir();
    for (char c : std::string("abcdef")) deep /= std::string(50, c);  // 306 characters more
    fs::create_directories(deep);
    const fs::path source = deep / "long.s3m";
    write_song(source, song);
    ASSERT_GT(utf8(source).size(), 300u);

    testing::ProcessResult run = run_executable({utf8(source)}, dir.dir().string());
    EXPECT_EQ(run.exit_code, 0) << run.output;
    ASSERT_TRUE(fs::exists(deep / "long.qrn")) << run.output;
    EXPECT_EQ(read_song(deep / "long.qrn"), module_of(song));

    const fs::path chosen = deep / "chosen.qrn";
    RunResult in_process = run_command_line({utf8(source), utf8(chosen)});
    EXPECT_EQ(in_process.exit_code, 0) << in_process.console;
    EXPECT_EQ(read_song(chosen), module_of(song));
}

// A song followed by more than 2 GiB of zero bytes (a sparse file): 64-bit file offsets read
// it like the song alone.
TEST(Paths, ASourceOverTwoGibibytesConverts) {
    TempDir dir;
    const std::vector<uint8_t> song = small_song();
    const std::string source = dir.path("huge.s3m");
    testing::write_file(source, song);
    fs::resize_file(source, (uintmax_t(1) << 31) + 4096);

    testing::ProcessResult run = run_executable({"huge.s3m", "huge.qrn"}, dir.dir().string());
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(read_file(dir.path("huge.qrn")), module_of(song));

    RunResult in_process = run_command_line({source, dir.path("again.qrn")});
    EXPECT_EQ(in_process.exit_code, 0) << in_process.console;
    EXPECT_EQ(read_file(dir.path("again.qrn")), module_of(song));
}

}  // namespace
}  // namespace s3m2qrn
