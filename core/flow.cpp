#include "core/flow.h"

namespace s3m2qrn::flow {

namespace {

// ScreamTracker 3 can loop a pattern for ever (two loop commands that restart each other's
// count); after this many steps back, loop commands are passed over so that every walk ends.
constexpr int most_loops_taken = 4096;

}  // namespace

void Walk::seek(Place place) {
    place_ = place;
    loop_row_ = loop_count_ = 0;
    loops_taken_ = 0;
    forget_played_rows();
}

void Walk::forget_played_rows() { played_.assign(order_count_, {}); }

bool Walk::enter_row(WalkModes modes) {
    if (place_.order >= order_count_) {
        if (!modes.loop_song || order_count_ == 0) return false;
        place_ = {};
    }
    bool& played = played_[place_.order][size_t(place_.row)];
    if (played) {
        if (!modes.loop_song) return false;
        forget_played_rows();
    }
    played_[place_.order][size_t(place_.row)] = true;
    return true;
}

// SBx: SB0 marks the row a loop goes back to; SBx plays back to it x times, then on. A loop
// ended starts counting afresh at the next SBx.
bool Walk::take_loop(int x) {
    if (x < 0) return false;
    if (x == 0) {
        loop_row_ = place_.row;
        return false;
    }
    if (loops_taken_ >= most_loops_taken) return false;
    if (loop_count_ == 0) {
        loop_count_ = x;
    } else if (--loop_count_ == 0) {
        return false;
    }
    ++loops_taken_;
    // The rows looped over play again: they do not end the song.
    for (int r = loop_row_; r <= place_.row; ++r) played_[place_.order][size_t(r)] = false;
    place_.row = loop_row_;
    return true;
}

void Walk::leave_row(const RowCommands& commands, WalkModes modes) {
    if (take_loop(commands.loop)) return;
    if (modes.loop_pattern &&
        (commands.jump || commands.pattern_break || place_.row == pattern_rows - 1)) {
        place_.row = 0;
        played_[place_.order] = {};
        return;
    }
    if (commands.jump || commands.pattern_break) {
        place_.order = commands.jump ? commands.jump_order : place_.order + 1;
        place_.row = commands.pattern_break ? commands.break_row : 0;
        loop_row_ = 0;
        return;
    }
    if (++place_.row == pattern_rows) {
        place_.row = 0;
        ++place_.order;
        loop_row_ = 0;
    }
}

void walk_song(size_t order_count, const std::function<RowCommands(Place, int pass)>& visit,
               int passes) {
    Walk walk(order_count);
    for (int pass = 0; pass < passes; ++pass) {
        if (pass > 0) {
            // Where the song ended, a looping player goes on: the first order after the last,
            // or the row it came back to.
            if (!walk.enter_row({.loop_song = true})) return;
        } else if (!walk.enter_row()) {
            return;
        }
        do {
            walk.leave_row(visit(walk.place(), pass));
        } while (walk.enter_row());
    }
}

}  // namespace s3m2qrn::flow
