// What the ear hears of one channel's render, measured over short windows: its level, its
// left/right balance, its pitch and where its notes start. Two renders of the same notes
// measure alike whatever the phase of their waveforms, which a sample-by-sample comparison
// cannot give: a pitch a cent apart decorrelates two waveforms within a second.
#pragma once

#include <cstddef>
#include <cstdint>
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
};

// A note start is found where the power of the next 3 ms rises: its leading edge lies this far
// after the start found.
constexpr double onset_lead_seconds = 0.003;

// A spectral peak of a pitch window.
struct Peak {
    float hz = 0;
    float db = -200;
    // How far it stands above the window's spectrum (its median), in dB: a peak that stands
    // little above it is a bump of a noise (a hi-hat, a cymbal), not a tone.
    float above_median_db = 200;
};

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

// Measures a render given as interleaved stereo frames (full scale 1).
ChannelMeasure measure_channel(const std::vector<float>& stereo, const MeasureGrid& grid);

// Silence in dB: below any level a render holds.
constexpr float silent_db = -200;

}  // namespace s3m2qrn
