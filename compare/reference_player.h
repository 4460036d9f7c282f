// The tracker-faithful player a comparison holds the module to: it plays the S3M song as the
// tracker does, the whole mix or one channel alone, and tells where the song is as it plays.
// libopenmpt is the one behind it (compare/openmpt.h); the tests use the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

class ReferenceStream;

// Reads `stream` whole into `out`, at most `frame_limit` frames, a `step` at a time, noting its
// position after each: what a player that streams gives as a whole render.
void read_whole(ReferenceStream& stream, size_t frame_limit, size_t step, ReferenceRender& out);

struct ReferenceSongInfo {
    int channels = 0;
    std::string tracker;  // whose rules it plays the song by: "Scream Tracker 3.20"
    double seconds = 0;   // how long the song plays, as far as the player tells (0: unknown)
};

// A render being made, read block by block: nothing of it is held but what the player needs to
// go on.
class ReferenceStream {
public:
    virtual ~ReferenceStream() = default;
    // Up to `frames` frames into `out` (interleaved left, right; full scale 1); fewer only
    // where the song ends.
    virtual size_t read(float* out, size_t frames) = 0;
    // Where the song stands after the frames read so far.
    virtual TrackerPosition position() const = 0;
};

// The song played on as the tracker plays it, a block at a time, from any row: what live
// playback switches to when the listener asks to hear the tracker. Not for use from two threads
// at once; it stays usable while the player that opened it lives or not.
class TrackerPlayback {
public:
    virtual ~TrackerPlayback() = default;
    // Goes to `row` of the order-list position `order`, as the tracker counts them (its
    // separators too).
    virtual void go_to(int order, int row) = 0;
    // 0 silences the channel (its commands play on), 1 plays it as the song has it.
    virtual void set_channel_volume(int channel, double volume) = 0;
    // Plays the order list again at its end instead of ending.
    virtual void set_loop_song(bool loop) = 0;
    // Up to `frames` frames at `rate` into `out` (interleaved left, right; full scale 1); fewer
    // only once the song has ended.
    virtual size_t read(uint32_t rate, float* out, size_t frames) = 0;
    // Where the song is now.
    virtual TrackerPosition position() const = 0;
    // How loud the channel sounds now, 0 to 1.
    virtual float level(int channel) const = 0;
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

    // The whole mix (`channel` -1) or one channel alone as a render to read block by block, at
    // most `frame_limit` frames; null with `error` filled when the player cannot play the song.
    // Streams of one player may be read from different threads at once. This one renders whole
    // through render_mix or render_channel and hands the render out, a position every `step`
    // frames read; a player that can render as it is read does so instead.
    virtual std::unique_ptr<ReferenceStream> open(std::span<const uint8_t> song, int channel,
                                                  uint32_t rate, size_t frame_limit, size_t step,
                                                  std::string& error) const;

    // The song to play on a block at a time; null with `error` filled when the player cannot.
    virtual std::unique_ptr<TrackerPlayback> open_playback(std::span<const uint8_t> song,
                                                           std::string& error) const {
        (void)song;
        error = name() + " cannot play a song a block at a time";
        return nullptr;
    }
};

}  // namespace s3m2qrn
