// File names and sizes that Windows makes hard and users make anyway: a song whose name is
// not ASCII, a path longer than the 260 characters of MAX_PATH, and a source over 2 GiB. Run
// through the executable (on Windows with its manifest: UTF-8 code page, long-path aware) and
// in-process, on every platform.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "convert/paths.h"
#include "programs/s3m2qrn/command_line.h"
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

// What a command line does in a folder holding a.s3m and an empty folder "sub": "wrote NAME"
// (the module of a.s3m, and nothing else new) or the error line it ends with.
std::string outcome(const std::vector<std::string>& args) {
    TempDir dir;
    const std::vector<uint8_t> song = small_song();
    testing::write_file(dir.path("a.s3m"), song);
    fs::create_directory(dir.dir() / "sub");
    std::vector<std::string> expanded;
    for (std::string arg : args) {
        if (arg.starts_with("{DIR}")) arg = utf8(dir.dir()) + arg.substr(5);
        expanded.push_back(arg);
    }
    testing::ProcessResult run = run_executable(expanded, dir.dir().string());
    if (run.exit_code != 0) {
        size_t line = run.output.rfind("Error - ");
        if (line == std::string::npos) return "exit code " + std::to_string(run.exit_code);
        return run.output.substr(line, run.output.find('\n', line) - line);
    }
    std::string written;
    for (const auto& entry : fs::recursive_directory_iterator(dir.dir())) {
        const std::string name = text(fs::relative(entry.path(), dir.dir()).generic_u8string());
        if (name == "a.s3m" || name == "sub") continue;
        written += (written.empty() ? "wrote " : ", ") + name;
        EXPECT_EQ(read_song(entry.path()), module_of(song)) << name;
    }
    return written;
}

// Windows drops the dots and spaces that end a file name and takes '\\' as a separator and any
// letter case as the same name: what the paths below name there is what the converter reads
// in them. Elsewhere they are names as written.
TEST(Paths, WindowsPathRulesAndTheirMeaningElsewhere) {
    const std::string not_s3m = "Error - source is not S3M!";
    const std::string identical = "Error - source and destination paths can't be identical!";
    const std::string s3m_destination = "Error - destination can't be an S3M file!";
    struct Case {
        std::vector<std::string> args;
        std::string windows, posix;
    };
    const Case cases[] = {
        // The derived module of a name that ends in dots or spaces.
        {{"a.s3m."}, "wrote a.qrn", not_s3m},
        {{"a.s3m "}, "wrote a.qrn", not_s3m},
        {{"a.S3M. ."}, "wrote a.qrn", not_s3m},
        {{"sub\\..\\a.s3m"}, "wrote a.qrn", "Error - can't read source file!"},
        {{"-o", "sub", "a.s3m."}, "wrote sub/a.qrn", not_s3m},
        // A destination that is a song, or the source itself, however it is written.
        {{"a.s3m", "b.s3m."}, s3m_destination, "wrote b.s3m."},
        {{"a.s3m", "b.S3M "}, s3m_destination, "wrote b.S3M "},
        {{"a.s3m", "a.s3m."}, identical, "wrote a.s3m."},
        {{"a.s3m", ".\\a.s3m"}, identical, s3m_destination},
        {{"a.s3m", "sub\\..\\A.S3M"}, identical, s3m_destination},
#ifdef _WIN32
        {{"a.s3m", "{DIR}\\A.s3m"}, identical, ""},
#else
        {{"a.s3m", "{DIR}/A.s3m"}, "", s3m_destination},
#endif
        // Other destinations.
        {{"a.s3m", "out.qrn."}, "wrote out.qrn", "wrote out.qrn."},
        {{"a.s3m", "sub\\out.qrn"}, "wrote sub/out.qrn", "wrote sub\\out.qrn"},
        {{"a.s3m", "no\\such\\out.qrn"},
         "Error - can't create output file!",
         "wrote no\\such\\out.qrn"},
        {{"a.s3m", "sub\\.."}, "Error - can't create output file!", "wrote sub\\.."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
#ifdef _WIN32
        EXPECT_EQ(outcome(c.args), c.windows);
#else
        EXPECT_EQ(outcome(c.args), c.posix);
#endif
    }
}

// Windows opens CON, with any extension and in any folder, as the console: a destination of
// that name is refused there as the console output is everywhere. The other device names (NUL,
// AUX, COM1, CONIN$ ...) are written in place. The rule is Windows' on every system; Wine's
// own handling of device names makes a run under it no test of it.
TEST(Paths, WindowsOpensConAsTheConsole) {
    const std::pair<const char*, bool> cases[] = {
        {"CON", true},
        {"con", true},
        {"Con.qrn", true},
        {"CON.a.b", true},
        {"CON.", true},
        {"CON .qrn", true},
        {"CON:", true},
        {"out\\con.QRN", true},
        {"C:\\music\\CON", true},
        {"out/CON.qrn", true},
        {"CONSOLE.qrn", false},
        {"CON1.qrn", false},
        {"ACON.qrn", false},
        {"C.ON", false},
        {"NUL", false},
        {"AUX.qrn", false},
        {"COM1", false},
        {"CONIN$", false},
        {"CON\\a.qrn", false},
        {"", false},
    };
    for (const auto& [path, console] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(is_windows_console_name(path), console);
#ifdef _WIN32
        EXPECT_EQ(names_the_console(path), console);
#else
        EXPECT_FALSE(names_the_console(path));
#endif
    }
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
