#include "programs/qrnplay/live_display.h"

#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "qrn/cell_text.h"

namespace s3m2qrn {

namespace {

// The pattern view's measures: the row number (with the mark of the playing row) and, per
// channel, " | " and a cell as qrninfo --patterns shows it.
constexpr int row_label_width = 3;
constexpr int cell_width = 15;  // cell_text's
constexpr int column_width = 3 + cell_width;
constexpr int level_width = 9;
// Title, place, what plays and the channels shown, the channels' header; below the rows a blank
// line and two lines of keys (n and N are named on the verdict's line, where they apply).
constexpr int lines_besides_rows = 7;
constexpr int fewest_rows = 3;

std::string level_bar(float level) {
    const int n = std::clamp(int(std::lround(level * level_width)), 0, level_width);
    return std::string(size_t(n), '#') + std::string(size_t(level_width - n), ' ');
}

std::string state_text(const LiveView& v) {
    std::string state = v.moment.ended ? "ended" : v.paused ? "paused" : "playing";
    const RowLoop& rows = v.controls.loop_rows;
    if (rows.on())
        state += "  loop rows " + std::to_string(rows.first) + "-" + std::to_string(rows.last);
    else if (v.controls.loop_pattern)
        state += "  loop pattern";
    if (v.controls.loop_song) state += "  loop song";
    return state;
}

// How many channels fit side by side: a line may take the screen's width less one.
int channels_across(const LiveView& v) {
    const int across = (v.screen.columns - 1 - row_label_width) / column_width;
    return std::clamp(across, 1, std::max<int>(v.module->channel_count, 1));
}

// The row `row` of the pattern `pattern`, null when the pattern has no such row.
const QrnRow* row_at(const QrnModule& m, int pattern, int row) {
    if (pattern < 0 || size_t(pattern) >= m.patterns.size() || row < 0) return nullptr;
    const QrnPattern& p = m.patterns[size_t(pattern)];
    return size_t(row) < p.rows.size() ? &p.rows[size_t(row)] : nullptr;
}

const QrnEntry* cell_of(const QrnRow& row, int channel) {
    const QrnEntry* cell = nullptr;
    for (const QrnEntry& e : row.entries)
        if (e.channel == channel) cell = &e;
    return cell;
}

// A channel's header: the cursor, its number, muted or soloed, its level.
std::string channel_header(const LiveView& v, int ch) {
    const ChannelSwitches& switches = v.controls.channels;
    const char mark = switches.muted(ch) ? 'M' : switches.soloed(ch) ? 'S' : ' ';
    const float level = switches.audible(ch) ? v.moment.levels[size_t(ch)] : 0.0f;
    return format_text("%c%2d %c ", ch == v.cursor ? '>' : ' ', ch + 1, mark) + level_bar(level);
}

// A row of the pattern playing, empty above its first row and below its last.
std::string row_line(const LiveView& v, int row, int first, int across) {
    const QrnRow* cells = row_at(*v.module, v.moment.place.pattern, row);
    if (cells == nullptr) return "";
    std::string line = format_text("%c%02d", row == v.moment.place.row ? '>' : ' ', row);
    for (int ch = first; ch < first + across; ++ch) line += " | " + cell_text(cell_of(*cells, ch));
    return line;
}

}  // namespace

int first_channel_shown(const LiveView& v) {
    const int count = v.module->channel_count;
    const int across = channels_across(v);
    int first = std::clamp(v.first_channel, 0, std::max(count - across, 0));
    if (v.cursor < first) first = v.cursor;
    if (v.cursor >= first + across) first = v.cursor - across + 1;
    return std::max(first, 0);
}

std::vector<std::string> live_screen(const LiveView& v) {
    const QrnModule& m = *v.module;
    std::vector<std::string> lines;
    lines.push_back("qrnplay  " + v.name + "  \"" + printable_text(m.title.data(), m.title.size()) +
                    "\"");
    const LivePlace& p = v.moment.place;
    lines.push_back(format_text("order %zu/%zu  pattern %d  row %2d    ", p.order, m.orders.size(),
                                p.pattern, p.row) +
                    state_text(v));

    const int first = first_channel_shown(v);
    const int across = std::min(channels_across(v), std::max<int>(m.channel_count - first, 0));
    std::string third = v.side.empty() ? "" : "plays: " + v.side;
    if (across < m.channel_count) {
        third +=
            std::string(third.empty() ? "" : "    ") +
            format_text("channels %d-%d of %d", first + 1, first + across, int(m.channel_count));
    }
    lines.push_back(third);
    std::string header = "row";
    for (int ch = first; ch < first + across; ++ch) header += " | " + channel_header(v, ch);
    lines.push_back(header);

    // The playing row in the middle, the rows before it above, the rows after it below.
    const int below = int(v.notes.size() + v.verdict.size()) + (v.message.empty() ? 0 : 1);
    const int rows = std::max(fewest_rows, v.screen.lines - lines_besides_rows - below);
    const int top = p.row - (rows - 1) / 2;
    for (int row = top; row < top + rows; ++row) lines.push_back(row_line(v, row, first, across));

    lines.emplace_back();
    for (const std::string& note : v.notes) lines.push_back(note);
    if (!v.message.empty()) lines.push_back(v.message);
    for (const std::string& line : v.verdict) lines.push_back(line);
    lines.push_back("space pause  left/right order  up/down row (paused)  l loop pattern  q quit");
    lines.push_back(
        "1-9,0 mute channel 1-10  tab/shift-tab cursor  m mute  s solo  b module/tracker");
    const size_t fit = size_t(std::max(v.screen.lines, 1));
    if (lines.size() > fit) lines.resize(fit);
    const size_t width = size_t(std::max(v.screen.columns - 1, 1));
    for (std::string& line : lines)
        if (line.size() > width) line.resize(width);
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
