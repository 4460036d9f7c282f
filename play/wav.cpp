#include "play/wav.h"

#include <algorithm>
#include <cstring>

#include "core/bytes.h"

namespace s3m2qrn {

namespace {
// The RIFF size counts everything after its own field: 36 header bytes and the data.
constexpr uint64_t largest_data = 0xFFFFFFFEull - 36;
}  // namespace

uint64_t wav_frame_limit(int channels) { return largest_data / (uint64_t(channels) * 2); }

std::array<uint8_t, wav_header_size> wav_header(uint32_t rate, int channels, uint64_t frames) {
    const uint32_t block = uint32_t(channels) * 2;
    const uint32_t data = uint32_t(std::min(frames * block, largest_data));
    std::array<uint8_t, wav_header_size> h{};
    std::memcpy(&h[0], "RIFF", 4);
    put_le32(&h[4], 36 + data);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    put_le32(&h[16], 16);  // size of the format chunk
    put_le16(&h[20], 1);   // PCM
    put_le16(&h[22], uint32_t(channels));
    put_le32(&h[24], rate);
    put_le32(&h[28], rate * block);  // bytes per second
    put_le16(&h[32], block);
    put_le16(&h[34], 16);  // bits per sample
    std::memcpy(&h[36], "data", 4);
    put_le32(&h[40], data);
    return h;
}

}  // namespace s3m2qrn
