// The terminal on POSIX systems: termios for single keys, poll for waiting, the window size
// through ioctl, SIGWINCH to hear of its changes at once.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

#include "programs/qrnplay/terminal.h"
#include "programs/qrnplay/terminal_platform.h"

namespace s3m2qrn {

struct Terminal::Platform {
    termios saved{};
    struct sigaction saved_resize {};
};

void write_all(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n <= 0) return;
        text.remove_prefix(size_t(n));
    }
}

namespace {

// The settings to give back from a crash handler, where only async-signal-safe calls serve.
termios crash_restore{};
std::atomic<bool> crash_restore_set{false};

extern "C" void restore_and_die(int signal) {
    if (crash_restore_set.load()) {
        tcsetattr(STDIN_FILENO, TCSANOW, &crash_restore);
        write_all(leave_screen);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// SIGWINCH does nothing but interrupt the wait for keys, so that the next screen, drawn at
// once, fits the window's new size.
extern "C" void wake_on_resize(int) {}

}  // namespace

Terminal::Terminal(std::unique_ptr<Platform> platform) : platform_(std::move(platform)) {}

std::unique_ptr<Terminal> Terminal::open() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return nullptr;
    auto platform = std::make_unique<Platform>();
    if (tcgetattr(STDIN_FILENO, &platform->saved) != 0) return nullptr;
    termios raw = platform->saved;
    // Keys one at a time, unechoed; Ctrl-C arrives as a key (byte 3) rather than a signal,
    // so the loop quits the same way for it as for q.
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO | ISIG | IEXTEN));
    raw.c_iflag &= tcflag_t(~(IXON | ICRNL));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    crash_restore = platform->saved;
    crash_restore_set.store(true);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        crash_restore_set.store(false);
        return nullptr;
    }
    struct sigaction resize {};
    resize.sa_handler = wake_on_resize;
    sigemptyset(&resize.sa_mask);
    resize.sa_flags = 0;  // not restarted: poll returns
    sigaction(SIGWINCH, &resize, &platform->saved_resize);
    write_all(enter_screen);
    return std::unique_ptr<Terminal>(new Terminal(std::move(platform)));
}

Terminal::~Terminal() {
    sigaction(SIGWINCH, &platform_->saved_resize, nullptr);
    write_all(leave_screen);
    tcsetattr(STDIN_FILENO, TCSANOW, &platform_->saved);
    crash_restore_set.store(false);
}

std::vector<Key> Terminal::keys(int wait_ms) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, wait_ms) <= 0) return {};
    char bytes[64];
    const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (n <= 0) return {};
    return decoder_.decode(std::string_view(bytes, size_t(n)));
}

void catch_signals() {
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        sigaction(s, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue;  // nohup: stays ignored
        std::signal(s, note_signal);
    }
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(s, restore_and_die);
}

ScreenSize screen_size() {
    winsize size{};
    ScreenSize out;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) {
        if (size.ws_col > 0) out.columns = size.ws_col;
        if (size.ws_row > 0) out.lines = size.ws_row;
    }
    return out;
}

}  // namespace s3m2qrn
