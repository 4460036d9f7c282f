/*
 * Runs the renderer's side of live playback: requests that the main thread queues with ask are
 * taken between blocks, and blocks are rendered into the sample ring while it holds less than
 * `ahead_` frames. Before each block a moment is noted with its first frame, the song's place, the
 * side playing and the channels' levels; moment_at reads these under `moments_mutex_`. Song
 * changes, side switches and seeks all go through restart. It notes the new place at the ring's
 * write position, refills the ring ahead, and only then discards what the ring held before that
 * frame.
 */
#include "programs/qrnplay/live_player.h"

#include <algorithm>
#include <chrono>

namespace s3m2qrn {

void LivePlayer::load(std::shared_ptr<const LoadedSong> song, const PlayControls& controls,
                      size_t order, int row) {
    auto renderer = std::make_unique<Renderer>(song->module, RenderSettings{});
    renderer->controls() = controls;
    const size_t orders = song->module.orders.size();
    // Seeks only away from the start, clamped to the last order: order 9 of a 5-order module goes
    // to order 4.
    if (order != 0 || row != 0) renderer->seek(std::min(order, orders - 1), row);
    renderer_ = std::move(renderer);
    playing_ = song;
    // `song_` is read by song() on the main thread, so it is swapped under the lock, while
    // `playing_` stays this thread's own.
    std::lock_guard<std::mutex> lock(moments_mutex_);
    song_ = std::move(song);
}

void LivePlayer::lead_module_to(size_t order, int row) {
    renderer_->seek(order, 0);
    const auto longest = size_t(longest_lead_seconds * live_rate);
    for (size_t played = 0; played < longest; played += live_block_frames) {
        const LivePlace at = place_of(*renderer_);
        // Stops on reaching the row, on leaving the order (a pattern break before the row), or at
        // the song's end; the blocks rendered are thrown away.
        if (at.order != order || at.row >= row || renderer_->finished()) break;
        renderer_->render(block_.data(), live_block_frames);
    }
}

void LivePlayer::play_side(bool tracker, size_t order, int row) {
    // A tracker stream that cannot be opened falls back to the module, led to the same row.
    if (tracker && playing_->tracker &&
        tracker_.start(playing_->tracker, order, row, renderer_->controls(), live_rate))
        return;
    tracker_.stop();
    lead_module_to(order, row);
}

LivePlace LivePlayer::current_place() const {
    return tracker_.playing() ? tracker_.place(playing_->module) : place_of(*renderer_);
}

void LivePlayer::run() {
    while (!stopping_.load()) {
        take_requests();
        // Another block would take the ring past `ahead_`, or nothing is left to render.
        if (finished_ || ring_.queued_frames() + live_block_frames > ahead_) {
            wait_for_room();
            continue;
        }
        render_block();
    }
}

// The thread wakes a few times per buffer, not once per block: most of its time playing is
// spent asleep.
void LivePlayer::wait_for_room() {
    const size_t queued = ring_.queued_frames();
    const size_t low = ahead_ - ahead_ / 4;
    // With `ahead_` 4096, `low` is 3072; 4000 queued waits for 928 frames to play, clamped to 2–50
    // ms. Once finished, it waits at most 50 ms.
    const size_t frames = finished_ ? live_rate : queued > low ? queued - low : 0;
    const auto wait = std::clamp(std::chrono::microseconds(uint64_t(frames) * 1000000 / live_rate),
                                 std::chrono::microseconds(2000), std::chrono::microseconds(50000));
    std::unique_lock<std::mutex> lock(requests_mutex_);
    wake_.wait_for(lock, wait, [this] { return !requests_.empty() || stopping_.load(); });
}

void LivePlayer::take_requests() {
    std::vector<LivePlayerRequest> requests;
    {
        std::lock_guard<std::mutex> lock(requests_mutex_);
        // Swapped out so that ask blocks only for the swap, not for the work.
        requests.swap(requests_);
    }
    for (LivePlayerRequest& r : requests) {
        // Controls come first: load below copies them from the renderer.
        if (r.controls) {
            renderer_->controls() = *r.controls;
            tracker_.apply(*r.controls);
        }
        // Without a seek, the place is order 0, row 0.
        const LivePlace at = r.seek ? LivePlace{r.seek->first, 0, r.seek->second} : LivePlace{};
        if (r.song) {
            // Unless the request names a side, the side playing now is kept.
            const bool tracker = r.tracker.value_or(tracker_.playing());
            restart([&] {
                load(r.song, renderer_->controls(), at.order, at.row);
                if (tracker) play_side(true, at.order, at.row);
            });
        } else if (r.tracker) {
            restart([&] { play_side(*r.tracker, at.order, at.row); });
        } else if (r.seek) {
            restart([&] {
                if (tracker_.playing())
                    tracker_.seek(at.order, at.row);
                else
                    renderer_->seek(at.order, at.row);
            });
        }
        // Counted only once carried out, so the main thread knows moment_at now shows the place
        // sought.
        if (r.seek) seeks_taken_.fetch_add(1);
    }
}

template <class Change>
void LivePlayer::restart(Change change) {
    change();
    const uint64_t at = ring_.write_position();
    {
        // The new place is noted at once: the display (and the next key) goes from there
        // even while the ring is not played, paused.
        LiveMoment m;
        m.frame = at;
        m.place = current_place();
        m.tracker = tracker_.playing();
        std::lock_guard<std::mutex> lock(moments_mutex_);
        while (!moments_.empty() && moments_.back().frame >= at) moments_.pop_back();
        moments_.push_back(m);
    }
    finished_ = !tracker_.playing() && renderer_->finished();
    // The new audio has not ended, whatever the old did.
    end_frame_.store(0);
    feed_.ending.store(false);
    // What follows is written before what the ring holds is thrown away, so that the device
    // never finds it empty in between.
    for (size_t written = 0; !finished_ && written + live_block_frames <= ahead_ &&
                             ring_.free_frames() >= live_block_frames;
         written += live_block_frames)
        render_block();
    ring_.discard_before(at);
    discarded_at_.store(at);
}

void LivePlayer::render_block() {
    LiveMoment m;
    m.frame = ring_.write_position();
    m.place = current_place();
    m.tracker = tracker_.playing();
    const ChannelSwitches& switches = renderer_->controls().channels;
    for (int ch = 0; ch < renderer_->channel_count(); ++ch)
        m.levels[size_t(ch)] = !m.tracker             ? renderer_->level(ch)
                               : switches.audible(ch) ? tracker_.level(ch)
                                                      : 0.0f;
    {
        std::lock_guard<std::mutex> lock(moments_mutex_);
        moments_.push_back(m);
    }
    size_t want = live_block_frames;
    // A `frame_limit_` of 0 means no limit; once it is reached, `want` is 0 and the song ends
    // here.
    if (frame_limit_ > 0) want = size_t(std::min<uint64_t>(want, frame_limit_ - rendered_));
    size_t got = 0;
    if (want > 0)
        got = m.tracker ? tracker_.render(block_.data(), want)
                        : renderer_->render(block_.data(), want);
    ring_.write(block_.data(), got);
    rendered_ += got;
    // A short block is the end: a last moment marks the frame after the final sample, with `ended`
    // set.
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
