/*
 * Gives tests a scratch folder, whole-file reads and writes, and a way to run the built s3m2qrn
 * and collect its exit code, standard output and standard error. TempDir picks a random name under
 * the system temp folder and removes the whole tree when it goes, and run_executable uses one to
 * hold the standard-error file. On Windows the child is started directly with CreateProcessW, its
 * output taken through inherited handles. Elsewhere a shell command line is built, each word in
 * single quotes, and run with popen.
 */
#include "tests/support/test_files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#endif

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace s3m2qrn::testing {

TempDir::TempDir() {
    std::random_device random;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        // A new random number on each try. create_directory returns false when the name already
        // exists, so a clash draws again instead of sharing another run's folder.
        dir_ = base / ("s3m2qrn-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(dir_)) return;
    }
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code error;
    std::filesystem::remove_all(dir_, error);
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // The stream's state after the write tells whether opening or writing failed; the file closes
    // when out goes.
    if (!out) throw std::runtime_error("can't write " + path);
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("can't read " + path);
    // Reads every byte up to the end of the file; an empty file gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

#ifdef _WIN32
namespace {
std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return L"";
    // The first call, with no buffer, only asks for the UTF-16 length; the second fills a buffer
    // of exactly that size.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

// One argument as the C runtime splits a command line: in quotes, with the backslashes before
// a quote doubled and the quote escaped.
std::wstring quoted(const std::wstring& arg) {
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
        } else {
            // A quote after n backslashes needs n+1 more: n to double them and one to escape the
            // quote itself, so a backslash and a quote become three backslashes and the quote.
            if (c == L'"') out.append(backslashes + 1, L'\\');
            backslashes = 0;
        }
        out += c;
    }
    // Backslashes at the very end stand before the closing quote, so they are doubled too: an
    // argument ending in one backslash ends in two, then the quote.
    out.append(backslashes, L'\\');
    return out + L"\"";
}

// An inheritable handle to a file the child writes, shared so that it may open that file too
// (as a destination that is its own standard output).
HANDLE inheritable_file(const std::string& path) {
    // TRUE in the last field makes the handle inheritable, so the child started with inheritance
    // on can write to it.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("can't create " + path);
    return file;
}

// Text-mode console output ends lines with CR LF: the text is compared as on POSIX.
std::string without_carriage_returns(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A CR is dropped only where an LF follows it; a lone CR stays, so "a\r\nb\r" gives
        // "a\nb\r".
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    }
    return out;
}

// Closes a handle when it goes.
struct HandleCloser {
    HANDLE handle;
    ~HandleCloser() {
        // Null marks a handle that was never opened or was already closed by hand, and neither it
        // nor INVALID_HANDLE_VALUE may be closed.
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};
}  // namespace

// Windows: CreateProcessW with the arguments and folder in UTF-16, no shell in between.
// Standard output comes through a pipe (or goes to `output_file`), standard error goes to a
// file that is read afterwards, so that neither pipe can fill up while the other is read.
ProcessResult run_executable(const std::vector<std::string>& args, const std::string& working_dir,
                             const std::string& output_file) {
    // The program's path is quoted like every argument, so a path with spaces stays one word.
    std::wstring command = quoted(wide(S3M2QRN_EXE));
    for (const std::string& arg : args) command += L" " + quoted(wide(arg));
    TempDir scratch;
    const std::string errors = scratch.path("stderr");
    std::string error;
    std::string output;
    // Stays all ones if GetExitCodeProcess fails, which reads as -1 once cast to int.
    DWORD code = DWORD(-1);
    {
        HandleCloser error_file{inheritable_file(errors)};
        HandleCloser read_end{nullptr};
        HandleCloser write_end{nullptr};
        if (output_file.empty()) {
            SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
            if (!CreatePipe(&read_end.handle, &write_end.handle, &inherit, 0)) {
                throw std::runtime_error("can't make a pipe");
            }
            // Only the write end goes to the child; the read end stays with this process.
            SetHandleInformation(read_end.handle, HANDLE_FLAG_INHERIT, 0);
        } else {
            // With output_file, the child's standard output is that file, joined to working_dir
            // here because this process is not in that folder, and no pipe is read.
            write_end.handle =
                inheritable_file((std::filesystem::path(working_dir) / output_file).string());
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = write_end.handle;
        startup.hStdError = error_file.handle;
        PROCESS_INFORMATION process{};
        std::wstring folder = wide(working_dir);
        BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      folder.c_str(), &startup, &process);
        // The parent's copy of the write end is closed right after the start. While it stayed
        // open, ReadFile below would never see the pipe end after the child exits. It is set to
        // null so the closer does not close it twice.
        CloseHandle(write_end.handle);
        write_end.handle = nullptr;
        // Thrown only after the write end is closed; the closers release the other handles on the
        // way out.
        if (!started) throw std::runtime_error("can't run " + std::string(S3M2QRN_EXE));
        HandleCloser process_handle{process.hProcess};
        HandleCloser thread_handle{process.hThread};
        if (read_end.handle != nullptr) {
            char buffer[4096];
            DWORD n = 0;
            // ReadFile fails or returns 0 bytes once every write end is closed, which ends the
            // loop.
            while (ReadFile(read_end.handle, buffer, sizeof buffer, &n, nullptr) && n > 0) {
                output.append(buffer, n);
            }
        }
        // Waits only after the output has been drained, so a child blocked on a full pipe cannot
        // leave both sides waiting.
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &code);
    }
    std::vector<uint8_t> error_bytes = read_file(errors);
    // Both texts lose their CR LF endings, so tests compare them as on POSIX.
    return {int(code), without_carriage_returns(output),
            without_carriage_returns(std::string(error_bytes.begin(), error_bytes.end()))};
}
#else
namespace {
// Single quotes keep the shell from reading anything inside. A quote in the text closes the
// string, adds an escaped quote and opens a new one, so it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}
}  // namespace

ProcessResult run_executable(const std::vector<std::string>& args, const std::string& working_dir,
                             const std::string& output_file) {
    TempDir scratch;
    const std::string errors = scratch.path("stderr");
    // cd first, so the program runs from working_dir; && keeps it from running anywhere else when
    // cd fails.
    std::string command = "cd " + quoted(working_dir) + " && " + quoted(S3M2QRN_EXE);
    for (const std::string& arg : args) command += " " + quoted(arg);
    // Standard error goes to a file, so only standard output comes through the pipe and neither
    // stream can block the other.
    command += " 2>" + quoted(errors);
    // The shell is already in working_dir, so output_file stays relative. The pipe then carries
    // nothing and output comes back empty.
    if (!output_file.empty()) command += " >" + quoted(output_file);
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("can't run " + command);
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    // pclose waits for the shell and returns its wait status. A child ended by a signal is not
    // WIFEXITED, so the exit code is -1.
    int status = pclose(pipe);
    std::vector<uint8_t> error = read_file(errors);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output,
            std::string(error.begin(), error.end())};
}
#endif

}  // namespace s3m2qrn::testing
