// What live playback shows: the screen drawn on a terminal from a record of the playback's
// state, and the line per order printed when standard output is no terminal. Text only; the
// terminal draws it.
#pragma once

#include <string>
#include <vector>

#include "play/controls.h"
#include "programs/qrnplay/live_place.h"
#include "qrn/reader.h"

namespace s3m2qrn {

struct LiveView {
    std::string name;  // the file's name, without its folder
    const QrnModule* module = nullptr;
    LiveMoment moment;  // where the listener is
    PlayControls controls;
    int cursor = 0;
    bool paused = false;
    std::vector<std::string> notes;  // the last save's errors, or what -o DIR could not write
};

// The screen's lines: title, place and state, one line per channel with its cell and level,
// the keys, the notes.
std::vector<std::string> live_screen(const LiveView& view);

// Without a terminal: "order 3/12: pattern 5".
std::string order_line(const LivePlace& place, size_t order_count);

// What a save that does not convert shows: a line saying so, then its error's lines indented.
std::vector<std::string> failed_save_notes(const std::string& error);

}  // namespace s3m2qrn
