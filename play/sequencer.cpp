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
        finished_ = true;
        return;
    }
    // A row played a second time means the song loops: it ends there, as players detect the
    // end of a song.
    if (row_ < 0 || row_ > 63 || visited_[order_][size_t(row_)]) {
        finished_ = true;
        return;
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

}  // namespace s3m2qrn
