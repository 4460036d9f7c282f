#include "programs/qrnplay/terminal.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace s3m2qrn {

// The alternate screen with the cursor hidden, and back.
constexpr std::string_view enter_screen = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";
constexpr std::string_view leave_screen = "\x1b[?25h\x1b[?1049l";

std::vector<Key> KeyDecoder::decode(std::string_view bytes) {
    pending_.append(bytes);
    std::vector<Key> keys;
    size_t i = 0;
    while (i < pending_.size()) {
        const char c = pending_[i];
        if (c != '\x1b') {
            keys.push_back(c == '\t' ? Key{KeyKind::tab} : Key{KeyKind::character, c});
            ++i;
            continue;
        }
        // An escape sequence: ESC, then '[' or 'O', then parameter bytes up to a final byte
        // from '@' to '~'. Incomplete: wait for the rest.
        if (i + 1 >= pending_.size()) break;
        const char kind = pending_[i + 1];
        if (kind != '[' && kind != 'O') {
            i += 1;  // a lone escape (the Esc key)
            continue;
        }
        size_t end = i + 2;
        while (end < pending_.size() && (pending_[end] < '@' || pending_[end] > '~')) ++end;
        if (end >= pending_.size()) break;
        switch (pending_[end]) {
            case 'A':
                keys.push_back({KeyKind::up});
                break;
            case 'B':
                keys.push_back({KeyKind::down});
                break;
            case 'C':
                keys.push_back({KeyKind::right});
                break;
            case 'D':
                keys.push_back({KeyKind::left});
                break;
            case 'Z':
                keys.push_back({KeyKind::backtab});
                break;
            default:
                break;
        }
        i = end + 1;
    }
    pending_.erase(0, i);
    // A sequence that never ends is no key: do not hold bytes for ever.
    if (pending_.size() > 16) pending_.clear();
    return keys;
}

namespace {

std::atomic<int> stop_signal{0};

extern "C" void note_signal(int signal) { stop_signal.store(signal); }

}  // namespace

int caught_signal() { return stop_signal.load(); }

void pause_for(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

#ifndef _WIN32

struct Terminal::Platform {
    termios saved{};
};

namespace {

// The settings to give back from a crash handler, where only async-signal-safe calls serve.
termios crash_restore{};
std::atomic<bool> crash_restore_set{false};

void write_all(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n <= 0) return;
        text.remove_prefix(size_t(n));
    }
}

extern "C" void restore_and_die(int signal) {
    if (crash_restore_set.load()) {
        tcsetattr(STDIN_FILENO, TCSANOW, &crash_restore);
        write_all(leave_screen);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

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
    write_all(enter_screen);
    return std::unique_ptr<Terminal>(new Terminal(std::move(platform)));
}

Terminal::~Terminal() {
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

namespace {
int screen_width() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}
}  // namespace

#else  // Windows: the console API; the display through its virtual-terminal sequences.

struct Terminal::Platform {
    HANDLE input = nullptr, output = nullptr;
    DWORD input_mode = 0, output_mode = 0;
};

namespace {

HANDLE crash_output = nullptr, crash_input = nullptr;
DWORD crash_output_mode = 0, crash_input_mode = 0;

void write_all(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

extern "C" void restore_and_die(int signal) {
    if (crash_output != nullptr) {
        write_all(leave_screen);
        SetConsoleMode(crash_output, crash_output_mode);
        SetConsoleMode(crash_input, crash_input_mode);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

int screen_width() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
    return 80;
}

}  // namespace

std::unique_ptr<Terminal> Terminal::open() {
    auto platform = std::make_unique<Platform>();
    platform->input = GetStdHandle(STD_INPUT_HANDLE);
    platform->output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!GetConsoleMode(platform->input, &platform->input_mode) ||
        !GetConsoleMode(platform->output, &platform->output_mode))
        return nullptr;
    // Without processed input Ctrl-C arrives as a key, as on a POSIX terminal in raw mode.
    if (!SetConsoleMode(platform->output, platform->output_mode | ENABLE_PROCESSED_OUTPUT |
                                              ENABLE_VIRTUAL_TERMINAL_PROCESSING))
        return nullptr;
    SetConsoleMode(platform->input, 0);
    crash_output = platform->output;
    crash_input = platform->input;
    crash_output_mode = platform->output_mode;
    crash_input_mode = platform->input_mode;
    write_all(enter_screen);
    return std::unique_ptr<Terminal>(new Terminal(std::move(platform)));
}

Terminal::~Terminal() {
    write_all(leave_screen);
    SetConsoleMode(platform_->output, platform_->output_mode);
    SetConsoleMode(platform_->input, platform_->input_mode);
    crash_output = nullptr;
}

std::vector<Key> Terminal::keys(int wait_ms) {
    std::vector<Key> keys;
    if (WaitForSingleObject(platform_->input, DWORD(wait_ms)) != WAIT_OBJECT_0) return keys;
    INPUT_RECORD records[32];
    DWORD n = 0;
    if (!ReadConsoleInputW(platform_->input, records, 32, &n)) return keys;
    for (DWORD i = 0; i < n; ++i) {
        if (records[i].EventType != KEY_EVENT || !records[i].Event.KeyEvent.bKeyDown) continue;
        const KEY_EVENT_RECORD& k = records[i].Event.KeyEvent;
        switch (k.wVirtualKeyCode) {
            case VK_LEFT:
                keys.push_back({KeyKind::left});
                continue;
            case VK_RIGHT:
                keys.push_back({KeyKind::right});
                continue;
            case VK_UP:
                keys.push_back({KeyKind::up});
                continue;
            case VK_DOWN:
                keys.push_back({KeyKind::down});
                continue;
            case VK_TAB:
                keys.push_back(
                    {(k.dwControlKeyState & SHIFT_PRESSED) ? KeyKind::backtab : KeyKind::tab});
                continue;
            default:
                break;
        }
        if (k.uChar.UnicodeChar > 0 && k.uChar.UnicodeChar < 128)
            keys.push_back({KeyKind::character, char(k.uChar.UnicodeChar)});
    }
    return keys;
}

void catch_signals() {
    // The C runtime turns Ctrl-C and Ctrl-Break into SIGINT and SIGBREAK.
    for (int s : {SIGINT, SIGTERM, SIGBREAK}) std::signal(s, note_signal);
    for (int s : {SIGSEGV, SIGFPE, SIGILL, SIGABRT}) std::signal(s, restore_and_die);
}

#endif

Terminal::Terminal(std::unique_ptr<Platform> platform) : platform_(std::move(platform)) {}

void Terminal::draw(const std::vector<std::string>& lines) {
    const size_t width = size_t(screen_width());
    std::string screen = "\x1b[H";
    for (const std::string& line : lines) {
        screen += line.size() < width ? line : line.substr(0, width - 1);
        screen += "\x1b[K\r\n";
    }
    screen += "\x1b[J";
    write_all(screen);
}

void end_by_signal(int signal) {
    std::fflush(stdout);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal);
}

}  // namespace s3m2qrn
