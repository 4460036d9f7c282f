// Where live playback is in the song, as the keys step from it and the display shows it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "qrn/reader.h"

namespace s3m2qrn {

constexpr int live_max_channels = 32;

struct LivePlace {
    size_t order = 0;
    int pattern = 0;
    int row = 0;
    bool operator==(const LivePlace&) const = default;
};

// The place a seek to (order, row) goes to in `module`.
inline LivePlace place_in(const QrnModule& module, size_t order, int row) {
    return {order, order < module.orders.size() ? int(module.orders[order]) : 0, row};
}

// Where the song was at a frame of the sample stream, and the channels' levels there.
struct LiveMoment {
    uint64_t frame = 0;
    LivePlace place;
    std::array<float, live_max_channels> levels{};
    bool ended = false;    // the song ended before this frame
    bool tracker = false;  // the tracker's playback of the song plays, not the module
};

}  // namespace s3m2qrn
