#include "programs/qrnplay/live_tracker.h"

#include <algorithm>
#include <cmath>

#include "compare/places.h"
#include "compare/reference_song.h"
#include "play/renderer.h"

namespace s3m2qrn {

namespace {

// The first seconds of the song set the loudness: long enough to hold most of its instruments.
constexpr double loudness_seconds = 15;
constexpr size_t chunk_frames = 1024;

double mean_square(const float* frames, size_t count) {
    double sum = 0;
    for (size_t k = 0; k < count; ++k) sum += double(frames[k]) * double(frames[k]);
    return sum;
}

}  // namespace

float equal_loudness_gain(const QrnModule& module, TrackerPlayback& tracker, uint32_t rate) {
    const size_t limit = size_t(loudness_seconds * rate);
    Renderer renderer(module, RenderSettings{rate, false});
    std::vector<int16_t> pcm(2 * chunk_frames);
    std::vector<float> floats(2 * chunk_frames);
    double module_sum = 0, tracker_sum = 0;
    size_t module_frames = 0, tracker_frames = 0;
    while (module_frames < limit) {
        const size_t got = renderer.render(pcm.data(), chunk_frames);
        for (size_t k = 0; k < 2 * got; ++k) floats[k] = float(pcm[k]) / 32768.0f;
        module_sum += mean_square(floats.data(), 2 * got);
        module_frames += got;
        if (got < chunk_frames) break;
    }
    while (tracker_frames < limit) {
        const size_t got = tracker.read(rate, floats.data(), chunk_frames);
        tracker_sum += mean_square(floats.data(), 2 * got);
        tracker_frames += got;
        if (got < chunk_frames) break;
    }
    // Both over the same stretch: the shorter of the two songs.
    const size_t frames = std::min(module_frames, tracker_frames);
    if (frames == 0 || module_sum <= 0 || tracker_sum <= 0) return 1;
    const double ratio =
        std::sqrt((module_sum / double(module_frames)) / (tracker_sum / double(tracker_frames)));
    return float(std::clamp(ratio, 0.01, 100.0));
}

std::shared_ptr<const TrackerSong> make_tracker_song(
    std::span<const uint8_t> s3m, const QrnModule& module, bool as_st3,
    const std::shared_ptr<const ReferencePlayer>& player, std::string& why) {
    auto song = std::make_shared<TrackerSong>();
    song->player = player;
    song->bytes = reference_song(s3m, as_st3).bytes;
    ReferenceSongInfo info;
    if (!player->inspect(song->bytes, info, why)) return nullptr;
    song->words = player->name() + ", " + info.tracker + "'s rules";
    song->module_order = module_order_of_position(s3m);
    song->position.assign(module.orders.size(), 0);
    for (size_t p = song->module_order.size(); p-- > 0;) {
        const int order = song->module_order[p];
        if (order >= 0 && size_t(order) < song->position.size())
            song->position[size_t(order)] = int(p);
    }
    const std::unique_ptr<TrackerPlayback> stream = player->open_playback(song->bytes, why);
    if (!stream) return nullptr;
    song->gain = equal_loudness_gain(module, *stream, default_render_rate);
    return song;
}

int TrackerSide::position_of(size_t order) const {
    return order < song_->position.size() ? song_->position[order] : 0;
}

bool TrackerSide::start(std::shared_ptr<const TrackerSong> song, size_t order, int row,
                        const PlayControls& controls, uint32_t rate) {
    std::string why;
    stream_ = song->player->open_playback(song->bytes, why);
    if (!stream_) return false;
    song_ = std::move(song);
    rate_ = rate;
    loop_pattern_ = false;
    loop_rows_ = {};
    apply(controls);
    // Silently from the pattern's start, up to the row asked for: its notes then sound.
    const int position = position_of(order);
    stream_->go_to(position, 0);
    loop_position_ = position;
    const size_t longest = size_t(longest_lead_seconds * rate);
    constexpr size_t step = 32;  // the row is found to within this many frames
    scratch_.resize(2 * std::max(step, chunk_frames));
    for (size_t played = 0; row > 0 && played < longest; played += step) {
        if (stream_->read(rate_, scratch_.data(), step) < step) break;
        const TrackerPosition at = stream_->position();
        if (at.order != position || at.row >= row) break;
    }
    return true;
}

void TrackerSide::apply(const PlayControls& controls) {
    if (!stream_) return;
    for (int c = 0; c < live_max_channels; ++c)
        stream_->set_channel_volume(c, controls.channels.audible(c) ? 1.0 : 0.0);
    stream_->set_loop_song(controls.loop_song);
    if (controls.loop_pattern && !loop_pattern_) loop_position_ = stream_->position().order;
    loop_pattern_ = controls.loop_pattern;
    if (controls.loop_rows != loop_rows_) rows_entered_ = false;
    loop_rows_ = controls.loop_rows;
}

void TrackerSide::seek(size_t order, int row) {
    if (!stream_) return;
    loop_position_ = position_of(order);
    stream_->go_to(loop_position_, row);
    rows_entered_ = false;
}

bool TrackerSide::keep_to_loop_rows(bool ended) {
    if (!loop_rows_.on()) return false;
    const TrackerPosition at = stream_->position();
    const int position = position_of(loop_rows_.order);
    if (!ended && at.order == position && at.row >= loop_rows_.first && at.row <= loop_rows_.last) {
        rows_entered_ = true;
        return false;
    }
    if (!rows_entered_) return false;  // the rows leading to the loop
    // A seek, which plays the first row as the song reaches it (the notes sounding there), as
    // the renderer does when playback came in below the first row. Checked after each block,
    // so that up to a block of the row after may sound.
    stream_->go_to(position, loop_rows_.first);
    return true;
}

size_t TrackerSide::render(int16_t* out, size_t frames) {
    if (!stream_) return 0;
    scratch_.resize(std::max(scratch_.size(), 2 * frames));
    size_t got = stream_->read(rate_, scratch_.data(), frames);
    // Looped rows that reach the song's end go on from their first row in the same block.
    if (keep_to_loop_rows(got < frames) && got < frames)
        got += stream_->read(rate_, scratch_.data() + 2 * got, frames - got);
    const float gain = song_->gain * 32768.0f;
    for (size_t k = 0; k < 2 * got; ++k)
        out[k] = int16_t(std::lrint(std::clamp(scratch_[k] * gain, -32768.0f, 32767.0f)));
    // The pattern loop: back to its first row once the song has left it.
    if (loop_pattern_ && got == frames && stream_->position().order != loop_position_)
        stream_->go_to(loop_position_, 0);
    return got;
}

LivePlace TrackerSide::place(const QrnModule& module) const {
    if (!stream_) return {};
    const TrackerPosition at = stream_->position();
    const std::vector<int>& orders = song_->module_order;
    int order = at.order >= 0 && size_t(at.order) < orders.size() ? orders[size_t(at.order)] : -1;
    // A separator is passed over at once: the order after it.
    for (size_t p = size_t(std::max(at.order, 0)); order < 0 && p < orders.size(); ++p)
        order = orders[p];
    return place_in(module, size_t(std::max(order, 0)), std::max(at.row, 0));
}

}  // namespace s3m2qrn
