#include "compare/measure.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>

namespace s3m2qrn {

namespace {

// Tones between these are looked for: the lowest notes a song plays and the strong lower
// harmonics of the highest.
constexpr double lowest_pitch_hz = 40;
constexpr double highest_pitch_hz = 5000;
// Pitch is measured only where the channel sounds within this many dB of its loudest.
constexpr float pitch_range_db = 50;
// A note starts where the power of the next 3 ms is 9 dB above that of the 20 ms before,
// within 40 dB of the channel's loudest; one start is counted per 30 ms. A rise is half that
// jump in dB, counted alike.
constexpr size_t onset_ahead_blocks = 3;
constexpr double onset_lead_error =
    double(onset_ahead_blocks) * onset_block_seconds - onset_lead_seconds;
static_assert(onset_lead_error < 1e-9 && onset_lead_error > -1e-9,
              "a start's place is looked up after the power it rises in");
constexpr size_t onset_before_blocks = 20;
constexpr double onset_rise = 7.94;  // 9 dB
constexpr float onset_range_db = 40;
constexpr size_t onset_refractory_blocks = 30;

float to_db(double power) { return power > 1e-20 ? float(10 * std::log10(power)) : silent_db; }

size_t onset_block(const MeasureGrid& grid) {
    return std::max<size_t>(1, size_t(grid.rate * onset_block_seconds));
}

// The level and balance of hop `h` of `hops` from the powers of the hops around it.
void settle_hop(ChannelMeasure& m, const std::vector<double>& left,
                const std::vector<double>& right, size_t h, size_t hops, const MeasureGrid& grid) {
    double l = 0, r = 0;
    const size_t half = grid.level_hops / 2;
    const size_t from = h >= half ? h - half : 0;
    const size_t to = std::min(hops, h + grid.level_hops - half);
    for (size_t k = from; k < to; ++k) {
        l += left[k];
        r += right[k];
    }
    const double window_frames = double(grid.level_hops * grid.hop);
    m.level_db.push_back(to_db((l + r) / window_frames));
    m.balance_db.push_back(
        std::clamp(float(10 * std::log10((l + 1e-12) / (r + 1e-12))), -40.0f, 40.0f));
}

// Note starts and rises, from the power of 1 ms blocks and the channel's loudest level.
void find_starts(const std::vector<double>& power, const MeasureGrid& grid, ChannelMeasure& m) {
    const size_t block = onset_block(grid);
    const size_t blocks = power.size();
    const double floor = std::pow(10.0, (m.peak_level_db - onset_range_db) / 10);
    m.onsets.clear();
    m.rises.clear();
    size_t next_onset = 1, next_rise = 1;
    for (size_t k = 1; k + onset_ahead_blocks <= blocks; ++k) {
        double ahead = 0, before = 0;
        for (size_t j = 0; j < onset_ahead_blocks; ++j) ahead += power[k + j];
        ahead /= onset_ahead_blocks;
        const size_t from = k >= onset_before_blocks ? k - onset_before_blocks : 0;
        for (size_t j = from; j < k; ++j) before += power[j];
        before /= double(k - from);
        const double rise = ahead / std::max(before, floor / 100);
        if (k >= next_rise && ahead > floor && rise > std::sqrt(onset_rise)) {
            m.rises.push_back(double(k * block) / grid.rate);
            next_rise = k + onset_refractory_blocks + 1;
        }
        if (k >= next_onset && ahead > floor && rise > onset_rise) {
            m.onsets.push_back(double(k * block) / grid.rate);
            next_onset = k + onset_refractory_blocks + 1;
        }
    }
}

// Whether pitch window `w` lies too far below the channel's loudest to be measured.
bool too_soft(const ChannelMeasure& m, size_t w, float loudest, const MeasureGrid& grid) {
    return m.level_db[w * grid.pitch_hops] < loudest - pitch_range_db;
}

// Two doubles worked at once (SSE2 on x86, the like elsewhere), lane by lane exactly as two
// scalars would be.
using Pair = double __attribute__((vector_size(16)));

Pair load(const double* p) {
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void store(double* p, Pair v) { std::memcpy(p, &v, sizeof v); }

// Butterflies 0 to `upper` - 1 of one block: the low outputs of all, the high ones of the
// first `both` (the others are never read).
void butterflies(double* __restrict lr, double* __restrict li, double* __restrict hr,
                 double* __restrict hi, const double* tr, const double* ti, size_t both,
                 size_t upper) {
    size_t k = 0;
    for (; k + 2 <= both; k += 2) {
        const Pair r = load(hr + k), i = load(hi + k), wr = load(tr + k), wi = load(ti + k);
        const Pair vr = r * wr - i * wi, vi = r * wi + i * wr;
        const Pair ur = load(lr + k), ui = load(li + k);
        store(lr + k, ur + vr);
        store(li + k, ui + vi);
        store(hr + k, ur - vr);
        store(hi + k, ui - vi);
    }
    for (; k < both; ++k) {
        const double vr = hr[k] * tr[k] - hi[k] * ti[k];
        const double vi = hr[k] * ti[k] + hi[k] * tr[k];
        const double ur = lr[k], ui = li[k];
        lr[k] = ur + vr;
        li[k] = ui + vi;
        hr[k] = ur - vr;
        hi[k] = ui - vi;
    }
    for (; k + 2 <= upper; k += 2) {
        const Pair r = load(hr + k), i = load(hi + k), wr = load(tr + k), wi = load(ti + k);
        store(lr + k, load(lr + k) + (r * wr - i * wi));
        store(li + k, load(li + k) + (r * wi + i * wr));
    }
    for (; k < upper; ++k) {
        lr[k] += hr[k] * tr[k] - hi[k] * ti[k];
        li[k] += hr[k] * ti[k] + hi[k] * tr[k];
    }
}

}  // namespace

MeasureGrid::MeasureGrid(uint32_t frames_per_second)
    : rate(frames_per_second), hop(std::max<size_t>(1, frames_per_second / 200)) {
    // The largest power of two within 50 ms.
    pitch_frames = 256;
    while (pitch_frames * 2 <= size_t(frames_per_second) / 20) pitch_frames *= 2;
}

PitchSpectrum::PitchSpectrum(const MeasureGrid& grid)
    : grid_(grid), size_(2 * grid.pitch_frames) {  // zero-padded twice: finer bins to interpolate
    const size_t n = grid.pitch_frames;
    const double bin_hz = double(grid.rate) / double(size_);
    first_ = std::max<size_t>(2, size_t(lowest_pitch_hz / bin_hz));
    last_ = std::min(size_ / 2 - 2, size_t(highest_pitch_hz / bin_hz));
    half_hann_.resize(n);
    for (size_t k = 0; k < n; ++k) {
        const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(k) / double(n));
        half_hann_[k] = hann * 0.5;
    }
    // Where each input frame goes in the bit-reversed order the transform starts from.
    reversed_.resize(n);
    size_t bits = 0;
    while ((size_t(1) << bits) < size_) ++bits;
    for (size_t k = 0; k < n; ++k) {
        size_t r = 0;
        for (size_t b = 0; b < bits; ++b) r |= ((k >> b) & 1) << (bits - 1 - b);
        reversed_[k] = r;
    }
    // Each stage's factors, stepped from 1 by the stage's root as every block of the stage
    // steps them: the same values whichever block uses them.
    for (size_t len = 2; len <= size_; len <<= 1) {
        const double angle = -2 * std::numbers::pi / double(len);
        const std::complex<double> root(std::cos(angle), std::sin(angle));
        std::complex<double> w(1);
        for (size_t k = 0; k < len / 2; ++k) {
            twiddle_re_.push_back(w.real());
            twiddle_im_.push_back(w.imag());
            w *= root;
        }
    }
    re_.resize(size_);
    im_.resize(size_);
    a_.resize(last_ + 1);
    db_.resize(last_ + 1);
    range_.reserve(last_ - first_);
}

// A radix-2 transform in time, on real and imaginary parts held apart so that the compiler
// can work several butterflies at once; each butterfly computes what std::complex's product
// and sums do, in the same order, so the result is the same to the last bit. Half its input is
// the padding's zeros, which the bit-reversed order puts at the odd places: the first stage
// copies. Only the bins up to the highest one read are needed, which spares most of the last
// stages.
const std::vector<std::complex<double>>& PitchSpectrum::transform(std::span<const double> sums) {
    const size_t n = grid_.pitch_frames;
    double* re = re_.data();
    double* im = im_.data();
    for (size_t k = 0; k < n; ++k) {
        const size_t at = reversed_[k];
        re[at] = re[at + 1] = half_hann_[k] * sums[k];
        im[at] = im[at + 1] = 0.0;
    }
    const size_t wanted = last_ + 1;
    size_t stage_start = 1;  // past the first stage's factor
    for (size_t len = 4; len <= size_; len <<= 1) {
        const size_t half = len / 2;
        const size_t needed = std::min(len, wanted);  // outputs of each block a later stage reads
        const size_t upper = std::min(half, needed);
        const size_t both = needed > half ? needed - half : 0;
        const double* tr = twiddle_re_.data() + stage_start;
        const double* ti = twiddle_im_.data() + stage_start;
        for (size_t i = 0; i < size_; i += len) {
            butterflies(re + i, im + i, re + i + half, im + i + half, tr, ti, both, upper);
        }
        stage_start += half;
    }
    for (size_t k = 0; k <= last_; ++k) a_[k] = {re[k], im[k]};
    return a_;
}

// How far `peak` stands above the higher of the dips between it and the nearest bin above it
// on either side (a stronger peak's slope), or the looked-at range's edge (Peak::resolved_db).
float PitchSpectrum::resolved_depth(const Peak& peak, double bin_hz) const {
    const size_t at = std::clamp(size_t(std::lround(peak.hz / bin_hz)), first_, last_ - 1);
    // The lowest bin on each side before a bin above the peak; a side that reaches the range's
    // edge first holds no stronger peak and bounds nothing (a peak on the edge has no bins there).
    std::optional<float> dip;
    float left_dip = db_[at];
    size_t k = at;
    while (k-- > first_ && db_[k] <= peak.db) left_dip = std::min(left_dip, db_[k]);
    if (k + 1 > first_) dip = left_dip;
    float right_dip = db_[at];
    for (k = at + 1; k < last_ && db_[k] <= peak.db; ++k) right_dip = std::min(right_dip, db_[k]);
    if (k < last_) dip = std::max(dip.value_or(right_dip), right_dip);
    return dip ? peak.db - *dip : Peak{}.resolved_db;
}

std::vector<Peak> PitchSpectrum::peaks(std::span<const double> sums) {
    transform(sums);
    const double bin_hz = double(grid_.rate) / double(size_);
    for (size_t k = first_ - 1; k <= last_; ++k) db_[k] = to_db(std::norm(a_[k]));
    range_.assign(db_.begin() + long(first_), db_.begin() + long(last_));
    std::nth_element(range_.begin(), range_.begin() + long(range_.size() / 2), range_.end());
    const float median = range_[range_.size() / 2];

    found_.clear();
    for (size_t k = first_; k < last_; ++k) {
        if (!(db_[k] > db_[k - 1] && db_[k] >= db_[k + 1])) continue;
        // The top of the parabola through the three bins around the peak.
        const double l = db_[k - 1], c = db_[k], r = db_[k + 1];
        const double curve = l - 2 * c + r;
        const double shift = curve < 0 ? 0.5 * (l - r) / curve : 0;
        const float top = float(c - 0.25 * (l - r) * shift);
        found_.push_back({float((double(k) + shift) * bin_hz), top, top - median});
    }
    std::sort(found_.begin(), found_.end(),
              [](const Peak& x, const Peak& y) { return x.db > y.db; });
    if (found_.empty() || found_[0].db - median < tone_prominence_db) return {};
    for (size_t k = 0; k < std::min(peaks_kept, found_.size()); ++k) {
        found_[k].resolved_db = resolved_depth(found_[k], bin_hz);
    }
    // A fresh vector of the kept peaks alone: a long song holds many.
    return std::vector<Peak>(found_.begin(),
                             found_.begin() + long(std::min(peaks_kept, found_.size())));
}

ChannelMeasurer::ChannelMeasurer(const MeasureGrid& grid)
    : grid_(grid), block_(onset_block(grid)), window_(grid.pitch_frames), spectrum_(grid) {}

void ChannelMeasurer::add(std::span<const float> stereo) {
    add_powers(stereo);
    settle_levels(frames_ / grid_.hop, false);
    measure_ready_windows(false);
}

void ChannelMeasurer::add_powers(std::span<const float> stereo) {
    const size_t count = stereo.size() / 2;
    if (count == 0) return;
    const size_t end = frames_ + count;
    left_.resize((end + grid_.hop - 1) / grid_.hop);
    right_.resize(left_.size());
    power_.resize((end + block_ - 1) / block_);
    // Run by run of frames within one hop and one block, summed in frame order as a frame at a
    // time would.
    const float* in = stereo.data();
    for (size_t f = frames_; f < end;) {
        const size_t h = f / grid_.hop, b = f / block_;
        const size_t run = std::min({end - f, (h + 1) * grid_.hop - f, (b + 1) * block_ - f});
        double l_sum = left_[h], r_sum = right_[h], p_sum = power_[b];
        for (size_t k = 0; k < run; ++k, in += 2) {
            const double l = double(in[0]) * in[0], r = double(in[1]) * in[1];
            l_sum += l;
            r_sum += r;
            p_sum += (l + r) / double(block_);
        }
        left_[h] = l_sum;
        right_[h] = r_sum;
        power_[b] = p_sum;
        f += run;
    }
    const size_t from = std::max(frames_, sums_first_);
    for (size_t f = from; f < end; ++f) {
        const size_t k = f - frames_;
        sums_.push_back(double(stereo[2 * k]) + double(stereo[2 * k + 1]));
    }
    frames_ = end;
}

// Levels of the hops whose level windows are complete: with `final_count`, all `hops`.
void ChannelMeasurer::settle_levels(size_t hops, bool final_count) {
    const size_t ahead = grid_.level_hops - grid_.level_hops / 2;
    for (size_t h = m_.level_db.size(); final_count ? h < hops : h + ahead <= hops; ++h) {
        settle_hop(m_, left_, right_, h, final_count ? hops : h + ahead, grid_);
        loudest_so_far_ = std::max(loudest_so_far_, m_.level_db.back());
    }
}

// Windows whose frames have all come and whose level is settled. A window measured now is
// one whose level is within range of the loudest so far; the loudest of the whole can only be
// louder, so finish() leaves out those that turn out below it, as if never measured.
void ChannelMeasurer::measure_ready_windows(bool at_end) {
    const size_t windows = (left_.size() + grid_.pitch_hops - 1) / grid_.pitch_hops;
    for (;; ++next_window_) {
        const size_t h = next_window_ * grid_.pitch_hops;
        if (at_end ? next_window_ >= windows
                   : frames_ < h * grid_.hop + grid_.pitch_frames / 2 || m_.level_db.size() <= h) {
            break;
        }
        measure_window(next_window_);
        // What the next window reads starts here.
        const size_t next = (next_window_ + 1) * grid_.pitch_hops * grid_.hop;
        const size_t keep_from = next >= grid_.pitch_frames / 2 ? next - grid_.pitch_frames / 2 : 0;
        if (keep_from > sums_first_) {
            sums_.erase(sums_.begin(),
                        sums_.begin() + long(std::min(keep_from - sums_first_, sums_.size())));
            sums_first_ = keep_from;
        }
    }
}

void ChannelMeasurer::measure_window(size_t w) {
    m_.peaks.emplace_back();
    if (too_soft(m_, w, loudest_so_far_, grid_)) return;
    const std::span<const double> sums = window_sums(w);
    if (std::all_of(sums.begin(), sums.end(), [](double s) { return s == 0; })) return;
    m_.peaks.back() = spectrum_.peaks(sums);
}

// The frames of window `w`, zero before the render's start and past what has come: its
// value k is frame centre + k - n/2, held from sums_first_ on.
std::span<const double> ChannelMeasurer::window_sums(size_t w) {
    const size_t n = grid_.pitch_frames;
    const size_t centre = w * grid_.pitch_hops * grid_.hop;
    auto value_of_frame = [&](size_t frame) {  // the value k that reads `frame`, within [0, n]
        return std::min(n, frame + n / 2 > centre ? frame + n / 2 - centre : size_t(0));
    };
    const size_t from = value_of_frame(sums_first_);
    const size_t to = value_of_frame(sums_first_ + sums_.size());
    std::fill(window_.begin(), window_.end(), 0.0);
    if (from < to) {
        const auto first = sums_.begin() + long(centre + from - n / 2 - sums_first_);
        std::copy(first, first + long(to - from), window_.begin() + long(from));
    }
    return window_;
}

ChannelMeasure ChannelMeasurer::finish() {
    settle_levels(left_.size(), true);
    m_.peak_level_db = loudest_so_far_;
    measure_ready_windows(true);
    for (size_t w = 0; w < m_.peaks.size(); ++w) {
        if (too_soft(m_, w, m_.peak_level_db, grid_)) std::vector<Peak>().swap(m_.peaks[w]);
    }
    find_starts(power_, grid_, m_);
    return std::move(m_);
}

ChannelMeasure measure_channel(const std::vector<float>& stereo, const MeasureGrid& grid) {
    ChannelMeasure m;
    const size_t frames = stereo.size() / 2;
    const size_t hops = (frames + grid.hop - 1) / grid.hop;

    // Power of each hop, left and right, and of each 1 ms block.
    std::vector<double> left(hops), right(hops);
    const size_t block = onset_block(grid);
    std::vector<double> power((frames + block - 1) / block);
    for (size_t f = 0; f < frames; ++f) {
        const float l = stereo[2 * f], r = stereo[2 * f + 1];
        left[f / grid.hop] += double(l) * l;
        right[f / grid.hop] += double(r) * r;
        power[f / block] += (double(l) * l + double(r) * r) / double(block);
    }
    for (size_t h = 0; h < hops; ++h) {
        settle_hop(m, left, right, h, hops, grid);
        m.peak_level_db = std::max(m.peak_level_db, m.level_db[h]);
    }
    find_starts(power, grid, m);

    // Pitch windows, only where the channel sounds.
    PitchSpectrum spectrum(grid);
    const size_t n = grid.pitch_frames;
    std::vector<double> sums(n);
    m.peaks.resize((hops + grid.pitch_hops - 1) / grid.pitch_hops);
    for (size_t w = 0; w < m.peaks.size(); ++w) {
        if (too_soft(m, w, m.peak_level_db, grid)) continue;
        const size_t centre = w * grid.pitch_hops * grid.hop;
        for (size_t k = 0; k < n; ++k) {
            const size_t at = centre + k;
            const bool outside = at < n / 2 || at - n / 2 >= frames;
            sums[k] = outside
                          ? 0.0
                          : double(stereo[2 * (at - n / 2)]) + double(stereo[2 * (at - n / 2) + 1]);
        }
        m.peaks[w] = spectrum.peaks(sums);
    }
    return m;
}

}  // namespace s3m2qrn
