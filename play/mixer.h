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

// The gain of one channel of a module of `channels` channels, by which a sample value (-128 to
// 127) at full volume becomes its share of the mix: 1 / (128 x channels). Every channel playing
// a full-scale sample at full volume, panned to one side, reaches full scale and no more, so
// the mix never clips.
float channel_gain_of(int channels);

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

// The mix (1.0 full scale) into 16-bit values, clipped, rounded to nearest.
void to_pcm(const float* mix, size_t count, int16_t* out);

}  // namespace s3m2qrn::play
