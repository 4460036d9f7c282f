/*
 * Checks translate_effect on sequences run through one fresh EffectMemory, so each step sees what
 * the earlier steps remembered. Each Step names a channel, a command letter and info, and the code
 * and parameter expected back. Further tests check that commands without a mapping give code 0 and
 * parameter 0 and store nothing, and that only C sets the end-of-pattern flag while no later call
 * clears it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/effects.h"
#include "testkit/s3m_builder.h"

namespace s3m2qrn {
namespace {

using testing::cmd;

struct Step {
    int channel;
    char letter;  // '-' for command 0
    uint8_t info;
    uint8_t code, parameter;
};

// Runs a sequence of translations on one fresh memory and checks each result.
void expect_sequence(const std::string& name, const std::vector<Step>& steps) {
    SCOPED_TRACE(name);
    EffectMemory memory{};
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        bool end_pattern = false;
        uint8_t command = s.letter == '-' ? 0 : cmd(s.letter);
        Effect e = translate_effect(memory, s.channel, command, s.info, end_pattern);
        EXPECT_EQ(int(e.code), int(s.code))
            << "step " << i << ": " << s.letter << " " << int(s.info);
        EXPECT_EQ(int(e.parameter), int(s.parameter))
            << "step " << i << ": " << s.letter << " " << int(s.info);
        EXPECT_EQ(end_pattern, s.letter == 'C') << "step " << i;
    }
}

TEST(Effects, Sequences) {
    // D 00 with nothing remembered gives parameter 0. D 04 is stored, and K and L with zero info
    // recall 0x04. K 21 overwrites the shared value, so the last D 00 gives 0x21.
    expect_sequence("volume slides share one memory", {{0, 'D', 0x00, 10, 0x00},
                                                       {0, 'D', 0x04, 10, 0x04},
                                                       {0, 'D', 0x00, 10, 0x04},
                                                       {0, 'K', 0x00, 6, 0x04},
                                                       {0, 'L', 0x00, 5, 0x04},
                                                       {0, 'K', 0x21, 6, 0x21},
                                                       {0, 'D', 0x00, 10, 0x21}});
    expect_sequence("memory is per channel",
                    {{2, 'D', 0x05, 10, 0x05}, {3, 'D', 0x00, 10, 0x00}, {2, 'D', 0x00, 10, 0x05}});
    // E F3 gives 0x23. F F2 stores 0xF2 on channel 1, and the E 00 that follows recalls it as a
    // fine slide down, 0x22, because E and F share memory.
    expect_sequence("fine slides and their recall", {{0, 'E', 0xF3, 14, 0x23},
                                                     {0, 'E', 0x00, 14, 0x23},
                                                     {1, 'F', 0xF2, 14, 0x12},
                                                     {1, 'E', 0x00, 14, 0x22}});
    // The amount is shifted right by two: E1 to E3 give 0x20, E4 gives 0x21, EF gives 0x23, and F
    // E8 gives 0x12.
    expect_sequence("extra-fine slides divide by four", {{0, 'E', 0xE1, 14, 0x20},
                                                         {0, 'E', 0xE3, 14, 0x20},
                                                         {0, 'E', 0xE4, 14, 0x21},
                                                         {0, 'E', 0xEF, 14, 0x23},
                                                         {0, 'F', 0xE8, 14, 0x12}});
    // 0xF0 and 0xE0 have amount 0, so they are stored and sent as ordinary slides, code 2 down or
    // code 1 up.
    expect_sequence("slides by E0 and F0 are ordinary", {{0, 'E', 0xF0, 2, 0xF0},
                                                         {0, 'F', 0xE0, 1, 0xE0},
                                                         {0, 'F', 0x00, 1, 0xE0},
                                                         {0, 'E', 0x12, 2, 0x12}});
    // Arpeggio's code is 0, so J 00 with nothing remembered looks the same as no effect, while J
    // 37 keeps its parameter.
    expect_sequence("nothing remembered gives no effect", {{0, 'F', 0x00, 0, 0},
                                                           {0, 'J', 0x00, 0, 0},
                                                           {0, 'J', 0x37, 0, 0x37},
                                                           {0, 'J', 0x00, 0, 0x37}});
    // Q 00 with nothing remembered still gives 0x90. Q 43 drops the 4, and recall repeats 0x93.
    expect_sequence("retrigger keeps its interval only",
                    {{0, 'Q', 0x00, 14, 0x90}, {0, 'Q', 0x43, 14, 0x93}, {0, 'Q', 0x00, 14, 0x93}});
    // S8F gives 15*8+4 = 124. SC and SD pass whole, while SB, SE and S0 are dropped.
    expect_sequence("S sub-commands", {{0, 'S', 0x80, 8, 4},
                                       {0, 'S', 0x8F, 8, 124},
                                       {0, 'S', 0xC3, 14, 0xC3},
                                       {0, 'S', 0xD0, 14, 0xD0},
                                       {0, 'S', 0xB2, 0, 0},
                                       {0, 'S', 0xE1, 0, 0},
                                       {0, 'S', 0x00, 0, 0}});
    expect_sequence("direct mappings", {{0, 'A', 0x00, 65, 0x00},
                                        {0, 'A', 0x06, 65, 0x06},
                                        {0, 'B', 0x02, 11, 0x02},
                                        {0, 'C', 0x10, 13, 0x10},
                                        {0, 'G', 0x20, 3, 0x20},
                                        {0, 'H', 0x46, 4, 0x46},
                                        {0, 'O', 0x08, 9, 0x08},
                                        {0, 'R', 0x44, 7, 0x44},
                                        {0, 'T', 0x7D, 84, 0x7D},
                                        {0, 'U', 0x83, 85, 0x83},
                                        {0, 'X', 0x40, 8, 0x40},
                                        {0, 'G', 0x00, 3, 0x00},
                                        {0, 'H', 0x00, 4, 0x00}});
}

TEST(Effects, CommandsWithoutAQuarnelEffectAreDropped) {
    EffectMemory memory{};
    // Command 0, I (9), M (13), N (14), P (16), V (22), W (23), Y (25), and every value from 26
    // up.
    std::vector<int> dropped = {0, 9, 13, 14, 16, 22, 23, 25};
    for (int c = 26; c < 256; ++c) dropped.push_back(c);
    for (int command : dropped) {
        for (uint8_t info : {uint8_t(0), uint8_t(0x12), uint8_t(0xFF)}) {
            bool end_pattern = false;
            Effect e = translate_effect(memory, 0, uint8_t(command), info, end_pattern);
            EXPECT_EQ(e.code, 0) << command;
            EXPECT_EQ(e.parameter, 0) << command;
            EXPECT_FALSE(end_pattern);
        }
    }
    // They leave the memory alone.
    bool end_pattern = false;
    // D 00 gives 0 only if none of the dropped commands above, sent with 0x12 or 0xFF, stored a
    // value.
    EXPECT_EQ(translate_effect(memory, 0, cmd('D'), 0, end_pattern).parameter, 0);
}

TEST(Effects, OnlyCRaisesTheBreakAndNothingLowersIt) {
    EffectMemory memory{};
    bool end_pattern = false;
    // B on its own leaves the flag clear. C sets it even with info 0, and a D on another channel
    // leaves it set.
    translate_effect(memory, 0, cmd('B'), 3, end_pattern);
    EXPECT_FALSE(end_pattern);
    translate_effect(memory, 0, cmd('C'), 0, end_pattern);
    EXPECT_TRUE(end_pattern);
    translate_effect(memory, 1, cmd('D'), 1, end_pattern);
    EXPECT_TRUE(end_pattern);
}

}  // namespace
}  // namespace s3m2qrn
