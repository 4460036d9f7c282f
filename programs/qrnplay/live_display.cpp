#include "programs/qrnplay/live_display.h"

#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "qrn/cell_text.h"

namespace s3m2qrn {

namespace {

std::string level_bar(float level) {
    const int width = 16;
    const int n = std::clamp(int(std::lround(level * width)), 0, width);
    return std::string(size_t(n), '#') + std::string(size_t(width - n), ' ');
}

std::string state_text(const LiveView& v) {
    std::string state = v.moment.ended ? "ended" : v.paused ? "paused" : "playing";
    if (v.controls.loop_pattern) state += "  loop pattern";
    if (v.controls.loop_song) state += "  loop song";
    return state;
}

// The row at `place`, null when the pattern has no such row.
const QrnRow* row_at(const QrnModule& m, const LivePlace& p) {
    if (size_t(p.pattern) >= m.patterns.size()) return nullptr;
    const QrnPattern& pattern = m.patterns[size_t(p.pattern)];
    return size_t(p.row) < pattern.rows.size() ? &pattern.rows[size_t(p.row)] : nullptr;
}

const QrnEntry* cell_of(const QrnRow* row, int channel) {
    const QrnEntry* cell = nullptr;
    if (row != nullptr) {
        for (const QrnEntry& e : row->entries)
            if (e.channel == channel) cell = &e;
    }
    return cell;
}

std::string channel_line(const LiveView& v, const QrnRow* row, int ch) {
    const ChannelSwitches& switches = v.controls.channels;
    const char mark = switches.muted(ch) ? 'M' : switches.soloed(ch) ? 'S' : ' ';
    const float level = switches.audible(ch) ? v.moment.levels[size_t(ch)] : 0.0f;
    return format_text("%c%2d %c  ", ch == v.cursor ? '>' : ' ', ch + 1, mark) +
           cell_text(cell_of(row, ch)) + "  " + level_bar(level);
}

}  // namespace

std::vector<std::string> live_screen(const LiveView& v) {
    const QrnModule& m = *v.module;
    std::vector<std::string> lines;
    lines.push_back("qrnplay  " + v.name + "  \"" + printable_text(m.title.data(), m.title.size()) +
                    "\"");
    const LivePlace& p = v.moment.place;
    lines.push_back(format_text("order %zu/%zu  pattern %d  row %2d    ", p.order, m.orders.size(),
                                p.pattern, p.row) +
                    state_text(v));
    lines.emplace_back();
    const QrnRow* row = row_at(m, p);
    for (int ch = 0; ch < m.channel_count; ++ch) lines.push_back(channel_line(v, row, ch));
    lines.emplace_back();
    lines.push_back("space pause  left/right order  up/down row (paused)  l loop pattern  q quit");
    lines.push_back("1-9,0 mute channel 1-10  tab/shift-tab cursor  m mute it  s solo it");
    for (const std::string& note : v.notes) lines.push_back(note);
    return lines;
}

std::string order_line(const LivePlace& place, size_t order_count) {
    return format_text("order %zu/%zu: pattern %d\n", place.order, order_count, place.pattern);
}

std::vector<std::string> failed_save_notes(const std::string& error) {
    std::vector<std::string> notes = {
        "the save does not convert; still playing the last good one:"};
    for (size_t b = 0, e; b < error.size(); b = e + 1) {
        e = error.find('\n', b);
        if (e == std::string::npos) e = error.size();
        notes.push_back("  " + error.substr(b, e - b));
    }
    return notes;
}

}  // namespace s3m2qrn
