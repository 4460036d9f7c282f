/*
 * Builds float-mixing channels from the module's instruments, then fills output tick by tick.
 * Whenever the current tick's frames are used up, the sequencer runs the next tick and the row
 * loop is enforced. The tick's remaining frames are mixed from every channel into one float
 * buffer, which the limiter turns into 16-bit frames.
 */
#include "play/renderer.h"

#include <algorithm>

#include "play/mixer.h"

namespace s3m2qrn {

Renderer::Renderer(const QrnModule& module, RenderSettings settings)
    : module_(module), settings_(settings), limiter_(settings.rate) {
    // Modules with more channels than the 32-slot array play only the first 32.
    channel_count_ = std::min<int>(module.channel_count, int(channels_.size()));
    samples_.reserve(module.instruments.size());
    for (const QrnInstrument& ins : module.instruments) {
        samples_.push_back(play::prepare_sample(ins));
    }
    seek(0);
}

size_t Renderer::render(int16_t* out, size_t frames) {
    const size_t width = size_t(output_channels());
    size_t done = 0;
    while (done < frames) {
        if (tick_frames_left_ == 0) {
            if (finished_) break;
            process_tick();
            keep_to_loop_rows();
            // The tick just processed may have ended the song, so no frames follow it.
            if (finished_) break;
            continue;
        }
        const size_t n = std::min(tick_frames_left_, frames - done);
        // Zeroed first because mix_channel adds into the buffer.
        mix_buffer_.assign(n * width, 0.0f);
        for (int c = 0; c < channel_count_; ++c) {
            // A muted channel still advances its sample position, so unmuting resumes in place.
            float* into = controls_.channels.audible(c) ? mix_buffer_.data() : nullptr;
            play::mix_channel(channels_[c], settings_.mono, into, n);
        }
        limiter_.to_pcm(mix_buffer_.data(), n, int(width), out + done * width);
        done += n;
        played_frames_ += n;
        tick_frames_left_ -= n;
    }
    return done;
}

float Renderer::level(int channel) const {
    if (channel < 0 || channel >= channel_count_ || !controls_.channels.audible(channel)) return 0;
    return play::level_of(channels_[size_t(channel)], channel_gain_);
}

}  // namespace s3m2qrn
