// The terminal on Windows: the console API, the display through its virtual-terminal
// sequences; the window's size is looked at before each screen is drawn.
#include <windows.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "programs/qrnplay/console_keys.h"
#include "programs/qrnplay/terminal.h"
#include "programs/qrnplay/terminal_platform.h"

namespace s3m2qrn {

// The standard handles and their console modes as found, which the destructor sets back.
struct Terminal::Platform {
    HANDLE input = nullptr, output = nullptr;
    DWORD input_mode = 0, output_mode = 0;
};

void write_all(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

ScreenSize screen_size() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ScreenSize out;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
        // srWindow holds the visible window's inclusive corners, hence the + 1: Left 0 and Right
        // 119 give 120 columns.
        out.columns = std::max(info.srWindow.Right - info.srWindow.Left + 1, 1);
        out.lines = std::max(info.srWindow.Bottom - info.srWindow.Top + 1, 1);
    }
    return out;
}

namespace {

// Copies for restore_and_die. A null crash_output means no terminal is open, so the handler only
// lets the signal take its default course.
HANDLE crash_output = nullptr, crash_input = nullptr;
DWORD crash_output_mode = 0, crash_input_mode = 0;

extern "C" void restore_and_die(int signal) {
    if (crash_output != nullptr) {
        write_all(leave_screen);
        SetConsoleMode(crash_output, crash_output_mode);
        SetConsoleMode(crash_input, crash_input_mode);
    }
    // The default action is put back before raising again, so the second delivery ends the process
    // instead of reentering this handler.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

Terminal::Terminal(std::unique_ptr<Platform> platform) : platform_(std::move(platform)) {}

std::unique_ptr<Terminal> Terminal::open() {
    auto platform = std::make_unique<Platform>();
    platform->input = GetStdHandle(STD_INPUT_HANDLE);
    platform->output = GetStdHandle(STD_OUTPUT_HANDLE);
    // GetConsoleMode fails for a handle that is no console, such as redirected input or output,
    // and then no terminal is opened.
    if (!GetConsoleMode(platform->input, &platform->input_mode) ||
        !GetConsoleMode(platform->output, &platform->output_mode))
        return nullptr;
    // Without processed input Ctrl-C arrives as a key, as on a POSIX terminal in raw mode.
    if (!SetConsoleMode(platform->output, platform->output_mode | ENABLE_PROCESSED_OUTPUT |
                                              ENABLE_VIRTUAL_TERMINAL_PROCESSING))
        return nullptr;
    // Mode 0 turns off line input, echo and processed input, so each key press arrives as its own
    // record.
    SetConsoleMode(platform->input, 0);
    // Set before the alternate screen is entered, so a crash from here on restores the console.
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

std::vector<Key> keys_of_records(const INPUT_RECORD* records, size_t count) {
    std::vector<Key> keys;
    for (size_t i = 0; i < count; ++i) {
        // Only key presses count; releases and records of other kinds give no key. Arrows and tab
        // are told by virtual-key code, everything else by its character.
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
        // Characters outside 1 to 127 are dropped, such as a lone Shift (character 0) or a letter
        // beyond ASCII.
        if (k.uChar.UnicodeChar > 0 && k.uChar.UnicodeChar < 128)
            keys.push_back({KeyKind::character, char(k.uChar.UnicodeChar)});
    }
    return keys;
}

std::vector<Key> Terminal::keys(int wait_ms) {
    // The handle is signalled while any input record waits, not only a key press, so this can
    // return no keys before wait_ms has passed. Up to 32 records are read at once, and the rest
    // wait for the next call.
    if (WaitForSingleObject(platform_->input, DWORD(wait_ms)) != WAIT_OBJECT_0) return {};
    INPUT_RECORD records[32];
    DWORD n = 0;
    if (!ReadConsoleInputW(platform_->input, records, 32, &n)) return {};
    return keys_of_records(records, n);
}

void catch_signals() {
    // The C runtime turns Ctrl-C and Ctrl-Break into SIGINT and SIGBREAK.
    for (int s : {SIGINT, SIGTERM, SIGBREAK}) std::signal(s, note_signal);
    for (int s : {SIGSEGV, SIGFPE, SIGILL, SIGABRT}) std::signal(s, restore_and_die);
}

}  // namespace s3m2qrn
