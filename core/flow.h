// The song's flow: which row plays after which. A song is an order list of 64-row patterns;
// a row's commands may jump to an order (Bxx), break to a row of the next order (Cxx) or loop
// back over rows of its pattern (SBx); the song ends after its last order or where it would
// play a row it has already played (a song that loops back on itself). The player steps
// through this walk row by row; the scans (which orders are reached, what each cell plays
// after which) drive the same walk with a visitor that gives each row's commands, so all of
// them follow the song exactly as it plays.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace s3m2qrn::flow {

constexpr int pattern_rows = 64;

// A row of the song: the order (an index into the order list) and the row of its pattern.
struct Place {
    size_t order = 0;
    int row = 0;
};

// What a row's commands ask of the flow; when a row holds several, the last one of each kind
// counts.
struct RowCommands {
    bool jump = false;
    size_t jump_order = 0;
    bool pattern_break = false;
    int break_row = 0;
    int loop = -1;  // SBx's x: 0 marks where the loop starts, 1 to 15 plays back x times

    void jump_to(size_t order) {
        jump = true;
        jump_order = order;
    }
    // The row in decimal digits, 0x12 for row 12; past the pattern's end, its first row.
    void break_to(uint8_t digits) {
        pattern_break = true;
        break_row = (digits >> 4) * 10 + (digits & 0x0F);
        if (break_row >= pattern_rows) break_row = 0;
    }
    void loop_command(uint8_t x) { loop = x & 0x0F; }
};

// How a walk continues where a song would end.
struct WalkModes {
    bool loop_song = false;     // after the last order, or at a row played before: on from there
    bool loop_pattern = false;  // where a row would leave its order: the order's first row
};

// A walk through the song, one row at a time, as the player takes it.
class Walk {
public:
    explicit Walk(size_t order_count) : order_count_(order_count) { seek({}); }

    Place place() const { return place_; }
    size_t order_count() const { return order_count_; }

    // Goes to `place` with no row played yet and no loop begun.
    void seek(Place place);

    // Enters the row at place(): false when the song ends there (past its last order, or at a
    // row it has already played), unless `modes.loop_song` goes on, from the first order after
    // the last, or forgetting the rows played before.
    bool enter_row(WalkModes modes = {});

    // Leaves the row entered last for the one its commands lead to.
    void leave_row(const RowCommands& commands, WalkModes modes = {});

    void forget_played_rows();

private:
    bool take_loop(int x);

    size_t order_count_;
    Place place_;
    std::vector<std::array<bool, pattern_rows>> played_;  // per order
    int loop_row_ = 0, loop_count_ = 0;
    int loops_taken_ = 0;  // back steps since the last seek, to end a loop that never ends
};

// Plays the song's flow from its first row without a sound: `visit` gets each row as it plays
// (and the pass, from 0) and gives back the row's commands. With `passes` above 1 the song
// loops, as a player looping it does, and is walked again from where it loops, with its
// played rows forgotten, until it would end again. Each pass ends within order count x 64
// rows, and a bounded number of loop repeats.
void walk_song(size_t order_count, const std::function<RowCommands(Place, int pass)>& visit,
               int passes = 1);

}  // namespace s3m2qrn::flow
