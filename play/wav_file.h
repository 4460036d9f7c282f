// A render written into a WAV file that appears whole or not at all: through the same
// destination file as the converter's modules (core/output_file.h), so a render that fails or
// is interrupted leaves the file that was there before as it was.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "play/renderer.h"

namespace s3m2qrn {

struct WavFileWrite {
    bool written = false;
    uint64_t frames = 0;
    // Why it was not written, with the system's reason: `can't write "out.wav": No space left
    // on device`.
    std::string failure;
};

// Fills `out` with up to `frames` frames of interleaved 16-bit samples and returns how many it
// gave; fewer than asked end the sound.
using WavFrameSource = std::function<size_t(int16_t* out, size_t frames)>;

// Writes up to `frame_limit` frames of `channels` channels at `rate` from `source` into the WAV
// file `path`; `progress` as below.
WavFileWrite write_wav_file(const std::string& path, uint32_t rate, int channels,
                            const WavFrameSource& source, uint64_t frame_limit,
                            std::FILE* progress = nullptr);

// Renders up to `frame_limit` frames into the WAV file `path`. When `progress` is given, a
// render that takes over a second reports how far it got there, on one line rewritten in place.
WavFileWrite write_wav_file(const std::string& path, Renderer& renderer, uint64_t frame_limit,
                            std::FILE* progress = nullptr);

}  // namespace s3m2qrn
