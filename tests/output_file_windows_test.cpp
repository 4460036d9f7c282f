// The destination on Windows (run under Wine in CI): an existing module is replaced whole or
// kept as it was, no temporary file stays after a failed run, and the file the console text
// goes to is never a destination. The POSIX side (signals, links, permission bits, full
// disks) is output_file_test.cpp. Ctrl-C is not sent here: Wine runs the tests without a
// console to send it through.
#include <gtest/gtest.h>

#ifdef _WIN32

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testkit/s3m_builder.h"
#include "tests/support/test_files.h"

namespace s3m2qrn {
namespace {

using testing::read_file;
using testing::run_executable;
using testing::S3mBuilder;
using testing::S3mInstrument;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

const std::string banner =
    "ScreamTracker3 to Quarnel convertor.\n"
    "Version V1.00 2011-10-22, made anew by the s3m2qrn developers.\n";

std::vector<uint8_t> song(const std::string& title, uint8_t fill) {
    S3mBuilder b;
    b.title = title;
    b.instruments = {S3mInstrument::sample8("s", std::vector<uint8_t>(64, fill))};
    b.patterns = {std::nullopt};
    return b.build();
}

// The console text as a text-mode file holds it.
std::string with_crlf(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

std::vector<std::string> names_in(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.dir())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A folder with two songs and the module of the first at out.qrn.
class WindowsDestination : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(dir.path("first.s3m"), song("first", 3));
        write_file(dir.path("second.s3m"), song("second", 9));
        ASSERT_EQ(run_executable({"first.s3m", "out.qrn"}, dir.dir().string()).exit_code, 0);
        first_module = read_file(dir.path("out.qrn"));
    }

    TempDir dir;
    std::vector<uint8_t> first_module;
};

TEST_F(WindowsDestination, AnExistingModuleIsReplacedWhole) {
    auto run = run_executable({"second.s3m", "out.qrn"}, dir.dir().string());
    EXPECT_EQ(run.exit_code, 0) << run.output << run.error;
    ASSERT_TRUE(run_executable({"second.s3m", "fresh.qrn"}, dir.dir().string()).exit_code == 0);
    EXPECT_EQ(read_file(dir.path("out.qrn")), read_file(dir.path("fresh.qrn")));
    EXPECT_NE(read_file(dir.path("out.qrn")), first_module);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"first.s3m", "fresh.qrn", "out.qrn", "second.s3m"}));
}

TEST_F(WindowsDestination, AFailedRunKeepsTheOldModuleAndLeavesNoTemporaryFile) {
    struct Case {
        const char* what;
        bool read_only;  // else held open by another program that lets nobody delete or rename it
        const char* hint;
    };
    for (const Case& c : {Case{"read-only module", true, "s3m2qrn: can't create \"out.qrn\": Permission denied\n"},
                          Case{"module held open", false, "s3m2qrn: can't write \"out.qrn\": Permission denied\n"}}) {
        SCOPED_TRACE(c.what);
        const std::wstring destination = dir.dir().wstring() + L"\\out.qrn";
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.read_only) {
            ASSERT_TRUE(SetFileAttributesW(destination.c_str(), FILE_ATTRIBUTE_READONLY));
        } else {
            held = CreateFileW(destination.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        }
        auto run = run_executable({"second.s3m", "out.qrn"}, dir.dir().string());
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        SetFileAttributesW(destination.c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(run.exit_code, 4) << run.output;
        EXPECT_EQ(run.error, c.hint);
        EXPECT_EQ(read_file(dir.path("out.qrn")), first_module);
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"first.s3m", "out.qrn", "second.s3m"}));
    }
}

TEST_F(WindowsDestination, TheConsoleOutputIsNeverADestination) {
    for (const char* destination : {"console.txt", ".\\CONSOLE.TXT"}) {
        SCOPED_TRACE(destination);
        auto run = run_executable({"first.s3m", destination}, dir.dir().string(), "console.txt");
        EXPECT_EQ(run.exit_code, 1);
        std::vector<uint8_t> console = read_file(dir.path("console.txt"));
        EXPECT_EQ(std::string(console.begin(), console.end()),
                  with_crlf(banner + "\nError - destination is the console output!\n\n"));
    }
    // The null device takes both and keeps neither.
    auto run = run_executable({"first.s3m", "NUL"}, dir.dir().string(), "NUL");
    EXPECT_EQ(run.exit_code, 0) << run.error;
}

}  // namespace
}  // namespace s3m2qrn

#endif  // _WIN32
