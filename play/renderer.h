// Plays a Quarnel module the way its player does: every effect code as the S3M command it was
// translated from, played as a tracker plays it, mixed with linear interpolation into 16-bit
// frames.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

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
// or break would play a row that has already been played (a song that loops).
class Renderer {
public:
    Renderer(const QrnModule& module, RenderSettings settings);

    // Fills `out` with up to `frames` frames (interleaved left, right; or one value per frame
    // in mono) and gives how many it wrote: fewer than asked only when the song has ended.
    size_t render(int16_t* out, size_t frames);

    bool finished() const { return finished_; }
    int output_channels() const { return settings_.mono ? 1 : 2; }
    uint32_t rate() const { return settings_.rate; }

private:
    // A sample ready to play: its bytes followed by the bytes interpolation reads past the end
    // (the loop start for a looped sample, silence otherwise).
    struct Sample {
        std::vector<float> data;  // the 8-bit values, converted once for the mixer
        uint32_t length = 0;
        uint32_t loop_start = 0, loop_end = 0;  // loop_end 0: no loop
        uint32_t c2spd = 0;                     // playback rate of C-4, from the rate word
        uint8_t volume = 0;
    };

    struct Channel {
        // What plays.
        const Sample* sample = nullptr;
        bool playing = false;
        uint64_t position = 0;   // 32.32 fixed point, in sample frames
        uint64_t increment = 0;  // 32.32 per output frame
        float left = 0, right = 0;
        // Pitch and volume state.
        int instrument = 0;  // last instrument number named, 1-based; 0 none
        int note = 0;        // last note played (for arpeggio)
        int period = 0;      // base period, changed by slides
        int target_period = 0;
        int volume = 0;  // 0..64
        int pan = 128;   // 0 left .. 256 right
        // The row's effect.
        uint8_t effect = 0, parameter = 0;
        bool has_effect = false;
        // Per-channel effect memory for the commands a tracker continues with a 0 parameter.
        uint8_t porta_speed = 0;
        uint8_t vibrato_speed = 0, vibrato_depth = 0;
        uint8_t vibrato_position = 0;
        uint8_t tremolo_speed = 0, tremolo_depth = 0, tremolo_position = 0;
        uint8_t arpeggio = 0;
        uint8_t sample_offset = 0;
        int retrigger_count = 0;
        int tremolo_delta = 0;  // volume offset of this tick
        int period_delta = 0;   // vibrato offset of this tick
        int arpeggio_period = 0;
        // A note delayed by SDx.
        const QrnEntry* delayed = nullptr;
        int delay_tick = 0;
    };

    void start_row();
    void process_tick();
    void trigger(Channel& ch, const QrnEntry& entry);
    void first_tick_effect(Channel& ch);
    void later_tick_effect(Channel& ch);
    void volume_slide(Channel& ch, uint8_t parameter, bool first_tick);
    void vibrato(Channel& ch);
    void tremolo(Channel& ch);
    void tone_portamento(Channel& ch);
    void keep_period_in_range(Channel& ch);
    void update_voice(Channel& ch);
    void next_row();
    void mix(float* mix_buffer, size_t frames);
    int period_of(int note, uint32_t c2spd) const;

    const QrnModule& module_;
    RenderSettings settings_;
    std::vector<Sample> samples_;
    std::array<Channel, 32> channels_{};
    int channel_count_ = 0;

    // Position in the song.
    size_t order_ = 0;
    int row_ = 0;
    int tick_ = 0;
    int speed_ = 6, tempo_ = 125;
    bool jump_ = false;
    size_t jump_order_ = 0;
    bool break_ = false;
    int break_row_ = 0;
    std::vector<std::array<bool, 64>> visited_;  // per order: rows already played
    bool finished_ = false;

    size_t tick_frames_left_ = 0;  // frames still to mix in the current tick
    std::vector<float> mix_buffer_;
};

}  // namespace s3m2qrn
