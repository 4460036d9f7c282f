// `qrnplay --compare`: how an S3M song sounds in the tracker (libopenmpt playing it by the rules
// of the tracker that saved it, or of ScreamTracker 3) against how its Quarnel module sounds
// through the project's renderer, channel by channel, by what the ear hears: level, pitch, note
// starts and pan over short windows, never sample by sample.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace s3m2qrn {

// Exit codes of a comparison, beside qrnplay's own (qrnplay.h).
namespace compare_exit {
constexpr int same = 0;        // nothing audible diverges
constexpr int unreadable = 2;  // the song cannot be read
constexpr int unplayable = 3;  // the song does not convert, or libopenmpt cannot read it
constexpr int unwritable = 4;  // a render of -o DIR cannot be written
constexpr int diverges = 5;    // something audible diverges
constexpr int no_openmpt = 6;  // libopenmpt is not installed (or not on this system)
}  // namespace compare_exit

// What counts as audible. The defaults are the calibrated ones of qrnplay(1).
struct CompareThresholds {
    double pitch_cents = 10;        // a pitch this far off or more: 3 cents never, 25 always
    double level_db = 2;            // a channel this much softer or louder
    double missing_db = 20;         // this much softer: the note is missing (or extra, louder)
    double pan_db = 3;              // a left/right balance this far off
    double timing_ms = 6;           // a note starting this early or late
    double time_tolerance_ms = 10;  // windows this far apart still count as the same moment
    double shortest_ms = 30;        // a level, pan or pitch difference must last this long
    double note_db = 10;            // notes: a peak this close to a window's strongest is a note
    double range_db = 45;           // what lies this far below a channel's loudest is not heard
};

enum class DivergenceKind {
    level,    // the module's channel is softer (amount < 0) or louder, in dB
    missing,  // the tracker plays something here that the module leaves silent (its level, dB
              // of full scale)
    extra,    // the module plays something here that the tracker leaves silent (its level, dB
              // of full scale, at the tracker's overall gain)
    pitch,    // the module plays higher (amount > 0) or lower, in cents
    timing,   // a note starts later (amount > 0) or earlier in the module, in ms
    pan,      // the module's left/right balance, in dB, minus the tracker's (> 0: to the left)
    notes,    // a note of an arpeggio or chord that one of them plays and the other does not:
              // its interval from the strongest note there, in cents (`only_module` says who)
};

// One audible difference, in tracker notation: the place where it begins and how long it
// lasts. Amounts are the module's measure minus the tracker's, the largest of the stretch.
struct Divergence {
    DivergenceKind kind = DivergenceKind::level;
    int order = -1;    // order-list position, from 0, where it begins (tracker's playing)
    int pattern = -1;  // the pattern that order plays
    int row = -1;      // from 0
    int channel = 0;   // from 0 (people see it from 1, as qrninfo shows channels)
    double start_seconds = 0;
    double tracker_seconds = 0;  // how long the song plays in the tracker (up to the limit)
    double module_seconds = 0;   // and as the module
    double seconds = 0;          // how long it lasts
    int rows = 1;                // rows it spans
    double amount = 0;           // dB, cents or ms by kind
    double ticks = 0;            // timing: the amount in ticks at the tempo of the place
    int notes = 1;               // timing: how many note starts of the stretch are off alike
    bool mirrored = false;       // pan: left and right swapped
    bool only_module = false;    // notes: the module plays the note, the tracker does not
    // The difference comes from the renderer's own choice where the module's meaning is open
    // (listed in qrnplay(1)); `choice` says which.
    bool renderer_choice = false;
    std::string choice;
};

struct CompareOptions {
    int max_instruments = 48;    // as s3m2qrn's -maxinstr
    bool as_st3 = false;         // play a copy marked as saved by ScreamTracker 3.20
    double tracker_seconds = 0;  // how long the song plays in the tracker (up to the limit)
    double module_seconds = 0;   // and as the module
    double seconds = 0;          // compare at most this long; 0: the whole song, up to 10 minutes
    uint32_t rate = 44100;
    std::string renders_dir;  // -o DIR: the two whole mixes and each diverging channel's
    CompareThresholds thresholds;
};

struct CompareResult {
    int exit_code = compare_exit::same;
    std::string error;           // why it could not compare (exit codes 2, 3, 4, 6)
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
// playing of the song with the module's.
CompareResult compare_song(std::span<const uint8_t> s3m, const CompareOptions& options);

// Compares the tracker's playing of `s3m` with that of the Quarnel module `qrn` (any module:
// the calibration gives one converted from a changed song).
CompareResult compare_song_with_module(std::span<const uint8_t> s3m, std::span<const uint8_t> qrn,
                                       const CompareOptions& options);

// The comparison for people: the rules, one line per divergence, and a summary.
std::string compare_report(const CompareResult& result, const std::string& song_name);

// "level", "missing", ... as the report and the JSON-like keys name them.
const char* divergence_kind_name(DivergenceKind kind);

}  // namespace s3m2qrn
