#include "programs/qrnplay/terminal.h"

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
