// The sequencer: the order list, its rows and their ticks, jumps and breaks, and where the
// song ends.
#include "play/renderer.h"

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

    // A tick lasts 2.5 / tempo seconds, rounded down to whole frames as trackers' mixers count
    // it; the fraction is not carried over, so a song plays as long as it does in a tracker.
    tick_frames_left_ = size_t(uint64_t(settings_.rate) * 5 / (uint64_t(flow_.tempo) * 2));

    if (++tick_ >= flow_.speed) {
        tick_ = 0;
        next_row();
    }
}

void Renderer::start_row() {
    if (order_ >= module_.orders.size()) {
        if (!controls_.loop_song || module_.orders.empty()) {
            finished_ = true;
            return;
        }
        order_ = 0;
        row_ = 0;
    }
    // A row played a second time means the song loops: it ends there, as players detect the
    // end of a song, unless the listener loops it.
    if (visited_[order_][size_t(row_)]) {
        if (!controls_.loop_song) {
            finished_ = true;
            return;
        }
        forget_played_rows();
    }
    visited_[order_][size_t(row_)] = true;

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
    // A looped pattern plays from its row 0 again where it would leave the order.
    if (controls_.loop_pattern && (flow_.jump || flow_.pattern_break || row_ == 63)) {
        flow_.jump = flow_.pattern_break = false;
        row_ = 0;
        visited_[order_] = {};
        return;
    }
    if (flow_.jump || flow_.pattern_break) {
        order_ = flow_.jump ? flow_.jump_order : order_ + 1;
        row_ = flow_.pattern_break ? flow_.break_row : 0;
        flow_.jump = flow_.pattern_break = false;
        return;
    }
    if (++row_ > 63) {
        row_ = 0;
        ++order_;
    }
}

void Renderer::seek(size_t order, int row) {
    for (int c = 0; c < channel_count_; ++c) {
        channels_[c] = play::Channel{};
        if (size_t(c) < module_.pans.size())
            channels_[c].pan = play::channel_pan_of(module_.pans[c]);
    }
    // A speed of 0 or a tempo below 32 cannot be played; trackers fall back to their defaults.
    flow_ = play::SongFlow{};
    if (module_.initial_speed != 0) flow_.speed = module_.initial_speed;
    if (module_.initial_tempo >= 32) flow_.tempo = module_.initial_tempo;
    forget_played_rows();
    order_ = order;
    row_ = row >= 0 && row < 64 ? row : 0;
    tick_ = 0;
    tick_frames_left_ = 0;
    finished_ = order_ >= module_.orders.size();
    position_ = {order_, finished_ ? 0 : module_.orders[order_], row_, 0};
}

void Renderer::forget_played_rows() { visited_.assign(module_.orders.size(), {}); }

}  // namespace s3m2qrn
