#include "programs/qrnplay/live_keys.h"

#include <algorithm>

namespace s3m2qrn {

namespace {

constexpr int beat_rows = 4;

int channel_count(const QrnModule& module) { return std::max<int>(module.channel_count, 1); }

int rows_in_order(const QrnModule& module, size_t order) {
    const size_t pattern = order < module.orders.size() ? size_t(module.orders[order]) : 0;
    return pattern < module.patterns.size() ? int(module.patterns[pattern].rows.size()) : 64;
}

void seek_to(KeyRequest& r, const QrnModule& module, size_t order, int row) {
    r.seek = KeyRequest::Seek{order, row};
    r.sought = place_in(module, order, row);
}

// A seek of the listener's own leaves the place whose rows loop: the loop ends (a pattern loop
// goes on, in the pattern sought).
void manual_seek(KeyRequest& r, const QrnModule& module, size_t order, int row) {
    seek_to(r, module, order, row);
    if (!r.controls.loop_rows.on()) return;
    r.controls.loop_rows = {};
    r.controls_changed = true;
}

// Left and right: the order before or after, from its first row.
void step_order(KeyRequest& r, const QrnModule& module, int step) {
    size_t order = r.sought.order;
    if (step < 0 && order > 0) --order;
    if (step > 0 && order + 1 < module.orders.size()) ++order;
    manual_seek(r, module, order, 0);
}

// Up and down: a row back or forward within the pattern.
void step_row(KeyRequest& r, const QrnModule& module, int step) {
    const int rows = rows_in_order(module, r.sought.order);
    manual_seek(r, module, r.sought.order,
                std::clamp(r.sought.row + step, 0, std::max(rows - 1, 0)));
}

// n and N: the next or previous place that changes the sound, its rows looped.
void step_place(KeyRequest& r, const QrnModule& module, const std::vector<SoundPlace>* places,
                int step) {
    if (places == nullptr || places->empty()) return;
    const int count = int(places->size());
    r.place = r.place < 0 ? (step > 0 ? 0 : count - 1) : (r.place + step + count) % count;
    const SoundPlace& p = (*places)[size_t(r.place)];
    seek_to(r, module, p.order, p.row);
    r.controls.loop_rows = rows_of_place(module, p);
    r.controls.loop_pattern = false;
    r.controls_changed = true;
}

// A typed character: quit, pause, mute, solo, loop, the side heard.
void take_character(KeyRequest& r, const QrnModule& module, char c) {
    const int channels = channel_count(module);
    if (c == 'q' || c == 'Q' || c == 3) r.quit = true;
    if (c == ' ') r.toggle_pause = !r.toggle_pause;
    int mute = -1;
    if (c >= '0' && c <= '9') mute = c == '0' ? 9 : c - '1';
    if (c == 'm' || c == 'M') mute = r.cursor;
    if (mute >= 0 && mute < channels) {
        r.controls.channels.toggle_mute(mute);
        r.controls_changed = true;
    }
    if (c == 's' || c == 'S') {
        r.controls.channels.toggle_solo(r.cursor);
        r.controls_changed = true;
    }
    if (c == 'b' || c == 'B') r.toggle_side = !r.toggle_side;
    if (c == 'l' || c == 'L') {
        // Off when either loop is on: the place's rows end as the pattern's does.
        const bool looping = r.controls.loop_pattern || r.controls.loop_rows.on();
        r.controls.loop_pattern = !looping;
        r.controls.loop_rows = {};
        r.controls_changed = true;
    }
}

}  // namespace

RowLoop rows_of_place(const QrnModule& module, const SoundPlace& place) {
    const int pattern_rows = std::max(rows_in_order(module, place.order), 1);
    const int rows = std::min(pattern_rows, std::max(place.rows, beat_rows));
    const int row = std::clamp(place.row, 0, pattern_rows - 1);
    const int first = std::min(row, pattern_rows - rows);
    return {place.order, first, std::min(pattern_rows - 1, first + rows - 1)};
}

KeyRequest request_for_keys(const std::vector<Key>& keys, const KeyState& state) {
    const QrnModule& module = *state.module;
    const int channels = channel_count(module);
    KeyRequest r;
    r.sought = state.at;
    r.cursor = std::min(state.cursor, channels - 1);
    r.controls = state.controls;
    r.place = state.place;
    for (const Key& k : keys) {
        switch (k.kind) {
            case KeyKind::left:
            case KeyKind::right:
                step_order(r, module, k.kind == KeyKind::left ? -1 : 1);
                break;
            case KeyKind::up:
            case KeyKind::down:
                if (state.paused) step_row(r, module, k.kind == KeyKind::up ? -1 : 1);
                break;
            case KeyKind::tab:
                r.cursor = (r.cursor + 1) % channels;
                break;
            case KeyKind::backtab:
                r.cursor = (r.cursor + channels - 1) % channels;
                break;
            case KeyKind::character:
                if (k.character == 'n' || k.character == 'N')
                    step_place(r, module, state.places, k.character == 'n' ? 1 : -1);
                else
                    take_character(r, module, k.character);
                break;
        }
    }
    return r;
}

}  // namespace s3m2qrn
