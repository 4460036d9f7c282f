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

struct PlayControls {
    ChannelSwitches channels;
    // At the end of the current order's pattern (its last row, or a jump or break out of it),
    // play the same pattern again from row 0.
    bool loop_pattern = false;
    // At the end of the order list, or where a jump or break would play a row already played,
    // go on instead of ending: from order 0, or where the jump leads.
    bool loop_song = false;
};

}  // namespace s3m2qrn
