// What live playback shows: the screen drawn on a terminal from a record of the playback's
// state (the pattern around the playing row, as many rows and channels as the terminal holds),
// and the line per order printed when standard output is no terminal. Text only; the terminal
// draws it.
#pragma once

#include <string>
#include <vector>

#include "play/controls.h"
#include "programs/qrnplay/live_place.h"
#include "programs/qrnplay/terminal.h"
#include "qrn/reader.h"

namespace s3m2qrn {

struct LiveView {
    std::string name;  // the file's name, without its folder
    const QrnModule* module = nullptr;
    LiveMoment moment;  // where the listener is
    PlayControls controls;
    int cursor = 0;
    // The leftmost channel the last screen showed: the view moves sideways only as far as the
    // cursor needs.
    int first_channel = 0;
    bool paused = false;
    std::vector<std::string> notes;  // the last save's errors, or what -o DIR could not write
    // What plays, in words: "module", or "tracker" with whose playback; empty for a module
    // alone, which has no other side.
    std::string side;
    std::string message;               // the answer to the last key that could not be done
    std::vector<std::string> verdict;  // the places that change the sound, or the one gone to
    ScreenSize screen;                 // what the lines must fit in
};

// The leftmost channel to show: the view's, moved the least that keeps the cursor in sight and
// no column empty that a channel could fill.
int first_channel_shown(const LiveView& view);

// The screen's lines, none longer than the screen's width less one, no more of them than its
// height: title; place and state; which channels are shown when not all fit; a header per
// channel (the cursor, mute or solo, the level); the rows around the playing one, in qrninfo's
// pattern notation, the playing row marked with >; the notes; the message; the verdict; the
// keys.
std::vector<std::string> live_screen(const LiveView& view);

// Without a terminal: "order 3/12: pattern 5".
std::string order_line(const LivePlace& place, size_t order_count);

// What a save that does not convert shows: a line saying so, then its error's lines indented.
std::vector<std::string> failed_save_notes(const std::string& error);

}  // namespace s3m2qrn
