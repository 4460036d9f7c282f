// The tracker-faithful player a comparison holds the module to: it plays the S3M song as the
// tracker does, the whole mix or one channel alone, and tells where the song is as it plays.
// libopenmpt is the one behind it (compare/openmpt.h); the tests use the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace s3m2qrn {

// Where the song is at one moment of a render, in the tracker's terms.
struct TrackerPosition {
    int order = -1;  // position in the order list, from 0
    int row = -1;    // from 0
    int speed = 6;   // ticks a row
    int tempo = 125;
};

struct ReferenceRender {
    std::vector<float> frames;  // interleaved left, right; full scale is 1
    // The position in every `step` frames, as it stands at their end (the last may stand for
    // fewer).
    std::vector<TrackerPosition> positions;
};

struct ReferenceSongInfo {
    int channels = 0;
    std::string tracker;  // whose rules it plays the song by: "Scream Tracker 3.20"
};

class ReferencePlayer {
public:
    virtual ~ReferencePlayer() = default;

    // Who plays: "libopenmpt 0.6.9".
    virtual std::string name() const = 0;

    // False with `error` filled when the player cannot read the song.
    virtual bool inspect(std::span<const uint8_t> song, ReferenceSongInfo& info,
                         std::string& error) const = 0;

    // Renders the song once through its order list, as the tracker plays it, at most
    // `frame_limit` frames, noting the position every `step` frames.
    virtual bool render_mix(std::span<const uint8_t> song, uint32_t rate, size_t frame_limit,
                            size_t step, ReferenceRender& out, std::string& error) const = 0;

    // The same with only `channel` (from 0) heard; the other channels play on unheard, their
    // commands too (speed, tempo, jumps).
    virtual bool render_channel(std::span<const uint8_t> song, int channel, uint32_t rate,
                                size_t frame_limit, size_t step, ReferenceRender& out,
                                std::string& error) const = 0;
};

}  // namespace s3m2qrn
