// What a listener changes while a song plays, and what a display shows of it: mute and solo
// per channel, looping the pattern or the song, and the position. The renderer plays by these
// and any front end (a command line, a live player, a page) sets and reads them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace s3m2qrn {

// The row the renderer is playing: the order, the pattern it names, the row and the tick.
struct PlayPosition {
    size_t order = 0;
    int pattern = 0;
    int row = 0;
    int tick = 0;
    bool operator==(const PlayPosition&) const = default;
};

// Mute and solo, channels counted from 0 (a module has at most 32). A channel sounds when it
// is not muted and, while any channel is soloed, is one of the soloed ones: a muted channel
// stays silent also when soloed. Other channel numbers are ignored and never sound.
class ChannelSwitches {
public:
    void set_muted(int channel, bool muted) { set(muted_, channel, muted); }
    void toggle_mute(int channel) { set(muted_, channel, !muted(channel)); }
    bool muted(int channel) const { return has(muted_, channel); }

    // Solos the channel; soloing a soloed channel again unsolos it. Several can be soloed.
    void toggle_solo(int channel) { set(soloed_, channel, !soloed(channel)); }
    void unsolo_all() { soloed_ = 0; }
    bool soloed(int channel) const { return has(soloed_, channel); }

    bool audible(int channel) const {
        return in_range(channel) && !muted(channel) && (soloed_ == 0 || soloed(channel));
    }

private:
    static bool in_range(int channel) { return channel >= 0 && channel < 32; }
    static bool has(uint32_t bits, int channel) {
        return in_range(channel) && (bits >> channel & 1u) != 0;
    }
    static void set(uint32_t& bits, int channel, bool on) {
        if (!in_range(channel)) return;
        const uint32_t bit = uint32_t(1) << channel;
        bits = on ? bits | bit : bits & ~bit;
    }
    uint32_t muted_ = 0, soloed_ = 0;
};

// A few rows of one order played again and again: what a listener loops to hear one place of
// the song. Each pass starts from the state the song had at the first row when playback
// reached it (the notes sounding there, their slides, speed and tempo), so that every pass
// sounds as that place does when the song plays through, and as a player that jumps to the
// row's time (libopenmpt's seek) plays it. Playback that has not reached the rows yet plays on
// to them; once there, where it would leave them (past the last row, a jump, a break, the
// song's end) it goes back to the first.
struct RowLoop {
    size_t order = 0;
    int first = 0;
    int last = -1;  // below `first`: no loop

    bool on() const { return last >= first; }
    bool holds(size_t at_order, int row) const {
        return on() && at_order == order && row >= first && row <= last;
    }
    bool operator==(const RowLoop&) const = default;
};

struct PlayControls {
    ChannelSwitches channels;
    // Rows looped, each pass from the first row's state (see RowLoop).
    RowLoop loop_rows;
    // At the end of the current order's pattern (its last row, or a jump or break out of it),
    // play the same pattern again from row 0.
    bool loop_pattern = false;
    // At the end of the order list, or where a jump or break would play a row already played,
    // go on instead of ending: from order 0, or where the jump leads.
    bool loop_song = false;
};

}  // namespace s3m2qrn
