/*
 * Keeps the text a run prints and the hints beside it. print formats a line, appends it to text
 * and, when echo is set, writes and flushes it there. hint only queues a formatted line, prefixed
 * by the program name, in pending_hints. release_hints later moves the queue to hints and
 * hint_echo.
 */
#include "core/console.h"

#include <cstdarg>

namespace s3m2qrn {

void Console::print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string line = vformat_text(format, args);
    va_end(args);
    text += line;
    if (echo != nullptr && !line.empty()) {
        std::fwrite(line.data(), 1, line.size(), echo);
        std::fflush(echo);
    }
}

void Console::hint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Without a program name, the hint line has no prefix.
    if (!program_.empty()) pending_hints += program_ + ": ";
    pending_hints += vformat_text(format, args) + "\n";
    va_end(args);
}

void Console::release_hints() {
    if (pending_hints.empty()) return;
    hints += pending_hints;
    if (hint_echo != nullptr) {
        std::fwrite(pending_hints.data(), 1, pending_hints.size(), hint_echo);
        std::fflush(hint_echo);
    }
    pending_hints.clear();
}

}  // namespace s3m2qrn
