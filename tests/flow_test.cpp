// The one walk of the song's flow that the renderer, the sizes and the losses analysis share.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/flow.h"

namespace s3m2qrn {
namespace {

using flow::Place;
using flow::RowCommands;

RowCommands jump(size_t order) {
    RowCommands c;
    c.jump_to(order);
    return c;
}
RowCommands pattern_break(uint8_t digits) {
    RowCommands c;
    c.break_to(digits);
    return c;
}
RowCommands loop(uint8_t x) {
    RowCommands c;
    c.loop_command(x);
    return c;
}

struct Visit {
    size_t order;
    int row, pass;
    bool operator==(const Visit&) const = default;
};

// The rows a walk plays, with their commands given by place.
std::vector<Visit> walk(size_t orders, const std::map<std::pair<size_t, int>, RowCommands>& rows,
                        int passes = 1) {
    std::vector<Visit> out;
    flow::walk_song(
        orders,
        [&](Place at, int pass) {
            out.push_back({at.order, at.row, pass});
            const auto found = rows.find({at.order, at.row});
            return found == rows.end() ? RowCommands{} : found->second;
        },
        passes);
    return out;
}

// Rows first to last of one order, in one pass.
std::vector<Visit> rows_of(size_t order, int first, int last, int pass = 0) {
    std::vector<Visit> out;
    for (int r = first; r <= last; ++r) out.push_back({order, r, pass});
    return out;
}

std::vector<Visit> joined(std::initializer_list<std::vector<Visit>> parts) {
    std::vector<Visit> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(Flow, JumpsBreaksAndLoopsLeadWhereThePlayerGoes) {
    struct Case {
        const char* name;
        size_t orders;
        std::map<std::pair<size_t, int>, RowCommands> rows;
        std::vector<Visit> played;
    } cases[] = {
        {"straight through", 2, {}, joined({rows_of(0, 0, 63), rows_of(1, 0, 63)})},
        // The song ends where it would play a row a second time.
        {"a jump back ends the song",
         2,
         {{{1, 5}, jump(0)}},
         joined({rows_of(0, 0, 63), rows_of(1, 0, 5)})},
        {"a jump past the list ends the song", 3, {{{0, 1}, jump(7)}}, rows_of(0, 0, 1)},
        // C takes its row in decimal digits: 0x12 is row 12; past row 63 it is row 0.
        {"a break starts the next order at its row",
         2,
         {{{0, 3}, pattern_break(0x12)}},
         joined({rows_of(0, 0, 3), rows_of(1, 12, 63)})},
        {"a break past the pattern's end starts it at row 0",
         2,
         {{{0, 3}, pattern_break(0x70)}},
         joined({rows_of(0, 0, 3), rows_of(1, 0, 63)})},
        {"a jump and a break in one row",
         3,
         {{{0, 0},
           [] {
               RowCommands c = jump(2);
               c.break_to(0x05);
               return c;
           }()}},
         joined({rows_of(0, 0, 0), rows_of(2, 5, 63)})},
        {"a pattern loop plays its rows again",
         1,
         {{{0, 2}, loop(0)}, {{0, 4}, loop(2)}},
         joined({rows_of(0, 0, 4), rows_of(0, 2, 4), rows_of(0, 2, 4), rows_of(0, 5, 63)})},
        {"a loop without a start goes back to row 0",
         1,
         {{{0, 1}, loop(1)}},
         joined({rows_of(0, 0, 1), rows_of(0, 0, 63)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(walk(c.orders, c.rows), c.played);
    }
}

TEST(Flow, ALoopingSongIsWalkedAgainFromWhereItLoops) {
    // Order 1 jumps back to itself: the second pass starts there, not at the song's start.
    const std::vector<Visit> played = walk(2, {{{1, 1}, jump(1)}}, 2);
    EXPECT_EQ(played, joined({rows_of(0, 0, 63), rows_of(1, 0, 1), rows_of(1, 0, 1, 1)}));
    // A song that runs off its last order starts its second pass at the first.
    EXPECT_EQ(walk(1, {}, 2), joined({rows_of(0, 0, 63), rows_of(0, 0, 63, 1)}));
    EXPECT_TRUE(walk(0, {}, 2).empty());
}

TEST(Flow, LoopsThatRestartEachOtherStillEnd) {
    // Two loop commands sharing the tracker's one count restart each other for ever in
    // ScreamTracker 3; the walk gives up looping after a bounded number of steps back.
    const std::vector<Visit> played =
        walk(1, {{{0, 0}, loop(0)}, {{0, 1}, loop(1)}, {{0, 2}, loop(1)}});
    ASSERT_FALSE(played.empty());
    EXPECT_LT(played.size(), 64u * 5000u);
    EXPECT_EQ(played.back(), (Visit{0, 63, 0}));
}

TEST(Flow, TheListenersLoopsKeepThePlayerGoing) {
    flow::Walk w(2);
    const flow::WalkModes pattern{.loop_song = false, .loop_pattern = true};
    // A looped pattern starts again at its row 0 where it would leave the order, jump or not.
    w.seek({1, 63});
    ASSERT_TRUE(w.enter_row(pattern));
    w.leave_row({}, pattern);
    EXPECT_EQ(w.place().order, 1u);
    EXPECT_EQ(w.place().row, 0);
    EXPECT_TRUE(w.enter_row(pattern));
    w.leave_row(jump(0), pattern);
    EXPECT_EQ(w.place().order, 1u);
    EXPECT_EQ(w.place().row, 0);
    EXPECT_TRUE(w.enter_row(pattern));  // the rows played before in the order are forgotten

    // A looped song goes on from the first order after the last, and at rows played before.
    const flow::WalkModes song{.loop_song = true, .loop_pattern = false};
    w.seek({1, 63});
    ASSERT_TRUE(w.enter_row(song));
    w.leave_row({}, song);
    EXPECT_FALSE(w.enter_row());  // past the last order
    EXPECT_TRUE(w.enter_row(song));
    EXPECT_EQ(w.place().order, 0u);
    EXPECT_EQ(w.place().row, 0);
    w.leave_row(jump(0), song);
    EXPECT_FALSE(w.enter_row());  // played before
    EXPECT_TRUE(w.enter_row(song));
}

}  // namespace
}  // namespace s3m2qrn
