// Where in the song a difference lies, as the tracker counts: the order, pattern and row the
// tracker's render stood at, and the renderer's choice that the module's cell there meets.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <tuple>
#include <vector>

#include "compare/judge.h"
#include "compare/reference_player.h"
#include "core/song.h"
#include "qrn/reader.h"

namespace s3m2qrn {

// The S3M's order list as stored (the tracker's order-list positions), up to the file's end.
std::vector<int> s3m_order_list(std::span<const uint8_t> s3m);

// The module's order at each S3M order-list position of the song `s3m` (as the tracker and
// libopenmpt count them), -1 for a separator: the module leaves the separators out and ends at
// the list's end marker.
std::vector<int> module_order_of_position(std::span<const uint8_t> s3m);

class SongPlaces : public DivergencePlaces {
public:
    // `positions` are the tracker's, one per hop of `grid`; `s3m` the song, whose order list
    // gives the patterns and maps the tracker's orders to the module's.
    SongPlaces(const MeasureGrid& grid, const QrnModule& module, std::span<const uint8_t> s3m,
               const std::vector<TrackerPosition>& positions);

    Divergence at(DivergenceKind kind, int channel, size_t from, size_t to) const override;
    int rows_between(size_t from, size_t to) const override;
    double tick_ms(size_t hop) const override;

private:
    const TrackerPosition& position_at(size_t hop) const;
    const QrnPattern* pattern_of(int order) const;
    void follow_samples();
    void label(Divergence& d) const;

    MeasureGrid grid_;
    const QrnModule& module_;
    const std::vector<TrackerPosition>& positions_;
    std::vector<int> s3m_orders_;     // the S3M's order list, as the tracker counts it
    OrderPositions order_positions_;  // the module's order of each
    // The cells, as (order, row, channel), where a tone portamento goes on with a sample other
    // than the instrument named: where the song played them, in the order it played them.
    std::set<std::tuple<int, int, int>> samples_kept_;
};

}  // namespace s3m2qrn
