// What the terminal's code shared by every system (terminal.cpp) takes from the half of each
// system (terminal_posix.cpp, terminal_windows.cpp), and gives it.
#pragma once

#include <string_view>

#include "programs/qrnplay/terminal.h"

namespace s3m2qrn {

// The alternate screen with the cursor hidden, and back.
constexpr std::string_view enter_screen = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";
constexpr std::string_view leave_screen = "\x1b[?25h\x1b[?1049l";

// Writes `text` to the terminal whole.
void write_all(std::string_view text);
// The terminal window's size (80 by 24 when it cannot be told).
ScreenSize screen_size();

// Notes a stopping signal for caught_signal (the handler catch_signals installs).
extern "C" void note_signal(int signal);

}  // namespace s3m2qrn
