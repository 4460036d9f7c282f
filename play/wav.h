// The WAV file qrnplay writes: a 44-byte RIFF header for 16-bit PCM, then the frames.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace s3m2qrn {

constexpr size_t wav_header_size = 44;

// The header of a 16-bit PCM WAV file holding `frames` frames of `channels` channels. A data
// size that does not fit the 32-bit fields is capped at their largest even value.
std::array<uint8_t, wav_header_size> wav_header(uint32_t rate, int channels, uint64_t frames);

// The most frames of `channels` channels a WAV file can hold.
uint64_t wav_frame_limit(int channels);

}  // namespace s3m2qrn
