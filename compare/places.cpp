/*
 * Places each difference between the tracker's render and the module on the song as the tracker
 * counts it. The constructor reads the S3M's stored order list and the map from its positions to
 * the module's orders, then follows the tracker's positions once to record every cell where a tone
 * portamento keeps the sample already playing. `at` turns a span of hops into a Divergence with
 * order, pattern, row, times and row count, and `label` marks it when a nearby cell meets an open
 * choice. The module and positions are held by reference and must outlive the object.
 */
#include "compare/places.h"

#include <algorithm>

#include "core/play_rules.h"
#include "play/choices.h"
#include "s3m/layout.h"
#include "s3m/reader.h"

namespace s3m2qrn {

namespace layout = s3m_layout;

// A file shorter than the header gives no orders. The little-endian count is cut at the file's
// end: a count of 5 with only 3 bytes after the list's start gives 3 orders.
std::vector<int> s3m_order_list(std::span<const uint8_t> s3m) {
    std::vector<int> orders;
    const size_t list = size_t(layout::header::orders);
    if (s3m.size() < size_t(layout::header::size)) return orders;
    const size_t at = size_t(layout::header::order_count);
    const size_t count = size_t(s3m[at] | s3m[at + 1] << 8);
    for (size_t k = 0; k < count && list + k < s3m.size(); ++k) orders.push_back(s3m[list + k]);
    return orders;
}

std::vector<int> module_order_of_position(std::span<const uint8_t> s3m) {
    const OrderPositions positions = s3m_order_positions(s3m);
    std::vector<int> map(size_t(positions.count));
    for (int p = 0; p < positions.count; ++p) map[size_t(p)] = positions.order_at(p);
    return map;
}

SongPlaces::SongPlaces(const MeasureGrid& grid, const QrnModule& module,
                       std::span<const uint8_t> s3m, const std::vector<TrackerPosition>& positions)
    : grid_(grid),
      module_(module),
      positions_(positions),
      s3m_orders_(s3m_order_list(s3m)),
      order_positions_(s3m_order_positions(s3m)) {
    // Runs last, once every member it reads (positions_, order_positions_, module_) is set.
    follow_samples();
}

// The module's pattern that the tracker's order `order` plays, or none.
const QrnPattern* SongPlaces::pattern_of(int order) const {
    const int index = order_positions_.order_at(order);
    // A position with no module order (order_at below 0) or one past the module's list gives no
    // pattern.
    if (index < 0 || size_t(index) >= module_.orders.size()) return nullptr;
    const size_t pattern = module_.orders[size_t(index)];
    return pattern < module_.patterns.size() ? &module_.patterns[pattern] : nullptr;
}

// Which sample a channel plays depends on every cell before: the rows are followed once, in
// the order the tracker played them.
void SongPlaces::follow_samples() {
    play::PlayingSamples samples;
    // Starting at -1 makes the first position always count as a new row.
    int order = -1, row = -1;
    for (const TrackerPosition& at : positions_) {
        // Several hops on one row step its cells once, but a row the song plays again later is
        // stepped again, so the sample state follows each play.
        if (at.order == order && at.row == row) continue;
        order = at.order;
        row = at.row;
        const QrnPattern* p = pattern_of(order);
        if (p == nullptr || row < 0 || size_t(row) >= p->rows.size()) continue;
        for (const QrnEntry& e : p->rows[size_t(row)].entries) {
            if (samples.step(e, module_) == play::OpenChoice::porta_keeps_sample) {
                samples_kept_.emplace(order, row, e.channel);
            }
        }
    }
}

const TrackerPosition& SongPlaces::position_at(size_t hop) const {
    // With no positions the default one stands in (order and row -1); any hop past the end takes
    // the last position.
    static const TrackerPosition none;
    if (positions_.empty()) return none;
    return positions_[std::min(hop, positions_.size() - 1)];
}

int SongPlaces::rows_between(size_t from, size_t to) const {
    // The row at `from` counts as one, and each change of row or order between neighbouring hops
    // adds one: rows 3,3,4,4,5 over hops 0 to 4 give 3.
    int rows = 1;
    for (size_t h = from + 1; h <= to && h < positions_.size(); ++h) {
        if (positions_[h].row != positions_[h - 1].row ||
            positions_[h].order != positions_[h - 1].order) {
            ++rows;
        }
    }
    return rows;
}

double SongPlaces::tick_ms(size_t hop) const {
    // A tempo below 1 is taken as 1.
    return tick_milliseconds(std::max(1, position_at(hop).tempo));
}

Divergence SongPlaces::at(DivergenceKind kind, int channel, size_t from, size_t to) const {
    Divergence d;
    d.kind = kind;
    d.channel = channel;
    d.order = position_at(from).order;
    d.row = position_at(from).row;
    if (d.order >= 0 && size_t(d.order) < s3m_orders_.size()) {
        d.pattern = s3m_orders_[size_t(d.order)];
    }
    // The span includes both ends: hops 10 to 12 last 3 hops.
    d.start_seconds = grid_.seconds_of_hops(double(from));
    d.seconds = grid_.seconds_of_hops(double(to - from + 1));
    d.rows = rows_between(from, to);
    label(d);
    return d;
}

// Reports the renderer's own choice when the cell where a divergence begins, or the one before
// it on its channel, holds an effect whose meaning is open.
void SongPlaces::label(Divergence& d) const {
    const QrnPattern* p = pattern_of(d.order);
    if (p == nullptr) return;
    // Turns the start back into a hop (seconds × rate ÷ hop) to find the speed playing there.
    const int speed = position_at(size_t(d.start_seconds * grid_.rate / double(grid_.hop))).speed;
    // Looks at the divergence's row and the one before it, and only at that row when it is row 0.
    for (int row = std::max(0, d.row - 1); row <= d.row; ++row) {
        if (size_t(row) >= p->rows.size()) continue;
        for (const QrnEntry& e : p->rows[size_t(row)].entries) {
            if (e.channel != d.channel) continue;
            play::OpenChoice choice = play::open_choice_of(e, module_, speed);
            // Only following the song tells whether the sample was kept, so this overrides what
            // the cell alone suggests.
            if (samples_kept_.contains({d.order, row, d.channel})) {
                choice = play::OpenChoice::porta_keeps_sample;
            }
            // The rows are checked in ascending order, so the divergence's own row overrides the
            // row before.
            if (choice != play::OpenChoice::none) {
                d.renderer_choice = true;
                d.choice = play::open_choice_words(choice);
                d.explanation.by = ExplainedBy::renderer_choice;
            }
        }
    }
}

}  // namespace s3m2qrn
