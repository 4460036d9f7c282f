#include "programs/qrnplay/terminal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "programs/qrnplay/terminal_platform.h"

namespace s3m2qrn {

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

}  // namespace

extern "C" void note_signal(int signal) { stop_signal.store(signal); }

int caught_signal() { return stop_signal.load(); }

void pause_for(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

ScreenSize Terminal::size() const { return screen_size(); }

void Terminal::draw(const std::vector<std::string>& lines) {
    const ScreenSize size = screen_size();
    std::string screen;
    if (!(size == shown_size_)) {
        // The terminal may have wrapped or moved what it showed: nothing of it is kept.
        screen = "\x1b[H\x1b[2J";
        shown_.clear();
        shown_size_ = size;
    }
    const size_t width = size_t(std::max(size.columns, 1));
    const size_t count = std::min(lines.size(), size_t(std::max(size.lines, 1)));
    std::vector<std::string> cut(lines.begin(), lines.begin() + long(count));
    // A line as wide as the screen would move the cursor to the next line on some terminals.
    for (std::string& line : cut)
        if (line.size() >= width) line.resize(width - 1);
    for (size_t i = 0; i < cut.size(); ++i) {
        if (i < shown_.size() && shown_[i] == cut[i]) continue;
        screen += "\x1b[" + std::to_string(i + 1) + ";1H" + cut[i] + "\x1b[K";
    }
    if (cut.size() < shown_.size())
        screen += "\x1b[" + std::to_string(cut.size() + 1) + ";1H\x1b[J";
    shown_ = std::move(cut);
    if (!screen.empty()) write_all(screen);
}

void end_by_signal(int signal) {
    std::fflush(stdout);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal);
}

}  // namespace s3m2qrn
