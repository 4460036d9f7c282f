// The comparison behind `qrnplay --compare`: how an S3M song sounds in the tracker (the
// reference player, libopenmpt, playing it by the rules of the tracker that saved it, or of
// ScreamTracker 3) against how its Quarnel module sounds through the project's renderer,
// channel by channel, by what the ear hears: level, pitch, note starts and pan over short
// windows, never sample by sample.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "compare/divergence.h"
#include "compare/reference_player.h"
#include "convert/run.h"

namespace s3m2qrn {

struct CompareOptions {
    int max_instruments = 48;    // as s3m2qrn's -maxinstr
    bool as_st3 = false;         // play a copy marked as saved by ScreamTracker 3.20
    double tracker_seconds = 0;  // how long the song plays in the tracker (up to the limit)
    double module_seconds = 0;   // and as the module
    double seconds = 0;          // compare at most this long; 0: the whole song, up to 10 minutes
    uint32_t rate = 44100;
    std::string renders_dir;  // -o DIR: the two whole mixes and each diverging channel's
    CompareThresholds thresholds;
    // Threads that render and measure the channels, the calling one among them; 0: one a core,
    // up to most_compare_threads. With 1 everything runs on the calling thread.
    int threads = 0;
    // When given, called with the share of the rendering done (0 to 1), each time a thousandth
    // more is done, from one thread at a time (not always the calling one).
    std::function<void(double)> progress;
    // When given and set (from any thread), the comparison stops at its next block of any
    // render, takes no more renders and ends as `cancelled`.
    const std::atomic<bool>* cancel = nullptr;
};

// Each thread holds a channel's render in the making and its measures: more threads than this
// would cost more memory than the time they save.
constexpr int most_compare_threads = 4;

// How a comparison ended.
enum class CompareOutcome {
    same,          // nothing audible diverges
    diverges,      // something audible diverges
    unplayable,    // the song does not convert, or the reference player cannot read it
    unwritable,    // a render of -o DIR cannot be written
    no_reference,  // the reference player is not installed (or not on this system)
    cancelled,     // options.cancel was set before it ended
};

struct CompareResult {
    CompareOutcome outcome = CompareOutcome::same;
    std::string error;           // why it could not compare (the outcomes past `diverges`)
    std::string conversion;      // s3m2qrn's console text and hints when the song does not convert
    std::string library;         // "libopenmpt 0.6.9"
    std::string rules;           // whose rules libopenmpt played by: "Scream Tracker 3.20"
    uint16_t version_word = 0;   // the tracker-version word of the copy it played
    int channels = 0;            // channels compared
    double tracker_seconds = 0;  // how long the song plays in the tracker (up to the limit)
    double module_seconds = 0;   // and as the module
    double seconds = 0;          // length compared
    double gain_db = 0;          // the module's whole level minus the tracker's (not a difference)
    std::vector<Divergence> divergences;  // in time order, then by channel
    std::vector<std::string> renders;     // files written for -o DIR
};

// Converts `s3m` as s3m2qrn would (options.max_instruments) and compares the tracker's
// playing of the song with the module's; each difference comes with what explains it from the
// losses analysis of the song (explain.h).
// The result of a song that does not convert: `whose` names it in the error ("the song").
CompareResult not_converted(const RunResult& run, const std::string& whose);

CompareResult compare_song(std::span<const uint8_t> s3m, const CompareOptions& options);

// The same through the reference player `tracker` (the page's: libopenmpt's browser build).
CompareResult compare_song(std::span<const uint8_t> s3m, const CompareOptions& options,
                           const ReferencePlayer& tracker);

// Compares the tracker's playing of `s3m` with that of the Quarnel module `qrn` (any module:
// the calibration gives one converted from a changed song), through libopenmpt. The
// differences are not explained: explain_divergences does that with the song of choice.
CompareResult compare_song_with_module(std::span<const uint8_t> s3m, std::span<const uint8_t> qrn,
                                       const CompareOptions& options);

// The same through the reference player `tracker`.
CompareResult compare_song_with_module(std::span<const uint8_t> s3m, std::span<const uint8_t> qrn,
                                       const CompareOptions& options,
                                       const ReferencePlayer& tracker);

}  // namespace s3m2qrn
