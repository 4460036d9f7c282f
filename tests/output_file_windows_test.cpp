// The destination on Windows (run under Wine in CI): an existing module is replaced whole or
// kept as it was, no temporary file stays after a failed run, and the file the console text
// goes to is never a destination, and Ctrl-Break removes the temporary file. The POSIX side
// (signals, links, permission bits, full disks) is output_file_test.cpp.
#include <gtest/gtest.h>

#ifdef _WIN32

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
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
    for (const auto& entry : fs::directory_iterator(dir.dir()))
        names.push_back(entry.path().filename().string());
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
    EXPECT_EQ(names_in(dir),
              (std::vector<std::string>{"first.s3m", "fresh.qrn", "out.qrn", "second.s3m"}));
}

TEST_F(WindowsDestination, AFailedRunKeepsTheOldModuleAndLeavesNoTemporaryFile) {
    struct Case {
        const char* what;
        bool read_only;  // else held open by another program that lets nobody delete or rename it
        const char* hint;
    };
    for (const Case& c :
         {Case{"read-only module", true, "s3m2qrn: can't create \"out.qrn\": Permission denied\n"},
          Case{"module held open", false,
               "s3m2qrn: can't write \"out.qrn\": Permission denied\n"}}) {
        SCOPED_TRACE(c.what);
        const std::wstring destination = dir.dir().wstring() + L"\\out.qrn";
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.read_only) {
            ASSERT_TRUE(SetFileAttributesW(destination.c_str(), FILE_ATTRIBUTE_READONLY));
        } else {
            held = CreateFileW(destination.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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

bool has_temporary_file(const TempDir& dir) {
    for (const std::string& name : names_in(dir)) {
        if (name.find(".tmp-") != std::string::npos) return true;
    }
    return false;
}

// Ctrl-Break sent to a run while it writes a big module: the run ends as Ctrl-C ends a
// process, its temporary file is gone and the old module is as it was. The run gets a process
// group of its own on this process's console, so that only it receives the event.
TEST_F(WindowsDestination, CtrlBreakRemovesTheTemporaryFileAndEndsTheRun) {
    S3mBuilder b;
    b.title = "big";
    for (int i = 0; i < 4; ++i) {
        S3mInstrument big = S3mInstrument::sample8("s", {});
        big.length = 16000000;  // silence the song does not hold: a short song, a long write
        b.instruments.push_back(big);
    }
    b.patterns = {std::nullopt};
    write_file(dir.path("big.s3m"), b.build());
    // A console of its own unless it has one (Wine's have no window: AllocConsole tells).
    if (!AllocConsole() && GetLastError() != ERROR_ACCESS_DENIED) {
        GTEST_SKIP() << "no console to send Ctrl-Break through (error " << GetLastError() << ")";
    }

    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::wstring command = L"\"" + fs::path(S3M2QRN_EXE).wstring() + L"\" big.s3m out.qrn";
    std::wstring folder = dir.dir().wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                               CREATE_NEW_PROCESS_GROUP, nullptr, folder.c_str(), &startup,
                               &process));
    // Once the temporary file exists the run is writing it.
    bool writing = false;
    while (!writing && std::chrono::steady_clock::now() < limit &&
           WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
        writing = has_temporary_file(dir);
        if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(writing) << "the run made no temporary file";
    if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process.dwProcessId)) {
        // Wine without a terminal has consoles that carry no control events.
        const DWORD why = GetLastError();
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 30000);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        GTEST_SKIP() << "this console sends no control events (error " << why << ")";
    }
    DWORD waited = WaitForSingleObject(process.hProcess, 30000);
    if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ASSERT_EQ(waited, WAIT_OBJECT_0) << "the run went on after Ctrl-Break";
    EXPECT_EQ(code, 0xC000013AU);
    EXPECT_FALSE(has_temporary_file(dir));
    EXPECT_EQ(read_file(dir.path("out.qrn")), first_module);
}

}  // namespace
}  // namespace s3m2qrn

#endif  // _WIN32
