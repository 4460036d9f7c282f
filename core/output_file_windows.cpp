// The destination file on Windows: a temporary file made with CREATE_NEW beside the
// destination, put in its place with MoveFileExW(MOVEFILE_REPLACE_EXISTING) (one rename that
// replaces the old file or leaves it as it was; the C library's rename refuses an existing
// file), and a console control handler that removes it on Ctrl-C, Ctrl-Break or a closed
// console. Paths are UTF-8 (the programs' manifest makes it the code page) and go to the wide
// calls, which long-path awareness lets past MAX_PATH.
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/output_file.h"

namespace s3m2qrn {

namespace {

// What Windows calls the status of a process ended by Ctrl-C or Ctrl-Break (0xC000013A).
constexpr UINT control_c_exit = 0xC000013AU;

std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return L"";
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr,
                            nullptr);
    return out;
}

// The error numbers the messages name (through strerror) for the Windows errors a
// destination meets.
int errno_of(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_INVALID_NAME:
        case ERROR_DIRECTORY:
            return EINVAL;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        default:
            return EIO;
    }
}

// Up to and including the last '\' or '/', or empty for a name in the current folder (a
// drive's current folder, "C:name", keeps its "C:").
std::wstring folder_of(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/");
    if (slash != std::wstring::npos) return path.substr(0, slash + 1);
    if (path.size() >= 2 && path[1] == L':') return path.substr(0, 2);
    return {};
}

// ".NAME.tmp-XXXXXX" in the destination's folder, the name shortened so that the whole stays
// within the 255 characters of a file name.
std::wstring temporary_name(const std::wstring& target, uint64_t random) {
    std::wstring folder = folder_of(target);
    std::wstring name = target.substr(folder.size());
    if (name.size() > 240) name.resize(240);
    static const wchar_t letters[] =
        L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::wstring suffix;
    for (int i = 0; i < 6; ++i, random /= 62) suffix += letters[random % 62];
    return folder + L"." + name + L".tmp-" + suffix;
}

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

// The temporary file being written, where the console control handler finds it. The handler
// runs on a thread of its own, so the name is published and withdrawn under a lock, which the
// handler takes and never gives back: once it holds it no rename can start or end behind it.
SRWLOCK pending_lock = SRWLOCK_INIT;
wchar_t pending_path[32768];  // the longest path the wide calls take
bool pending_armed = false;

class PendingHeld {
public:
    PendingHeld() { AcquireSRWLockExclusive(&pending_lock); }
    ~PendingHeld() { ReleaseSRWLockExclusive(&pending_lock); }
    PendingHeld(const PendingHeld&) = delete;
    PendingHeld& operator=(const PendingHeld&) = delete;
};

// Ctrl-C, Ctrl-Break, a closed console: the temporary file goes, and the process ends at
// once with the status Ctrl-C gives. TerminateProcess, not ExitProcess: the main thread may
// hold the C library's locks, which ExitProcess's clean-up would wait for; a POSIX signal
// does not flush the output buffers either. The file was opened with FILE_SHARE_DELETE, so
// it can be deleted while the main thread still writes it.
BOOL WINAPI remove_pending_and_end(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    AcquireSRWLockExclusive(&pending_lock);
    if (pending_armed) DeleteFileW(pending_path);
    TerminateProcess(GetCurrentProcess(), control_c_exit);
    return TRUE;
}

// The file a handle names: its volume and its index there.
struct FileIdentity {
    DWORD volume = 0, high = 0, low = 0;
    bool operator==(const FileIdentity&) const = default;
};

bool identity_of(HANDLE handle, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !GetFileInformationByHandle(handle, &info)) {
        return false;
    }
    identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

// Opens an existing file or device only to look at it; INVALID_HANDLE_VALUE when there is none.
HANDLE open_to_inspect(const std::wstring& path) {
    return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

struct OutputFile::Platform {
    HANDLE file = INVALID_HANDLE_VALUE;
    std::wstring temporary;  // empty: the destination is written in place
    std::wstring target;
    std::string temporary_text;
    bool announced = false;
    bool committed = false;
};

std::unique_ptr<OutputFile> OutputFile::create(const std::string& destination, Error& error) {
    auto platform = std::make_unique<Platform>();
    platform->target = wide(destination);
    const std::wstring& target = platform->target;

    DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
            error = {errno_of(code), quoted(destination)};
            return nullptr;
        }
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        error = {EISDIR, quoted(destination)};
        return nullptr;
    }

    // A device (NUL, a named pipe, the console) has nothing to replace: it is written as it is.
    HANDLE existing = open_to_inspect(target);
    bool device = existing != INVALID_HANDLE_VALUE && GetFileType(existing) != FILE_TYPE_DISK;
    if (existing != INVALID_HANDLE_VALUE) CloseHandle(existing);
    if (device) {
        platform->file =
            CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (platform->file == INVALID_HANDLE_VALUE) {
            error = {errno_of(GetLastError()), quoted(destination)};
            return nullptr;
        }
        return std::unique_ptr<OutputFile>(
            new OutputFile(std::move(platform), quoted(destination)));
    }
    // A read-only file stays refused, as opening it for writing refuses it.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        error = {EACCES, quoted(destination)};
        return nullptr;
    }

    // The name only has to differ from other runs' (CREATE_NEW makes sure it does): the
    // process and the time mixed, stepped on for each further attempt.
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    uint64_t random = (uint64_t(GetCurrentProcessId()) << 32) ^ uint64_t(now.QuadPart);
    for (int attempt = 0; attempt < 100; ++attempt) {
        random = random * 6364136223846793005u + 1442695040888963407u;
        std::wstring name = temporary_name(target, random >> 16);
        PendingHeld held;
        HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            DWORD code = GetLastError();
            if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
            std::string folder = narrow(folder_of(target));
            error = {errno_of(code),
                     "a new file in folder " + quoted(folder.empty() ? "." : folder)};
            return nullptr;
        }
        platform->file = file;
        platform->temporary = name;
        platform->temporary_text = narrow(name);
        if (!pending_armed && name.size() < sizeof pending_path / sizeof pending_path[0]) {
            std::memcpy(pending_path, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
            pending_armed = true;
            platform->announced = true;
        }
        break;
    }
    if (platform->file == INVALID_HANDLE_VALUE) {
        error = {EEXIST, "a new file beside " + quoted(destination)};
        return nullptr;
    }
    return std::unique_ptr<OutputFile>(new OutputFile(std::move(platform), quoted(destination)));
}

OutputFile::OutputFile(std::unique_ptr<Platform> platform, std::string subject)
    : platform_(std::move(platform)), subject_(std::move(subject)) {}

namespace {
// Forgets the announced temporary file; called with the lock held, once it is renamed or
// removed.
void withdraw(OutputFile::Platform& p) {
    if (!p.announced) return;
    pending_armed = false;
    p.announced = false;
}
}  // namespace

OutputFile::~OutputFile() {
    Platform& p = *platform_;
    if (p.file != INVALID_HANDLE_VALUE) CloseHandle(p.file);
    if (!p.temporary.empty() && !p.committed) {
        PendingHeld held;
        DeleteFileW(p.temporary.c_str());
        withdraw(p);
    }
}

const std::string& OutputFile::temporary_path() const { return platform_->temporary_text; }

bool OutputFile::write_at(uint64_t at, const uint8_t* bytes, size_t n) {
    Platform& p = *platform_;
    while (n > 0) {
        // The offset goes with each write, as pwrite's does.
        OVERLAPPED where{};
        where.Offset = DWORD(at);
        where.OffsetHigh = DWORD(at >> 32);
        DWORD chunk = DWORD(n < (size_t(1) << 30) ? n : (size_t(1) << 30));
        DWORD written = 0;
        if (!WriteFile(p.file, bytes, chunk, &written, &where) || written == 0) {
            DWORD code = GetLastError();
            error_ = {written == 0 && code == ERROR_SUCCESS ? EIO : errno_of(code), subject_};
            return false;
        }
        bytes += written;
        n -= written;
        at += written;
    }
    return true;
}

bool OutputFile::commit() {
    Platform& p = *platform_;
    HANDLE file = p.file;
    p.file = INVALID_HANDLE_VALUE;
    if (!CloseHandle(file)) {
        error_ = {errno_of(GetLastError()), subject_};
        return false;
    }
    if (p.temporary.empty()) return true;
    PendingHeld held;
    if (!MoveFileExW(p.temporary.c_str(), p.target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        error_ = {errno_of(GetLastError()), subject_};
        return false;
    }
    p.committed = true;
    withdraw(p);
    return true;
}

bool is_standard_output(const std::string& path) {
    FileIdentity output, named;
    if (!identity_of(GetStdHandle(STD_OUTPUT_HANDLE), output)) return false;  // a console, a pipe
    HANDLE file = open_to_inspect(wide(path));
    if (file == INVALID_HANDLE_VALUE) return false;
    bool disk_file = GetFileType(file) == FILE_TYPE_DISK;
    bool same = identity_of(file, named) && named == output;
    CloseHandle(file);
    // NUL takes both and keeps neither.
    return disk_file && same;
}

void remove_partial_output_on_signals() { SetConsoleCtrlHandler(remove_pending_and_end, TRUE); }

}  // namespace s3m2qrn
