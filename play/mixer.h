// The mixer: samples prepared for interpolation, a channel's pitch and volume turned into a
// step and two gains, linear interpolation into a float mix, and the mix into 16-bit frames.
#pragma once

#include <cstddef>
#include <cstdint>

#include "play/channel.h"
#include "qrn/reader.h"

namespace s3m2qrn::play {

// An instrument's sample as the mixer reads it: cut at its loop's end, with the two values
// interpolation reads past the end.
Sample prepare_sample(const QrnInstrument& instrument);

// A pan byte or pan parameter (0 left, 64 centre, 128 right) on the mixer's 0..256 scale.
int pan_of(uint8_t value);
// A channel's pan byte from the frame on the mixer's scale.
int channel_pan_of(uint8_t value);

// The gain by which a sample value (-128 to 127) of a channel at full volume becomes its share
// of the mix: a full-scale sample reaches half of full scale, left and right together, whatever
// the number of channels. That is how loud ScreamTracker 3 plays a channel at master volume 64
// (stereo), and trackers play every channel at the same level, however many there are: a
// module does not hold the S3M's master volume, and 64 is within 3 dB of the settings songs
// are saved with (48, ScreamTracker's default, to about 90). Where the channels add up past
// full scale, the limiter below keeps the mix from clipping.
constexpr float channel_mix_gain = 0.5f / 128.0f;

// The channel's pitch (its period with this tick's arpeggio and vibrato) and volume (with this
// tick's tremolo) into the step per output frame at `rate` and the left and right gains.
void update_voice(Channel& channel, uint32_t rate, float channel_gain);

// Adds `frames` frames of the channel to `out` (interleaved stereo, or mono), moving its
// position on and stopping it at the end of an unlooped sample. Without `out` the channel only
// moves on, as it would have sounded: a muted channel keeps its place in the sample.
void mix_channel(Channel& channel, bool mono, float* out, size_t frames);

// How loud the channel has sounded in this tick: its peak times its volume, 1 at full scale
// and volume 64.
float level_of(const Channel& channel, float channel_gain);

// Turns the mix (1.0 full scale) into 16-bit values, rounded to nearest, without clipping:
// a frame that would pass full scale lowers the gain at once to just what keeps it there, and
// the gain then comes back to 1 over a fraction of a second. A mix that stays within full
// scale passes unchanged. The gain changes frame by frame, so the output does not depend on
// how the frames are split into calls, and the two sides of a stereo frame share it.
class Limiter {
public:
    explicit Limiter(uint32_t rate);

    // `frames` frames of `width` values each (1 mono, 2 stereo).
    void to_pcm(const float* mix, size_t frames, int width, int16_t* out);

    float gain() const { return gain_; }

private:
    float gain_ = 1.0f;
    float release_;  // the share of the way back to 1 the gain goes in one frame
};

}  // namespace s3m2qrn::play
