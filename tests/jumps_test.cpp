// Jumps (B) keep their target when the reader leaves order-list separators out: a jump names a
// position of the S3M order list and is written as the position of the same entry in the
// module's shorter list.
#include <gtest/gtest.h>

#include <vector>

#include "convert/losses.h"
#include "convert/run.h"
#include "qrn/reader.h"
#include "s3m/reader.h"
#include "testkit/s3m_builder.h"

namespace s3m2qrn {
namespace {

using testing::cmd;
using testing::S3mBuilder;
using testing::S3mInstrument;
using testing::S3mPattern;

const std::vector<uint8_t> jumps = {0, 1, 2, 3, 4, 5, 6, 200};

// Four patterns; pattern 0 jumps to each of `jumps`, one per row in channel 0.
std::vector<uint8_t> song_with_orders(std::vector<uint8_t> orders) {
    S3mBuilder b;
    b.instruments = {S3mInstrument::sample8("s", std::vector<uint8_t>(16, 1))};
    S3mPattern first;
    for (size_t r = 0; r < jumps.size(); ++r) first.command(int(r), 0, cmd('B'), jumps[r]);
    b.add_pattern(first);
    for (int p = 1; p < 4; ++p) b.add_pattern(S3mPattern());
    b.orders = std::move(orders);
    return b.build();
}

// The parameter of the jump written in each of the first rows of pattern 0.
std::vector<uint8_t> written_jumps(const std::vector<uint8_t>& module) {
    QrnModule m = read_quarnel(module);
    EXPECT_TRUE(m.valid());
    std::vector<uint8_t> out;
    for (size_t r = 0; r < jumps.size() && r < m.patterns.at(0).rows.size(); ++r) {
        const QrnRow& row = m.patterns[0].rows[r];
        EXPECT_EQ(row.entries.size(), 1u) << r;
        if (row.entries.empty()) continue;
        EXPECT_EQ(row.entries[0].effect, 11) << r;
        out.push_back(row.entries[0].parameter);
    }
    return out;
}

TEST(Jumps, FollowTheirEntriesWhenSeparatorsAreLeftOut) {
    struct Case {
        const char* name;
        std::vector<uint8_t> orders;
        std::vector<uint8_t> kept;
        std::vector<uint8_t> written;
    };
    const Case cases[] = {
        // A jump to a separator lands on the next kept entry; one at or past the entry that
        // ended the list keeps its value.
        {"separators", {0, 254, 1, 254, 2, 255, 3}, {0, 1, 2}, {0, 1, 1, 2, 2, 5, 6, 200}},
        {"no separator", {0, 1, 2, 255, 3}, {0, 1, 2}, jumps},
        {"separator at the end", {0, 1, 254}, {0, 1}, {0, 1, 2, 3, 4, 5, 6, 200}},
        {"leading separators", {254, 254, 3}, {3}, {0, 0, 0, 3, 4, 5, 6, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> module;
        RunResult run = convert_bytes(song_with_orders(c.orders), module);
        ASSERT_EQ(run.exit_code, 0) << run.console;
        EXPECT_EQ(read_quarnel(module).orders, c.kept);
        EXPECT_EQ(written_jumps(module), c.written);
    }
}

TEST(Jumps, TheLossesReportNamesEachRenumberedJump) {
    LossReport report = analyze_losses(song_with_orders({0, 254, 1, 254, 2, 255, 3}));
    const LossGroup* group = report.find(LossKind::jump_renumbered);
    ASSERT_NE(group, nullptr);
    // B00 and B01 keep their value; B05 and beyond stay past the end.
    EXPECT_EQ(group->count, 3u);
    ASSERT_EQ(group->places.size(), 3u);
    EXPECT_EQ(group->places[0].what, "B02: order 2 -> 1");
    EXPECT_EQ(group->places[0].pattern, 0);
    EXPECT_EQ(group->places[0].row, 2);
    EXPECT_EQ(group->places[1].what, "B03: order 3 -> 2");
    EXPECT_EQ(group->places[2].what, "B04: order 4 -> 2");

    EXPECT_EQ(analyze_losses(song_with_orders({0, 1, 2, 255, 3})).find(LossKind::jump_renumbered),
              nullptr);
}

// People read and give places as the tracker numbers the order list, the +++ markers counted:
// one table gives the module's order of each position and back.
TEST(Jumps, PlacesCountTheOrderListAsTheTrackerNumbersIt) {
    struct Case {
        const char* name;
        std::vector<uint8_t> orders;
        std::vector<int> order_at;     // of each position, and of one past the list
        std::vector<int> position_of;  // of each of the module's orders
    };
    const Case cases[] = {
        {"markers between and before",
         {254, 0, 254, 254, 1, 2},
         {-1, 0, -1, -1, 1, 2, -1},
         {1, 4, 5}},
        {"a marker at the end", {0, 1, 254}, {0, 1, -1, -1}, {0, 1}},
        {"the list ends at 255", {0, 254, 1, 255, 2}, {0, -1, 1, -1, -1, -1}, {0, 2}},
        {"no marker", {2, 0, 1}, {0, 1, 2, -1}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> song = song_with_orders(c.orders);
        const OrderPositions positions = s3m_order_positions(song);
        for (size_t p = 0; p < c.order_at.size(); ++p) {
            EXPECT_EQ(positions.order_at(int(p)), c.order_at[p]) << "position " << p;
        }
        for (size_t o = 0; o < c.position_of.size(); ++o) {
            EXPECT_EQ(positions.position_of(int(o)), c.position_of[o]) << "order " << o;
        }
        EXPECT_EQ(positions.position_of(int(c.position_of.size())), -1);
        // The same table as the reading steps keep: the module holds those orders.
        std::vector<uint8_t> module;
        ASSERT_EQ(convert_bytes(song, module).exit_code, 0);
        EXPECT_EQ(read_quarnel(module).orders.size(), c.position_of.size());
    }
    EXPECT_EQ(s3m_order_positions(std::vector<uint8_t>(100, 0)).count, 0);
}

// The losses report says where a recall differs at the position the tracker shows.
TEST(Jumps, TheLossesReportNumbersOrdersWithTheMarkers) {
    S3mBuilder b;
    b.instruments = {S3mInstrument::sample8("s", std::vector<uint8_t>(16, 1))};
    b.add_pattern(S3mPattern().note(0, 0, 0x40, 1).command(0, 0, cmd('H'), 0x44));
    b.add_pattern(S3mPattern().command(0, 0, cmd('D'), 0x00));
    b.orders = {254, 0, 254, 1};
    const LossReport report = analyze_losses(b.build());
    const LossGroup* group = report.find(LossKind::memory_shared);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->places.size(), 1u);
    EXPECT_NE(group->places[0].what.find("played at order 3,"), std::string::npos)
        << group->places[0].what;
}

}  // namespace
}  // namespace s3m2qrn
