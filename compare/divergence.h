// What a comparison finds: the thresholds of what counts as audible, and one audible difference
// between the tracker's playing of a song and its module's, in tracker notation.
#pragma once

#include <string>

namespace s3m2qrn {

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

// What accounts for a difference: an item of the losses report of the same song, the
// renderer's own choice, or nothing the report says.
enum class ExplainedBy {
    nothing,
    report,
    renderer_choice,
};

struct Explanation {
    ExplainedBy by = ExplainedBy::nothing;
    std::string loss;   // the report's kind, as programs name it: "memory_shared"
    std::string place;  // where the report puts it: "pattern 0 row 2 channel 1", "instrument 3",
                        // "the song"
    std::string title;  // what is lost, as the report says it
    std::string hint;   // what to change in the song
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
    Explanation explanation;  // filled where the losses analysis is joined (explain.h)
};

// "level", "missing", ... as the report and the JSON-like keys name them.
const char* divergence_kind_name(DivergenceKind kind);

}  // namespace s3m2qrn
