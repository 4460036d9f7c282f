// The sound device, behind one small interface: SDL2 on Linux and other systems
// (audio_sdl.cpp), the Windows waveOut API on Windows (audio_windows.cpp). The device takes
// 16-bit frames from a SampleRing that the renderer's thread fills ahead of it; its callback
// copies what is there and nothing else (silence while paused or when the ring runs dry).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "programs/qrnplay/sample_ring.h"

namespace s3m2qrn {

struct AudioRequest {
    uint32_t rate = 44100;
    int channels = 2;
    uint32_t buffer_frames = 4410;  // the device buffer asked for
    std::string device;             // empty: the default device
};

// What the callback shares with the rest of the program: atomics only.
struct AudioFeed {
    explicit AudioFeed(SampleRing& r) : ring(r) {}
    SampleRing& ring;
    std::atomic<bool> paused{false};
    // Set by the writer once the song has ended and its last frame is in the ring, so that
    // the ring running dry after it is no underrun.
    std::atomic<bool> ending{false};
    // Times the device asked for frames the ring did not have while playing.
    std::atomic<uint64_t> underruns{0};
    // Frames handed to the device, silence included.
    std::atomic<uint64_t> frames_played{0};

    // The whole of a callback: fills `out` with `frames` frames.
    void fill(int16_t* out, size_t frames) {
        size_t got = 0;
        if (paused.load(std::memory_order_relaxed)) {
            ring.read(out, 0);  // only passes what a seek threw away
        } else {
            got = ring.read(out, frames);
            if (got < frames && !ending.load(std::memory_order_acquire))
                underruns.fetch_add(1, std::memory_order_relaxed);
        }
        for (size_t k = got * size_t(ring.channels()); k < frames * size_t(ring.channels()); ++k)
            out[k] = 0;
        frames_played.fetch_add(frames, std::memory_order_relaxed);
    }
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Starts calling back; frames queued before this are the first heard.
    virtual void start() = 0;
    // The device buffer as the device took it, in frames.
    virtual uint32_t buffer_frames() const = 0;
    // Empty while the device works; once it has failed (unplugged, the sound server gone),
    // why.
    virtual std::string failure() = 0;
    // Which audio system plays (for messages): "SDL (pulseaudio)", "waveOut".
    virtual std::string system_name() const = 0;
};

// Opens the device. Null when there is none, with `error` naming the audio system's reason.
std::unique_ptr<AudioOutput> open_audio(const AudioRequest& request, AudioFeed& feed,
                                        std::string& error);

}  // namespace s3m2qrn
