// The destination file on POSIX systems: a temporary file made with O_EXCL beside the file
// the destination names, rename(2) over it, and signal handlers that remove it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/output_file.h"

namespace s3m2qrn {

namespace {

constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

// The temporary file being written, kept where a signal handler may read it: a fixed buffer,
// published by `pending_armed`. One file at a time is announced; a second one written at the
// same time (threads of a host program) simply is not.
char pending_path[8192];
std::atomic<bool> pending_claimed{false};
std::atomic<bool> pending_armed{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read from a signal handler");

// Only async-signal-safe calls: unlink, signal, raise. The signal is blocked while its
// handler runs, so the raised one ends the process as soon as the handler returns.
extern "C" void remove_pending_and_die(int signal_number) {
    if (pending_armed.load()) unlink(pending_path);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// Holds the clean-up signals back for a scope, so that creating and announcing a temporary
// file, or renaming and forgetting it, happen as one step as far as the handlers can see.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : cleanup_signals) sigaddset(&set, s);
        sigprocmask(SIG_BLOCK, &set, &saved_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t saved_;
};

// Up to and including the last '/', or empty for a name in the current folder.
std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file a path names once symbolic links are followed (as many hops as the system allows
// before it reports a loop). A dangling link gives the path it points to, which is then
// created, as opening the link for writing would. A loop is left to fail when used.
std::string follow_links(std::string path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        std::vector<char> target(size_t(status.st_size > 0 ? status.st_size : 4096) + 1);
        ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length <= 0 || size_t(length) >= target.size()) return path;
        const std::string next(target.data(), size_t(length));
        if (next[0] == '/') {
            path = next;
        } else {
            path = folder_of(path).append(next);
        }
    }
    return path;
}

// The temporary name beside `target`: ".NAME.tmp-XXXXXX" in its folder, the name shortened
// where needed so the whole stays within the usual 255-byte limit of a file name.
std::string temporary_name(const std::string& target, uint64_t random) {
    std::string name = target.substr(folder_of(target).size());
    if (name.size() > 240) name.resize(240);
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (int i = 0; i < 6; ++i, random /= 62) suffix += letters[random % 62];
    return folder_of(target) + "." + name + ".tmp-" + suffix;
}

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

}  // namespace

struct OutputFile::Platform {
    int fd = -1;
    std::string temporary;  // empty: the destination is written in place
    std::string target;     // what the temporary file replaces
    bool announced = false;
    bool committed = false;
};

std::unique_ptr<OutputFile> OutputFile::create(const std::string& destination, Error& error) {
    auto platform = std::make_unique<Platform>();
    platform->target = follow_links(destination);
    const std::string& target = platform->target;

    struct stat status {};
    bool exists = stat(target.c_str(), &status) == 0;
    if (!exists && errno != ENOENT) {
        error = {errno, quoted(destination)};
        return nullptr;
    }
    if (exists && S_ISDIR(status.st_mode)) {
        error = {EISDIR, quoted(destination)};
        return nullptr;
    }
    // A file the user may not write stays refused, as opening it for writing refuses it: a
    // rename would replace it all the same.
    if (exists && S_ISREG(status.st_mode) && access(target.c_str(), W_OK) != 0) {
        error = {errno, quoted(destination)};
        return nullptr;
    }
    if (exists && !S_ISREG(status.st_mode)) {
        // A device or a FIFO: there is nothing to replace, so it is written as it is.
        platform->fd = open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (platform->fd < 0) {
            error = {errno, quoted(destination)};
            return nullptr;
        }
        return std::unique_ptr<OutputFile>(
            new OutputFile(std::move(platform), quoted(destination)));
    }

    // The name only has to differ from other runs' (O_EXCL makes sure it does): the process
    // and the time mixed, stepped on for each further attempt. No file is opened for it.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t random =
        (uint64_t(getpid()) << 32) ^ uint64_t(now.tv_nsec) ^ uint64_t(now.tv_sec) << 20;
    for (int attempt = 0; attempt < 100; ++attempt) {
        random = random * 6364136223846793005u + 1442695040888963407u;
        std::string name = temporary_name(target, random >> 16);
        SignalsHeld held;
        // 0666 with O_EXCL: the umask applies as for any new file, unlike mkstemp's 0600.
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            std::string folder = folder_of(target);
            error = {errno, "a new file in folder " + quoted(folder.empty() ? "." : folder)};
            return nullptr;
        }
        platform->fd = fd;
        platform->temporary = name;
        if (name.size() < sizeof pending_path && !pending_claimed.exchange(true)) {
            std::memcpy(pending_path, name.c_str(), name.size() + 1);
            pending_armed = true;
            platform->announced = true;
        }
        break;
    }
    if (platform->fd < 0) {
        error = {EEXIST, "a new file beside " + quoted(target)};
        return nullptr;
    }
    // An existing destination keeps its permission bits. Bits the user may not set (setgid
    // outside the file's group) are dropped by the system, as they would be by chmod.
    if (exists) fchmod(platform->fd, status.st_mode & 07777);
    return std::unique_ptr<OutputFile>(new OutputFile(std::move(platform), quoted(destination)));
}

OutputFile::OutputFile(std::unique_ptr<Platform> platform, std::string subject)
    : platform_(std::move(platform)), subject_(std::move(subject)) {}

namespace {
// Forgets the announced temporary file. Called with the signals held, after the file was
// renamed or removed, so a handler never removes a name that is no longer ours.
void withdraw(OutputFile::Platform& p) {
    if (!p.announced) return;
    pending_armed = false;
    pending_claimed = false;
    p.announced = false;
}
}  // namespace

OutputFile::~OutputFile() {
    Platform& p = *platform_;
    if (p.fd >= 0) close(p.fd);
    if (!p.temporary.empty() && !p.committed) {
        SignalsHeld held;
        unlink(p.temporary.c_str());
        withdraw(p);
    }
}

const std::string& OutputFile::temporary_path() const { return platform_->temporary; }

bool OutputFile::write_at(uint64_t at, const uint8_t* bytes, size_t n) {
    Platform& p = *platform_;
    while (n > 0) {
        ssize_t written = pwrite(p.fd, bytes, n, off_t(at));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            error_ = {written < 0 ? errno : EIO, subject_};
            return false;
        }
        bytes += written;
        n -= size_t(written);
        at += uint64_t(written);
    }
    return true;
}

bool OutputFile::commit() {
    Platform& p = *platform_;
    int fd = p.fd;
    p.fd = -1;
    // A failed close can be the first report of a failed write (a full disk on NFS).
    if (close(fd) != 0) {
        error_ = {errno, subject_};
        return false;
    }
    if (p.temporary.empty()) return true;
    SignalsHeld held;
    if (rename(p.temporary.c_str(), p.target.c_str()) != 0) {
        error_ = {errno, subject_};
        return false;
    }
    p.committed = true;
    withdraw(p);
    return true;
}

bool is_standard_output(const std::string& path) {
    struct stat output {
    }, named{}, null_device{};
    if (fstat(STDOUT_FILENO, &output) != 0 || stat(path.c_str(), &named) != 0) return false;
    if (output.st_dev != named.st_dev || output.st_ino != named.st_ino) return false;
    return !(stat("/dev/null", &null_device) == 0 && named.st_dev == null_device.st_dev &&
             named.st_ino == null_device.st_ino);
}

void remove_partial_output_on_signals() {
    for (int s : cleanup_signals) {
        struct sigaction current {};
        sigaction(s, nullptr, &current);
        if (current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = remove_pending_and_die;
        sigemptyset(&action.sa_mask);
        for (int other : cleanup_signals) sigaddset(&action.sa_mask, other);
        sigaction(s, &action, nullptr);
    }
}

}  // namespace s3m2qrn
