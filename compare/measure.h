// What the ear hears of one channel's render, measured over short windows: its level, its
// left/right balance, its pitch and where its notes start. Two renders of the same notes
// measure alike whatever the phase of their waveforms, which a sample-by-sample comparison
// cannot give: a pitch a cent apart decorrelates two waveforms within a second.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace s3m2qrn {

// The measuring grid, in frames: a hop of 5 ms; levels and balances over 8 hops (40 ms, two
// ticks at the default tempo, so a step a player spreads across a tick and one it makes at
// the tick's start measure alike); pitch over 2048 frames every 8 hops.
struct MeasureGrid {
    uint32_t rate = 44100;
    size_t hop = 0;           // frames of one hop
    size_t level_hops = 8;    // hops of one level window
    size_t pitch_hops = 8;    // hops between two pitch windows
    size_t pitch_frames = 0;  // frames of one pitch window
    explicit MeasureGrid(uint32_t frames_per_second);
    double seconds_of_hops(double hops) const { return hops * double(hop) / rate; }
    // How far a measure stamped at a hop reaches past it, in hops: to where its window's weight
    // falls to half (a level window's edge, a Hann window's quarter). A difference first found
    // at a hop came in through there, so it is heard there, not at the stamp: a level window is
    // centred on its hop, and finds a note missing from a row's start up to 20 ms before it, on
    // the row before.
    size_t level_lead_hops() const { return level_hops - level_hops / 2 - 1; }
    size_t pitch_lead_hops() const { return pitch_frames / 4 / hop; }
    // The spacing of a pitch window's transform bins (zero-padded to twice the window), in Hz.
    double bin_hz() const { return double(rate) / double(2 * pitch_frames); }
};

// A note start is found where the power of the next 3 ms rises: its leading edge lies this far
// after the start found.
constexpr double onset_lead_seconds = 0.003;
// Note starts are found on blocks of this many seconds: two renders' starts lie apart to
// within a block either way of what the renders hold.
constexpr double onset_block_seconds = 0.001;

// A spectral peak of a pitch window.
struct Peak {
    float hz = 0;
    float db = -200;
    // How far it stands above the window's spectrum (its median), in dB: a peak that stands
    // little above it is a bump of a noise (a hi-hat, a cymbal), not a tone.
    float above_median_db = 200;
    // How far it stands above the lowest point between it and the nearest stronger peak on
    // either side (the higher of those two dips), in dB; a peak with no stronger one on a
    // side dips to the spectrum's edge there. Two partials closer than the window resolves
    // (some 50 Hz for 2048 frames under a Hann window) sum to one lobe whose shape moves with
    // their phases: a bump on its slope is that lobe's, not a note of its own.
    float resolved_db = 200;
};

// A peak stands apart from a stronger one when it rises this far above the dip between them:
// two equal partials two and a half bins of the unpadded transform apart (54 Hz) dip some
// 4 dB between them, nearer ones less.
constexpr float resolved_peak_db = 3;

// A window keeps its strongest peaks, this many at most: a dense spectrum (a drum, a chord of
// rich tones) holds more peaks within a few dB of its strongest than are kept.
constexpr size_t peaks_kept = 8;

// A window holds a tone when its strongest peak stands this far above the spectrum's median.
constexpr float tone_prominence_db = 20;

struct ChannelMeasure {
    std::vector<float> level_db;    // per hop: the power of left plus right, in dB of full scale
    std::vector<float> balance_db;  // per hop: left over right, in dB (0 centre)
    // Per pitch window: the strongest peaks, strongest first; empty when the window holds no
    // clear tone (noise, silence, a drum).
    std::vector<std::vector<Peak>> peaks;
    std::vector<double> onsets;  // seconds where a note starts (the level jumps)
    // Seconds where the level rises by half as many dB as at a note start: a start the other
    // render finds here is heard here too. A buzzing low note's crests rise by about a start's
    // jump, so one render's crest passes for a start and the other's, a hair short, does not.
    std::vector<double> rises;
    float peak_level_db = -200;  // the loudest level window
};

// The spectrum of a pitch window: the window's frames (the sum of left and right) weighted and
// zero-padded to twice their length, transformed, up to the highest bin a measure reads. The
// transform's twiddle factors and weights are worked out once for the grid.
class PitchSpectrum {
public:
    explicit PitchSpectrum(const MeasureGrid& grid);
    // The peaks of the window whose frame k is `sums[k]` (left plus right), or none when it
    // holds no tone.
    std::vector<Peak> peaks(std::span<const double> sums);
    // The transform of `sums` (weighted and padded) at bins 0 to highest_bin().
    const std::vector<std::complex<double>>& transform(std::span<const double> sums);
    size_t highest_bin() const { return last_; }
    size_t size() const { return size_; }

private:
    float resolved_depth(const Peak& peak, double bin_hz) const;

    MeasureGrid grid_;
    size_t size_ = 0;                // the transform's length
    size_t first_ = 0, last_ = 0;    // the bins looked at for peaks: [first, last)
    std::vector<double> half_hann_;  // the window's weights, halved
    std::vector<size_t> reversed_;   // the bit-reversed order of the input
    // Each stage's factors, one stage after another.
    std::vector<double> twiddle_re_, twiddle_im_;
    std::vector<double> re_, im_;          // the transform being worked out
    std::vector<std::complex<double>> a_;  // its bins up to the highest one read
    std::vector<float> db_;
    std::vector<float> range_;
    std::vector<Peak> found_;
};

// Measures a render as it is made, block by block, holding only what a measure needs (the
// powers of its hops and a pitch window's frames), never the render: a long song is measured
// in little memory. The measures are those of measure_channel on the whole render, exactly,
// however the render is split.
class ChannelMeasurer {
public:
    explicit ChannelMeasurer(const MeasureGrid& grid);
    // The next `stereo.size() / 2` frames, interleaved left and right (full scale 1).
    void add(std::span<const float> stereo);
    // The measures of everything added; once, at the render's end.
    ChannelMeasure finish();

private:
    void add_powers(std::span<const float> stereo);
    void settle_levels(size_t hops, bool final_count);
    void measure_ready_windows(bool at_end);
    void measure_window(size_t w);
    std::span<const double> window_sums(size_t w);

    MeasureGrid grid_;
    size_t block_ = 1;
    size_t frames_ = 0;
    std::vector<double> left_, right_;  // per hop: the power of each side
    std::vector<double> power_;         // per 1 ms block: left plus right
    ChannelMeasure m_;                  // levels and balances of the hops settled so far
    float loudest_so_far_ = -200;       // the loudest of the levels settled so far
    size_t next_window_ = 0;
    // Left plus right of the frames from `sums_first_` on: what pitch windows still to come read.
    std::vector<double> sums_;
    size_t sums_first_ = 0;
    std::vector<double> window_;
    PitchSpectrum spectrum_;
};

// Measures a render given whole as interleaved stereo frames (full scale 1), window by window
// over the whole: the definition that ChannelMeasurer follows block by block.
ChannelMeasure measure_channel(const std::vector<float>& stereo, const MeasureGrid& grid);

// Silence in dB: below any level a render holds.
constexpr float silent_db = -200;

}  // namespace s3m2qrn
