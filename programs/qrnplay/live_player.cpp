#include "programs/qrnplay/live_player.h"

#include <algorithm>
#include <chrono>

namespace s3m2qrn {

void LivePlayer::load(std::shared_ptr<const LoadedSong> song, const PlayControls& controls,
                      size_t order, int row) {
    auto renderer = std::make_unique<Renderer>(song->module, RenderSettings{});
    renderer->controls() = controls;
    const size_t orders = song->module.orders.size();
    if (order != 0 || row != 0) renderer->seek(std::min(order, orders - 1), row);
    renderer_ = std::move(renderer);
    std::lock_guard<std::mutex> lock(moments_mutex_);
    song_ = std::move(song);
}

void LivePlayer::run() {
    const auto nap = std::chrono::milliseconds(2);
    while (!stopping_.load()) {
        take_requests();
        if (finished_ || ring_.queued_frames() + live_block_frames > ahead_) {
            std::this_thread::sleep_for(nap);
            continue;
        }
        render_block();
    }
}

void LivePlayer::take_requests() {
    std::vector<LivePlayerRequest> requests;
    {
        std::lock_guard<std::mutex> lock(requests_mutex_);
        requests.swap(requests_);
    }
    for (LivePlayerRequest& r : requests) {
        if (r.controls) renderer_->controls() = *r.controls;
        if (r.song) {
            const LivePlace at = r.seek ? LivePlace{r.seek->first, 0, r.seek->second} : LivePlace{};
            restart([&] { load(r.song, renderer_->controls(), at.order, at.row); });
        } else if (r.seek) {
            restart([&] { renderer_->seek(r.seek->first, r.seek->second); });
        }
        if (r.seek) seeks_taken_.fetch_add(1);
    }
}

template <class Change>
void LivePlayer::restart(Change change) {
    change();
    ring_.discard();
    const uint64_t at = ring_.write_position();
    discarded_at_.store(at);
    {
        // The new place is noted at once: the display (and the next key) goes from there
        // even while the ring is not played, paused.
        LiveMoment m;
        m.frame = at;
        m.place = place_of(*renderer_);
        std::lock_guard<std::mutex> lock(moments_mutex_);
        while (!moments_.empty() && moments_.back().frame >= at) moments_.pop_back();
        moments_.push_back(m);
    }
    finished_ = renderer_->finished();
    end_frame_.store(0);
    feed_.ending.store(false);
}

void LivePlayer::render_block() {
    LiveMoment m;
    m.frame = ring_.write_position();
    m.place = place_of(*renderer_);
    for (int ch = 0; ch < renderer_->channel_count(); ++ch)
        m.levels[size_t(ch)] = renderer_->level(ch);
    {
        std::lock_guard<std::mutex> lock(moments_mutex_);
        moments_.push_back(m);
    }
    size_t want = live_block_frames;
    if (frame_limit_ > 0) want = size_t(std::min<uint64_t>(want, frame_limit_ - rendered_));
    const size_t got = want > 0 ? renderer_->render(block_.data(), want) : 0;
    ring_.write(block_.data(), got);
    rendered_ += got;
    if (got < live_block_frames) {
        finished_ = true;
        const uint64_t end = ring_.write_position();
        m.frame = end;
        m.ended = true;
        {
            std::lock_guard<std::mutex> lock(moments_mutex_);
            moments_.push_back(m);
        }
        end_frame_.store(end);
        feed_.ending.store(true);
    }
}

}  // namespace s3m2qrn
