// libopenmpt, the tracker-faithful player that `qrnplay --compare` holds the module to. It is
// loaded at run time, and only for a comparison, so that qrnplay runs where it is not installed.
#pragma once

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

struct OpenmptRender {
    std::vector<float> frames;  // interleaved left, right; full scale is 1
    // The position in every `step` frames, as it stands at their end (the last may stand for
    // fewer).
    std::vector<TrackerPosition> positions;
};

class Openmpt {
public:
    // Loads the shared library; null with `why` filled when it is not installed or lacks what a
    // comparison needs (and always on Windows, where the comparison is not available).
    static std::unique_ptr<Openmpt> load(std::string& why);
    ~Openmpt();
    Openmpt(const Openmpt&) = delete;
    Openmpt& operator=(const Openmpt&) = delete;

    // "0.6.9"
    std::string version() const;

    struct SongInfo {
        int channels = 0;
        std::string tracker;  // whose rules it plays the song by: "Scream Tracker 3.20"
    };
    // False with `error` filled when libopenmpt cannot read the song.
    bool inspect(std::span<const uint8_t> song, SongInfo& info, std::string& error) const;

    // Renders the song once through its order list, as a tracker plays it (linear
    // interpolation, no volume ramping, full stereo separation), at most `frame_limit` frames.
    // With `solo` >= 0 every other channel is silenced through the interactive interface.
    bool render(std::span<const uint8_t> song, uint32_t rate, size_t frame_limit, int solo,
                size_t step, OpenmptRender& out, std::string& error) const;

    struct Api;

private:
    explicit Openmpt(std::unique_ptr<Api> api);
    std::unique_ptr<Api> api_;
};

}  // namespace s3m2qrn
