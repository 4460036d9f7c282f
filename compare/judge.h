// Judging one channel: the steps that turn the measures of the tracker's render and of the
// module's (compare/measure.h) into audible differences. Each step works on plain measures and
// marks, so that it can be tried on made-up measurements; `judge_channel` runs them in order.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "compare/divergence.h"
#include "compare/measure.h"

namespace s3m2qrn {

// What a step needs besides the measures: what counts as audible, the measuring grid and how
// many hops are compared (where one render has ended, the other's tail is the song's length,
// not a channel's).
struct JudgeSettings {
    CompareThresholds thresholds;
    MeasureGrid grid{44100};
    size_t compared_hops = 0;
    // Hops apart that still count as the same moment (the time tolerance), at least 1.
    long tolerance_hops() const;
};

// One hop's (or window's) verdict of one kind.
struct Mark {
    bool set = false;
    double amount = 0;
    bool mirrored = false;  // pan: left and right swapped
};
using Marks = std::vector<Mark>;

// The module's pitch against the tracker's in cents, from the windows' peaks.
double cents_between(double module_hz, double tracker_hz);

// Level, missing, extra and pan, hop by hop. `gain_db` is the module's overall level minus the
// tracker's (overall_gain below), which is no difference of any channel.
struct LevelMarks {
    Marks level, missing, extra, pan;
};
LevelMarks mark_levels(const ChannelMeasure& tracker, const ChannelMeasure& module, double gain_db,
                       const JudgeSettings& settings);

// Pitch, window by window where the tracker's pitch and both levels hold, from the partials
// both hold, spread over the window's hops.
Marks mark_pitch(const ChannelMeasure& tracker, const ChannelMeasure& module,
                 const JudgeSettings& settings);

// Notes of an arpeggio or chord that the peaks `of` hold and the peaks `in` do not, in two
// windows running, away from a pitch difference (`pitch`, from mark_pitch): their interval from
// the strongest note there, spread over the window's hops.
using Peaks = std::vector<std::vector<Peak>>;
Marks mark_notes(const Peaks& of, const Peaks& in, const Marks& pitch,
                 const JudgeSettings& settings);

// Note starts of the module off from the tracker's: each run of them off alike, one after
// another within 2 s.
struct NoteStarts {
    size_t first_hop = 0;  // the hop of the first start of the run
    size_t last_hop = 0;   // and of its last
    double start_seconds = 0;
    double seconds = 0.001;
    double ms = 0;  // the first start's difference, > 0: late in the module
    int notes = 1;
};
// `heard(a, ms)`, when given, says whether the tracker's start at `a` seconds found `ms` off in
// the module is heard so; the starts it refuses are left out.
std::vector<NoteStarts> note_start_differences(
    const std::vector<double>& tracker_onsets, const std::vector<double>& module_onsets,
    const JudgeSettings& settings, const std::function<bool(double, double)>& heard = {});

// Whether a note start found `ms` off (module minus tracker) from the tracker's at `a` seconds is
// heard: a note that starts apart leaves the two levels apart around its starts. Where they
// agree within half the level threshold, hop for hop (`gain_db` taken off the module's), from
// before the earlier start to after the later, both start together and the starts were found
// apart by chance: on a low tone (a bass) the power swings within each cycle, so a crest can
// pass for a start in one render and not in the other. Nor is it heard where the module's level
// rises at the tracker's start, or the tracker's at the module's (ChannelMeasure::rises): each
// starts where the other does, and a crest fell a hair short of a start's jump.
bool start_heard(const ChannelMeasure& tracker, const ChannelMeasure& module, double gain_db,
                 double a, double ms, const JudgeSettings& settings);

// Stretches of marked hops, gaps of up to the time tolerance bridged, that last long enough:
// the largest amount of each, and whether most of its marks say mirrored.
struct Stretch {
    size_t from = 0, to = 0;  // hops, both included
    double amount = 0;
    bool mostly_mirrored = false;
};
std::vector<Stretch> stretches(const Marks& marks, const JudgeSettings& settings);

// A level difference (or a missing or extra stretch) that lies around a note starting late or
// early is that note's timing, not a difference of its own.
bool shadowed_by_timing(const Divergence& level, const std::vector<Divergence>& timing);

// The median of the module's level minus the tracker's where both sound clearly, over all
// channels: the two mix at different overall gains, which is no difference of any channel.
double overall_gain(const std::vector<ChannelMeasure>& tracker,
                    const std::vector<ChannelMeasure>& module);

// Where a difference found between hops lies in the song, in the tracker's terms
// (compare/places.h gives the song's).
class DivergencePlaces {
public:
    virtual ~DivergencePlaces() = default;
    // A difference of `kind` on `channel` from hop `from` to `to`: its place, length and label.
    virtual Divergence at(DivergenceKind kind, int channel, size_t from, size_t to) const = 0;
    virtual int rows_between(size_t from, size_t to) const = 0;
    // Milliseconds of a tick at the tempo of hop `hop`.
    virtual double tick_ms(size_t hop) const = 0;
};

// All the steps for channel `channel`: its differences, levels first, then note starts, pitch,
// pan and notes.
std::vector<Divergence> judge_channel(int channel, const ChannelMeasure& tracker,
                                      const ChannelMeasure& module, double gain_db,
                                      const JudgeSettings& settings,
                                      const DivergencePlaces& places);

}  // namespace s3m2qrn
