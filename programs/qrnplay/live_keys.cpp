#include "programs/qrnplay/live_keys.h"

#include <algorithm>

namespace s3m2qrn {

namespace {

int channel_count(const QrnModule& module) { return std::max<int>(module.channel_count, 1); }

void seek_to(KeyRequest& r, const QrnModule& module, size_t order, int row) {
    r.seek = KeyRequest::Seek{order, row};
    r.sought = place_in(module, order, row);
}

// Left and right: the order before or after, from its first row.
void step_order(KeyRequest& r, const QrnModule& module, int step) {
    size_t order = r.sought.order;
    if (step < 0 && order > 0) --order;
    if (step > 0 && order + 1 < module.orders.size()) ++order;
    seek_to(r, module, order, 0);
}

// Up and down: a row back or forward within the pattern.
void step_row(KeyRequest& r, const QrnModule& module, int step) {
    const size_t pattern = size_t(r.sought.pattern);
    const int rows =
        pattern < module.patterns.size() ? int(module.patterns[pattern].rows.size()) : 64;
    seek_to(r, module, r.sought.order, std::clamp(r.sought.row + step, 0, std::max(rows - 1, 0)));
}

// n and N: the next or previous place that changes the sound, its pattern looped.
void step_place(KeyRequest& r, const QrnModule& module, const std::vector<SoundPlace>* places,
                int step) {
    if (places == nullptr || places->empty()) return;
    const int count = int(places->size());
    r.place = r.place < 0 ? (step > 0 ? 0 : count - 1) : (r.place + step + count) % count;
    const SoundPlace& p = (*places)[size_t(r.place)];
    seek_to(r, module, p.order, p.row);
    r.controls.loop_pattern = true;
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
        r.controls.loop_pattern = !r.controls.loop_pattern;
        r.controls_changed = true;
    }
}

}  // namespace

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
