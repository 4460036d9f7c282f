// The sequencer: the order list, its rows and their ticks, jumps and breaks, and where the
// song ends.
#include "play/renderer.h"

#include "core/play_rules.h"
#include "play/mixer.h"

namespace s3m2qrn {

void Renderer::process_tick() {
    for (int c = 0; c < channel_count_; ++c) play::begin_tick(channels_[c]);
    play::EffectContext context{samples_, flow_, tick_};
    if (tick_ == 0) {
        start_row();
        if (finished_) return;
    } else {
        for (int c = 0; c < channel_count_; ++c) {
            if (channels_[c].has_effect) play::later_tick_effect(channels_[c], context);
        }
    }
    position_ = {order_, module_.orders[order_], row_, tick_};
    for (int c = 0; c < channel_count_; ++c) {
        play::update_voice(channels_[c], settings_.rate, channel_gain_);
    }

    tick_frames_left_ = tick_frames(settings_.rate, flow_.tempo);

    if (++tick_ >= flow_.speed) {
        tick_ = 0;
        next_row();
    }
}

void Renderer::start_row() {
    // The song ends after its last order, or at a row played a second time (a song that
    // loops), as players detect the end of a song, unless the listener loops it.
    if (!walk_.enter_row(walk_modes())) {
        finished_ = true;
        return;
    }
    order_ = walk_.place().order;
    row_ = walk_.place().row;

    for (int c = 0; c < channel_count_; ++c) {
        play::Channel& ch = channels_[c];
        ch.has_effect = false;
        ch.effect = ch.parameter = 0;
        ch.delayed = nullptr;
    }
    const size_t pattern = module_.orders[order_];
    if (pattern >= module_.patterns.size()) return;
    const QrnPattern& p = module_.patterns[pattern];
    // Rows after a pattern break are not stored; a break or jump into them finds them empty.
    if (size_t(row_) >= p.rows.size()) return;
    play::EffectContext context{samples_, flow_, tick_};
    for (const QrnEntry& e : p.rows[size_t(row_)].entries) {
        if (e.channel >= channel_count_) continue;
        play::start_cell(channels_[e.channel], e, context);
    }
}

void Renderer::next_row() {
    // The row's jump or break; a looped pattern plays from its row 0 again where it would
    // leave the order.
    walk_.leave_row(flow_.row, walk_modes());
    flow_.row = {};
    order_ = walk_.place().order;
    row_ = walk_.place().row;
}

flow::WalkModes Renderer::walk_modes() const {
    return {.loop_song = controls_.loop_song, .loop_pattern = controls_.loop_pattern};
}

void Renderer::keep_to_loop_rows() {
    const RowLoop& loop = controls_.loop_rows;
    if (loop_start_ && loop_start_->loop != loop) loop_start_.reset();
    if (entered_ != loop) entered_ = {};
    if (!loop.on()) return;
    if (!finished_ && loop.holds(position_.order, position_.row)) {
        entered_ = loop;
        if (!loop_start_ && position_.row == loop.first && position_.tick == 0) {
            loop_start_ = LoopStart{
                loop,      channels_,         order_,         row_,    tick_, flow_, walk_,
                position_, tick_frames_left_, played_frames_, limiter_};
        }
        return;
    }
    if (entered_ != loop) return;  // the rows leading to the loop
    if (!loop_start_) {
        // Playback came in below the first row, whose state is not known: the first row as a
        // jump there plays it, and its state from then on.
        seek(loop.order, loop.first);
        return;
    }
    const LoopStart& start = *loop_start_;
    channels_ = start.channels;
    order_ = start.order;
    row_ = start.row;
    tick_ = start.tick;
    flow_ = start.flow;
    walk_ = start.walk;
    position_ = start.position;
    tick_frames_left_ = start.tick_frames_left;
    played_frames_ = start.played_frames;
    limiter_ = start.limiter;
    finished_ = false;
}

void Renderer::seek(size_t order, int row) {
    loop_start_.reset();
    entered_ = {};
    played_frames_ = 0;
    for (int c = 0; c < channel_count_; ++c) {
        channels_[c] = play::Channel{};
        if (size_t(c) < module_.pans.size())
            channels_[c].pan = play::channel_pan_of(module_.pans[c]);
    }
    // A speed of 0 or a tempo below 32 cannot be played; trackers fall back to their defaults.
    flow_ = play::SongFlow{};
    if (module_.initial_speed != 0) flow_.speed = module_.initial_speed;
    if (module_.initial_tempo >= 32) flow_.tempo = module_.initial_tempo;
    order_ = order;
    row_ = row >= 0 && row < flow::pattern_rows ? row : 0;
    walk_.seek({order_, row_});
    tick_ = 0;
    tick_frames_left_ = 0;
    finished_ = order_ >= module_.orders.size();
    position_ = {order_, finished_ ? 0 : module_.orders[order_], row_, 0};
}

}  // namespace s3m2qrn
