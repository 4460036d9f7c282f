#include "compare/measure.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace s3m2qrn {

namespace {

// Tones between these are looked for: the lowest notes a song plays and the strong lower
// harmonics of the highest.
constexpr double lowest_pitch_hz = 40;
constexpr double highest_pitch_hz = 5000;
constexpr size_t peaks_kept = 8;
// A note starts where the power of the next 3 ms is 9 dB above that of the 20 ms before,
// within 40 dB of the channel's loudest; one start is counted per 30 ms. A rise is half that
// jump in dB, counted alike.
constexpr double onset_block_seconds = 0.001;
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

// In-place radix-2 FFT; the size is a power of two.
void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2 * std::numbers::pi / double(len);
        const std::complex<double> root(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= root;
            }
        }
    }
}

// The peaks of one window of the mono sum, centred on `centre`, or none when it holds no tone.
std::vector<Peak> window_peaks(const std::vector<float>& stereo, size_t centre,
                               const MeasureGrid& grid, const std::vector<double>& hann) {
    const size_t n = grid.pitch_frames;
    const size_t size = 2 * n;  // zero-padded twice: finer bins for the interpolation
    std::vector<std::complex<double>> a(size);
    const size_t frames = stereo.size() / 2;
    for (size_t k = 0; k < n; ++k) {
        const size_t at = centre + k;
        if (at < n / 2 || at - n / 2 >= frames) continue;
        const size_t f = at - n / 2;
        a[k] = hann[k] * 0.5 * (double(stereo[2 * f]) + double(stereo[2 * f + 1]));
    }
    fft(a);
    const double bin_hz = double(grid.rate) / double(size);
    const size_t first = std::max<size_t>(2, size_t(lowest_pitch_hz / bin_hz));
    const size_t last = std::min(size / 2 - 2, size_t(highest_pitch_hz / bin_hz));
    std::vector<float> db(size / 2);
    for (size_t k = 0; k < size / 2; ++k) db[k] = to_db(std::norm(a[k]));
    std::vector<float> range(db.begin() + long(first), db.begin() + long(last));
    std::nth_element(range.begin(), range.begin() + long(range.size() / 2), range.end());
    const float median = range[range.size() / 2];

    std::vector<Peak> peaks;
    for (size_t k = first; k < last; ++k) {
        if (!(db[k] > db[k - 1] && db[k] >= db[k + 1])) continue;
        // The top of the parabola through the three bins around the peak.
        const double l = db[k - 1], c = db[k], r = db[k + 1];
        const double curve = l - 2 * c + r;
        const double shift = curve < 0 ? 0.5 * (l - r) / curve : 0;
        const float top = float(c - 0.25 * (l - r) * shift);
        peaks.push_back({float((double(k) + shift) * bin_hz), top, top - median});
    }
    std::sort(peaks.begin(), peaks.end(), [](const Peak& x, const Peak& y) { return x.db > y.db; });
    if (peaks.empty() || peaks[0].db - median < tone_prominence_db) return {};
    if (peaks.size() > peaks_kept) peaks.resize(peaks_kept);
    return peaks;
}

}  // namespace

MeasureGrid::MeasureGrid(uint32_t frames_per_second)
    : rate(frames_per_second), hop(std::max<size_t>(1, frames_per_second / 200)) {
    // The largest power of two within 50 ms.
    pitch_frames = 256;
    while (pitch_frames * 2 <= size_t(frames_per_second) / 20) pitch_frames *= 2;
}

ChannelMeasure measure_channel(const std::vector<float>& stereo, const MeasureGrid& grid) {
    ChannelMeasure m;
    const size_t frames = stereo.size() / 2;
    const size_t hops = (frames + grid.hop - 1) / grid.hop;

    // Power of each hop, left and right.
    std::vector<double> left(hops), right(hops);
    for (size_t f = 0; f < frames; ++f) {
        left[f / grid.hop] += double(stereo[2 * f]) * stereo[2 * f];
        right[f / grid.hop] += double(stereo[2 * f + 1]) * stereo[2 * f + 1];
    }
    m.level_db.resize(hops);
    m.balance_db.resize(hops);
    const size_t half = grid.level_hops / 2;
    for (size_t h = 0; h < hops; ++h) {
        double l = 0, r = 0;
        const size_t from = h >= half ? h - half : 0;
        const size_t to = std::min(hops, h + grid.level_hops - half);
        for (size_t k = from; k < to; ++k) {
            l += left[k];
            r += right[k];
        }
        const double window_frames = double(grid.level_hops * grid.hop);
        m.level_db[h] = to_db((l + r) / window_frames);
        m.balance_db[h] =
            std::clamp(float(10 * std::log10((l + 1e-12) / (r + 1e-12))), -40.0f, 40.0f);
        m.peak_level_db = std::max(m.peak_level_db, m.level_db[h]);
    }

    // Note starts, from the power of 1 ms blocks.
    const size_t block = std::max<size_t>(1, size_t(grid.rate * onset_block_seconds));
    const size_t blocks = (frames + block - 1) / block;
    std::vector<double> power(blocks);
    for (size_t f = 0; f < frames; ++f) {
        power[f / block] += (double(stereo[2 * f]) * stereo[2 * f] +
                             double(stereo[2 * f + 1]) * stereo[2 * f + 1]) /
                            double(block);
    }
    const double floor = std::pow(10.0, (m.peak_level_db - onset_range_db) / 10);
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

    // Pitch windows, only where the channel sounds.
    std::vector<double> hann(grid.pitch_frames);
    for (size_t k = 0; k < hann.size(); ++k) {
        hann[k] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(k) / double(hann.size()));
    }
    const size_t windows = (hops + grid.pitch_hops - 1) / grid.pitch_hops;
    m.peaks.resize(windows);
    for (size_t w = 0; w < windows; ++w) {
        const size_t h = w * grid.pitch_hops;
        if (m.level_db[h] < m.peak_level_db - 50) continue;
        m.peaks[w] = window_peaks(stereo, h * grid.hop, grid, hann);
    }
    return m;
}

}  // namespace s3m2qrn
