// The terminal of live playback: keys read one at a time without echo, the display drawn on
// the terminal's alternate screen and drawn anew when the window changes size, and the
// terminal left exactly as it was found, also when a signal ends the run or the program
// crashes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace s3m2qrn {

enum class KeyKind {
    character,
    left,
    right,
    up,
    down,
    tab,
    backtab
};

struct Key {
    KeyKind kind = KeyKind::character;
    char character = 0;  // for KeyKind::character: the byte typed (3 for Ctrl-C)
    bool operator==(const Key&) const = default;
};

// Turns the bytes a terminal sends into keys: arrows as ESC [ A..D or ESC O A..D, shift-tab
// as ESC [ Z. A sequence cut between two reads is completed by the next; an escape sequence
// of no key above is dropped whole.
class KeyDecoder {
public:
    std::vector<Key> decode(std::string_view bytes);

private:
    std::string pending_;
};

// A terminal window's size in characters.
struct ScreenSize {
    int columns = 80;
    int lines = 24;
    bool operator==(const ScreenSize&) const = default;
};

class Terminal {
public:
    // The terminal on standard input and output, switched to reading single keys and to its
    // alternate screen; null when either is no terminal.
    static std::unique_ptr<Terminal> open();
    // Gives the terminal back as it was found.
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // The keys typed, waiting up to `wait_ms` milliseconds for the first; a change of the
    // window's size (SIGWINCH on POSIX systems) ends the wait early.
    std::vector<Key> keys(int wait_ms);
    // The window's size now (80 by 24 when it cannot be told).
    ScreenSize size() const;
    // Replaces the screen's content with `lines`, each cut to the terminal's width, as many as
    // its height holds. Lines the screen shows already are not sent again; after a change of
    // the window's size the screen is cleared and drawn whole.
    void draw(const std::vector<std::string>& lines);

    struct Platform;

private:
    explicit Terminal(std::unique_ptr<Platform> platform);
    std::unique_ptr<Platform> platform_;
    KeyDecoder decoder_;
    std::vector<std::string> shown_;  // what the screen shows, as drawn last
    ScreenSize shown_size_{0, 0};     // the size it was drawn for
};

// SIGINT, SIGTERM and SIGHUP (Windows: Ctrl-C, Ctrl-Break, the console closed) only note the
// signal, so the playback loop can stop, restore the terminal and then end by it; a crash
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) restores an open terminal before the process dies.
void catch_signals();
// The stopping signal caught so far, 0 for none.
int caught_signal();
// Ends the process by `signal` as its default action would.
[[noreturn]] void end_by_signal(int signal);

// Waits `ms` milliseconds.
void pause_for(int ms);

}  // namespace s3m2qrn
