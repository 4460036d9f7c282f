#include "play/renderer.h"

#include <algorithm>

#include "play/mixer.h"

namespace s3m2qrn {

Renderer::Renderer(const QrnModule& module, RenderSettings settings)
    : module_(module), settings_(settings) {
    channel_count_ = std::min<int>(module.channel_count, int(channels_.size()));
    channel_gain_ = play::channel_gain_of(channel_count_);
    for (int c = 0; c < channel_count_ && c < int(module.pans.size()); ++c) {
        channels_[c].pan = play::channel_pan_of(module.pans[c]);
    }
    // A speed of 0 or a tempo below 32 cannot be played; trackers fall back to their defaults.
    flow_.speed = module.initial_speed != 0 ? module.initial_speed : 6;
    flow_.tempo = module.initial_tempo >= 32 ? module.initial_tempo : 125;

    samples_.reserve(module.instruments.size());
    for (const QrnInstrument& ins : module.instruments) {
        samples_.push_back(play::prepare_sample(ins));
    }
    visited_.assign(module.orders.size(), {});
    finished_ = module.orders.empty();
}

size_t Renderer::render(int16_t* out, size_t frames) {
    const size_t width = size_t(output_channels());
    size_t done = 0;
    while (done < frames) {
        if (tick_frames_left_ == 0) {
            if (finished_) break;
            process_tick();
            if (finished_) break;
            continue;
        }
        const size_t n = std::min(tick_frames_left_, frames - done);
        mix_buffer_.assign(n * width, 0.0f);
        for (int c = 0; c < channel_count_; ++c) {
            play::mix_channel(channels_[c], settings_.mono, mix_buffer_.data(), n);
        }
        play::to_pcm(mix_buffer_.data(), n * width, out + done * width);
        done += n;
        tick_frames_left_ -= n;
    }
    return done;
}

}  // namespace s3m2qrn
