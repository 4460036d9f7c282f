// Plays a Quarnel module the way its player does: every effect code as the S3M command it was
// translated from, played as a tracker plays it, mixed with linear interpolation into 16-bit
// frames. The sequencer (play/sequencer.cpp) walks the order list, the effects
// (play/effects.cpp) change the channels tick by tick, the mixer (play/mixer.cpp) resamples
// and pans them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "play/channel.h"
#include "play/controls.h"
#include "play/effects.h"
#include "play/mixer.h"
#include "qrn/reader.h"

namespace s3m2qrn {

constexpr uint32_t default_render_rate = 44100;
constexpr uint32_t lowest_render_rate = 8000;
constexpr uint32_t highest_render_rate = 192000;

struct RenderSettings {
    uint32_t rate = default_render_rate;  // frames per second
    bool mono = false;                    // one output channel: the average of left and right
};

// The player and its mixer. The module must be valid (no violations) and must outlive the
// renderer. The order list is played once: the song ends after its last order, or where a jump
// or break would play a row that has already been played (a song that loops); controls() can
// loop it instead. Not for use from two threads at once.
class Renderer {
public:
    Renderer(const QrnModule& module, RenderSettings settings);

    // Fills `out` with up to `frames` frames (interleaved left, right; or one value per frame
    // in mono) and gives how many it wrote: fewer than asked only when the song has ended.
    size_t render(int16_t* out, size_t frames);

    bool finished() const { return finished_; }
    int output_channels() const { return settings_.mono ? 1 : 2; }
    uint32_t rate() const { return settings_.rate; }
    int channel_count() const { return channel_count_; }

    // Mute, solo and loops, applied from the next frame rendered.
    PlayControls& controls() { return controls_; }
    const PlayControls& controls() const { return controls_; }

    // Goes to `row` (0 to 63) of `order` as a player does when the listener jumps there: the
    // notes stop, the channels, effect memory, speed and tempo are as at the start of the song,
    // no row counts as played yet, and the next frame rendered is the row's first. An order
    // past the list ends the song.
    void seek(size_t order, int row = 0);

    // The row being played: before the first render, the row that will be played first.
    PlayPosition position() const { return position_; }
    // Frames played since the renderer was made or last sought: the song's time when it played
    // from the start. A loop of rows going back to its first row counts from there again.
    uint64_t played_frames() const { return played_frames_; }

    // How loud the channel sounds in the tick being played, 0 to 1: the peak of its sample
    // there times its volume, 1 for a full-scale sample at volume 64 (pan left aside). 0 for a
    // channel that is silent, muted or not soloed.
    float level(int channel) const;

private:
    // The sequencer (play/sequencer.cpp): order list, rows, ticks and the song's end.
    void process_tick();
    void start_row();
    void next_row();
    flow::WalkModes walk_modes() const;
    // controls().loop_rows: notes the first row's state, goes back to it where playback
    // would leave the rows.
    void keep_to_loop_rows();

    const QrnModule& module_;
    RenderSettings settings_;
    std::vector<play::Sample> samples_;  // by instrument number - 1
    std::array<play::Channel, 32> channels_{};
    int channel_count_ = 0;
    float channel_gain_ = play::channel_mix_gain;

    // Position in the song.
    size_t order_ = 0;
    int row_ = 0;
    int tick_ = 0;
    play::SongFlow flow_;                     // speed, tempo, and the jump or break to come
    flow::Walk walk_{module_.orders.size()};  // the rows played, and the one to come
    bool finished_ = false;
    PlayControls controls_;
    PlayPosition position_;

    size_t tick_frames_left_ = 0;  // frames still to mix in the current tick
    uint64_t played_frames_ = 0;
    std::vector<float> mix_buffer_;
    play::Limiter limiter_;

    // Everything that plays on from the first looped row, noted when its first tick begins.
    // The channels point at this renderer's samples: it is restored into this renderer only.
    struct LoopStart {
        RowLoop loop;
        std::array<play::Channel, 32> channels;
        size_t order;
        int row;
        int tick;
        play::SongFlow flow;
        flow::Walk walk;
        PlayPosition position;
        size_t tick_frames_left;
        uint64_t played_frames;
        play::Limiter limiter;
    };
    std::optional<LoopStart> loop_start_;
    RowLoop entered_;  // the loop whose rows playback has reached; off before
};

}  // namespace s3m2qrn
