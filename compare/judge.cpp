#include "compare/judge.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace s3m2qrn {

namespace {

// A pitch is measured where it moves less than this from one window to the next,
constexpr double steady_cents = 50;
// and where the level holds within this many dB over the window: across a note's start, a
// volume jump or a tremolo's swing, every partial's peak smears, and the two renders' smear
// apart by tens of cents, one way or the other, as their steps fall a few frames apart.
constexpr float steady_level_db = 3;
// Notes: a note of one render is heard in the other where a peak of it lies within this many
// cents in one of the three windows around, at most this far below that window's strongest.
// A pitch less than a semitone off is the pitch's difference, not a note of its own.
constexpr double note_match_cents = 100;
constexpr double note_heard_db = 30;
// Levels below this (in dB of full scale) are nobody's music.
constexpr float audible_db = -90;
// A note start is matched with the other render's nearest one within this.
constexpr double onset_search_seconds = 0.08;
// Level differences around a late or early note are that note's, not differences of their own.
constexpr double timing_shadow_seconds = 0.06;
// Note starts off alike one after the other are one stretch when this close.
constexpr double note_run_seconds = 2.0;

// The hops judged of one channel.
size_t judged_hops(const ChannelMeasure& tracker, const ChannelMeasure& module,
                   const JudgeSettings& settings) {
    return std::min(std::max(tracker.level_db.size(), module.level_db.size()),
                    settings.compared_hops);
}

double level_at(const ChannelMeasure& m, long h, double shift) {
    return h >= 0 && size_t(h) < m.level_db.size() ? double(m.level_db[size_t(h)]) - shift
                                                   : double(silent_db);
}

double balance_at(const ChannelMeasure& m, long h) {
    return h >= 0 && size_t(h) < m.balance_db.size() ? double(m.balance_db[size_t(h)]) : 0.0;
}

// The module's level within the time tolerance of hop `h` nearest to the tracker's `a`, and
// its difference from it.
std::pair<double, double> nearest_level(const ChannelMeasure& module, long h, double a,
                                        double gain_db, long tolerance) {
    double d = 1e9, b = silent_db;
    for (long s = -tolerance; s <= tolerance; ++s) {
        const double candidate = level_at(module, h + s, gain_db);
        if (std::abs(candidate - a) < std::abs(d)) {
            d = candidate - a;
            b = candidate;
        }
    }
    return {b, d};
}

// The level of the quieter side (left or right) of hop `h`, in dB.
double quieter_side_db(const ChannelMeasure& m, long h, double shift) {
    const double off_centre = std::abs(balance_at(m, h));
    return level_at(m, h, shift) - 10 * std::log10(1 + std::pow(10.0, off_centre / 10));
}

// Whether a balance is heard at hop `h`: where neither render sounds on its quieter side above
// what is not heard, both are heard on one side alone, alike however their balances differ. A
// note faded to a volume of 1 or 2 on a channel panned far out holds its quieter side within
// a step or two of the mixer's rounding, whose balance is any.
bool balance_heard(const ChannelMeasure& tracker, const ChannelMeasure& module, long h,
                   double gain_db, double floor) {
    return std::max(quieter_side_db(tracker, h, 0), quieter_side_db(module, h, gain_db)) >= floor;
}

// The pan mark of hop `h`, where both sound well above what is not heard.
Mark pan_mark(const ChannelMeasure& tracker, const ChannelMeasure& module, long h,
              const JudgeSettings& settings) {
    const double pan_db = settings.thresholds.pan_db;
    const long tolerance = settings.tolerance_hops();
    const double ba = balance_at(tracker, h);
    double best = 1e9;
    for (long s = -tolerance; s <= tolerance; ++s) {
        const double diff = balance_at(module, h + s) - ba;
        if (std::abs(diff) < std::abs(best)) best = diff;
    }
    if (std::abs(best) < pan_db) return {};
    const double bb = ba + best;
    const bool swapped = std::abs(ba) >= pan_db && ba * bb < 0 && std::abs(ba + bb) < pan_db;
    return {true, best, swapped};
}

// The strong partials of a window, those this far below its strongest at most, are the ones
// whose pitch is compared.
constexpr float strong_partial_db = 15;

// The module's strong peak nearest to `partial` when it lies within a semitone: their
// difference in cents.
std::optional<double> matched_partial(const Peak& partial, const std::vector<Peak>& module) {
    std::optional<double> best;
    for (const Peak& p : module) {
        if (p.db < module[0].db - strong_partial_db) continue;
        const double cents = cents_between(p.hz, partial.hz);
        if (std::abs(cents) <= 100 && (!best || std::abs(cents) < std::abs(*best))) best = cents;
    }
    return best;
}

// A partial's difference in cents and its weight (below).
struct PartialDifference {
    double cents = 0;
    double weight = 0;
    bool operator<(const PartialDifference& o) const { return cents < o.cents; }
};

// The median of `partials`, each weighing its weight: the value with at most half the weight
// above it and below.
double weighted_median(std::vector<PartialDifference> partials) {
    std::sort(partials.begin(), partials.end());
    double total = 0;
    for (const PartialDifference& p : partials) total += p.weight;
    double below = 0;
    for (const PartialDifference& p : partials) {
        below += p.weight;
        if (below * 2 >= total) return p.cents;
    }
    return partials.back().cents;
}

// The pitch of a window against the other's from the partials they both hold: their median,
// each partial weighing its height in Hz times its amplitude. A window finds a partial's place
// to within about the same part of a bin whatever its height, the closer the stronger it
// stands; where the sound swells or fades within the window (a volume slide, a tremolo, the
// next chord note's leakage), the peak of a low partial moves a hertz or two, which is 20 to 40
// cents at 80 Hz and a few at 800 Hz. A pitch the module changes moves every partial by the
// same cents: where the partials spread more around their median than half its distance from
// zero, they do not say one pitch apart, and the window shows no difference.
double partials_pitch(const std::vector<PartialDifference>& partials) {
    const double median = weighted_median(partials);
    std::vector<PartialDifference> spread;
    spread.reserve(partials.size());
    for (const PartialDifference& p : partials) {
        spread.push_back({std::abs(p.cents - median), p.weight});
    }
    return weighted_median(std::move(spread)) * 2 > std::abs(median) ? 0.0 : median;
}

// The module's pitch against the tracker's in one window, from the tracker's strong partials
// that the module holds within a semitone (above). Where the module holds none near the
// tracker's strongest, it plays another note: its strongest against the tracker's.
std::optional<double> pitch_difference(const std::vector<Peak>& tracker,
                                       const std::vector<Peak>& module) {
    if (tracker.empty() || module.empty()) return std::nullopt;
    if (!matched_partial(tracker[0], module)) return cents_between(module[0].hz, tracker[0].hz);
    std::vector<PartialDifference> partials;
    for (const Peak& p : tracker) {
        if (p.db < tracker[0].db - strong_partial_db) continue;
        if (const std::optional<double> cents = matched_partial(p, module)) {
            partials.push_back({*cents, double(p.hz) * std::pow(10.0, double(p.db) / 20)});
        }
    }
    return partials_pitch(partials);
}

// Only where the tracker's pitch holds over three windows: across a note change, or in an
// arpeggio, a window holds two notes and which of them is the stronger is chance.
bool steady(const Peaks& tracker, size_t w) {
    if (w == 0 || w + 1 >= tracker.size() || tracker[w].empty()) return false;
    for (size_t k = w - 1; k <= w + 1; ++k) {
        if (tracker[k].empty()) return false;
        if (std::abs(cents_between(tracker[k][0].hz, tracker[w][0].hz)) > steady_cents) {
            return false;
        }
    }
    return true;
}

// Whether the level of `m` holds within steady_level_db over pitch window `w`.
bool level_holds(const ChannelMeasure& m, size_t w, const MeasureGrid& grid) {
    const size_t centre = w * grid.pitch_hops;
    const size_t half = grid.pitch_frames / 2 / grid.hop;
    const size_t from = centre >= half ? centre - half : 0;
    const size_t to = std::min(m.level_db.size(), centre + half + 1);
    if (from >= to) return false;
    const auto [low, high] =
        std::minmax_element(m.level_db.begin() + long(from), m.level_db.begin() + long(to));
    return *high - *low <= steady_level_db;
}

// The smallest pitch difference of tracker window `w` against the module's windows around it.
std::optional<double> nearest_pitch(const Peaks& tracker, const Peaks& module, size_t w) {
    std::optional<double> best;
    for (long s = -1; s <= 1; ++s) {
        const long k = long(w) + s;
        if (k < 0 || size_t(k) >= module.size()) continue;
        const std::optional<double> cents = pitch_difference(tracker[w], module[size_t(k)]);
        if (cents && (!best || std::abs(*cents) < std::abs(*best))) best = cents;
    }
    return best;
}

// Marks the hops of pitch window `w` with `mark`.
void mark_window(Marks& marks, size_t w, size_t hops, const Mark& mark,
                 const JudgeSettings& settings) {
    const size_t per = settings.grid.pitch_hops;
    for (size_t h = w * per; h < std::min(hops, (w + 1) * per); ++h) marks[h] = mark;
}

// The windows w - 1 to w + 1 of `in` that exist, as [first, end).
std::pair<size_t, size_t> around(const Peaks& in, size_t w) {
    return {w == 0 ? size_t(0) : w - 1, std::min(w + 2, in.size())};
}

// Whether two peaks are one note: within a semitone, or within a bin of the window's
// transform, which is all a window tells apart. Below some 180 Hz a semitone is narrower than a
// bin, and a low partial's peak moves by several Hz with its phase against what lies within
// its lobe (its own mirror below 0 Hz, a partial beside it): a pitch a cent apart between the
// renders moves it one way in one and the other way in the other.
bool same_note(double a_hz, double b_hz, double bin_hz) {
    return std::abs(cents_between(a_hz, b_hz)) <= note_match_cents ||
           std::abs(a_hz - b_hz) <= bin_hz;
}

// Whether window `peaks` may hold, among the peaks it did not keep, a note `relative_db` (0 or
// less) to its strongest: where it kept all it may (a dense spectrum) and the weakest it kept
// lies within `alike_db` of that, a note just under it is a level's difference, not a note
// missing. Measured on pachi credits channel 9: a peak 5.0 dB under the tracker's strongest,
// and the module's window full down to 6.0 dB under its own, the peak 4.2 dB under it a window
// later.
bool may_hold_unkept(const std::vector<Peak>& peaks, double relative_db, double alike_db) {
    return peaks.size() >= peaks_kept && relative_db <= peaks.back().db - peaks[0].db + alike_db;
}

// Whether `note`, `relative_db` to the strongest of its window, is heard in `in` around w.
bool heard_around(const Peak& note, double relative_db, const Peaks& in, size_t w, double bin_hz,
                  double alike_db) {
    const auto [first, end] = around(in, w);
    for (size_t k = first; k < end; ++k) {
        if (!in[k].empty() && may_hold_unkept(in[k], relative_db, alike_db)) return true;
        for (const Peak& p : in[k]) {
            if (p.db >= in[k][0].db - note_heard_db && same_note(p.hz, note.hz, bin_hz))
                return true;
        }
    }
    return false;
}

// The interval of window w's first note of `of` that `in` does not hold around w.
std::optional<double> unmatched(const Peaks& of, const Peaks& in, size_t w, double note_db,
                                double bin_hz, double alike_db) {
    if (w >= of.size() || of[w].empty()) return std::nullopt;
    const auto [first, end] = around(in, w);
    bool other_sounds = false;
    float other_clearest = 0;  // how far the other's strongest stands above its spectrum
    for (size_t k = first; k < end; ++k) {
        if (in[k].empty()) continue;
        other_sounds = true;
        other_clearest = std::max(other_clearest, in[k][0].above_median_db);
    }
    if (!other_sounds) return std::nullopt;  // silence or noise there: the level's business
    // Where both windows are a noise's (their strongest stands out little above their
    // spectrum: a hi-hat, a cymbal), a bump of the noise is no note of a chord: both hold the
    // noise, and which bumps stand out is chance. Where the other is a clean tone, this one's
    // noise is itself what differs (a quiet sample reduced to a few steps buzzes).
    const float noise_like = tone_prominence_db + float(note_db);
    const bool noisy_alike = of[w][0].above_median_db < noise_like && other_clearest < noise_like;
    for (const Peak& note : of[w]) {
        if (note.db < of[w][0].db - note_db) continue;
        if (noisy_alike && note.above_median_db < tone_prominence_db) continue;
        // A bump on a stronger partial's slope: two partials the window does not tell apart,
        // whose lobe's shape follows their phases (measure.h), which the renders hold apart.
        if (note.resolved_db < resolved_peak_db) continue;
        if (!heard_around(note, note.db - of[w][0].db, in, w, bin_hz, alike_db)) {
            return cents_between(note.hz, of[w][0].hz);
        }
    }
    return std::nullopt;
}

// Hops of the windows next to a pitch difference are its edges, not notes of their own.
bool near_pitch(const Marks& pitch, size_t w, size_t hops, size_t per) {
    const size_t from = (w == 0 ? 0 : w - 1) * per;
    const size_t to = std::min(hops, (w + 2) * per);
    for (size_t h = from; h < to; ++h) {
        if (pitch[h].set) return true;
    }
    return false;
}

// The tracker's note start `a` against the module's nearest one within the search: the
// module's minus the tracker's, in seconds.
std::optional<double> nearest_start(double a, const std::vector<double>& module_onsets) {
    auto it = std::lower_bound(module_onsets.begin(), module_onsets.end(), a);
    std::optional<double> nearest;
    if (it != module_onsets.end()) nearest = *it - a;
    if (it != module_onsets.begin() && (!nearest || a - *(it - 1) < std::abs(*nearest))) {
        nearest = *(it - 1) - a;
    }
    if (!nearest || std::abs(*nearest) > onset_search_seconds) return std::nullopt;
    return nearest;
}

// Whether one of `rises` (sorted) lies within `within` seconds of `at`.
bool rises_near(const std::vector<double>& rises, double at, double within) {
    const auto it = std::lower_bound(rises.begin(), rises.end(), at - within);
    return it != rises.end() && *it <= at + within;
}

// Stretches of `marks` as differences of `kind` on `channel`, appended to `out`.
void add_stretches(DivergenceKind kind, int channel, const Marks& marks,
                   const JudgeSettings& settings, const DivergencePlaces& places,
                   std::vector<Divergence>& out) {
    // A pitch is held against the module's windows either side (nearest_pitch), so it is found
    // a window after it changes, past the leading edge already.
    size_t lead = settings.grid.level_lead_hops();
    if (kind == DivergenceKind::notes) lead = settings.grid.pitch_lead_hops();
    if (kind == DivergenceKind::pitch) lead = 0;
    for (const Stretch& s : stretches(marks, settings)) {
        // Named where the difference is heard: at the leading edge of the first window that
        // holds it (measure.h).
        Divergence d = places.at(kind, channel, std::min(s.from + lead, s.to), s.to);
        d.amount = s.amount;
        d.mirrored = kind == DivergenceKind::pan && s.mostly_mirrored;
        out.push_back(d);
    }
}

// The note-start runs of a channel as timing differences.
std::vector<Divergence> timing_divergences(int channel, const std::vector<NoteStarts>& runs,
                                           const JudgeSettings& settings,
                                           const DivergencePlaces& places) {
    std::vector<Divergence> timing;
    for (const NoteStarts& run : runs) {
        Divergence d = places.at(DivergenceKind::timing, channel, run.first_hop, run.first_hop);
        d.seconds = run.seconds;
        d.amount = run.ms;
        d.ticks = run.ms / places.tick_ms(run.first_hop);
        d.notes = run.notes;
        if (run.notes > 1) {
            d.rows = places.rows_between(
                size_t(run.start_seconds * settings.grid.rate / double(settings.grid.hop)),
                run.last_hop);
        }
        timing.push_back(d);
    }
    return timing;
}

}  // namespace

long JudgeSettings::tolerance_hops() const {
    return std::max<long>(
        1, std::lround(thresholds.time_tolerance_ms / 1000 * grid.rate / double(grid.hop)));
}

double cents_between(double module_hz, double tracker_hz) {
    return 1200 * std::log2(module_hz / tracker_hz);
}

LevelMarks mark_levels(const ChannelMeasure& tracker, const ChannelMeasure& module, double gain_db,
                       const JudgeSettings& settings) {
    const CompareThresholds& t = settings.thresholds;
    const size_t hops = judged_hops(tracker, module, settings);
    const double floor =
        std::max(std::max(double(tracker.peak_level_db), double(module.peak_level_db) - gain_db) -
                     t.range_db,
                 double(audible_db));
    LevelMarks marks{Marks(hops), Marks(hops), Marks(hops), Marks(hops)};
    for (size_t h = 0; h < hops; ++h) {
        const long at = long(h);
        const double a = level_at(tracker, at, 0);
        const auto [b, d] = nearest_level(module, at, a, gain_db, settings.tolerance_hops());
        if (std::max(a, b) < floor) continue;
        if (a >= floor && d <= -t.missing_db) {
            marks.missing[h] = {true, a};
        } else if (b >= floor && d >= t.missing_db) {
            marks.extra[h] = {true, b};
        } else if (std::abs(d) >= t.level_db) {
            marks.level[h] = {true, d};
        }
        if (a >= floor + 10 && b >= floor + 10 &&
            balance_heard(tracker, module, at, gain_db, floor))
            marks.pan[h] = pan_mark(tracker, module, at, settings);
    }
    return marks;
}

Marks mark_pitch(const ChannelMeasure& tracker, const ChannelMeasure& module,
                 const JudgeSettings& settings) {
    const size_t hops = judged_hops(tracker, module, settings);
    Marks pitch(hops);
    for (size_t w = 0; w < tracker.peaks.size(); ++w) {
        if (!steady(tracker.peaks, w) || !level_holds(tracker, w, settings.grid) ||
            !level_holds(module, w, settings.grid)) {
            continue;
        }
        const std::optional<double> best = nearest_pitch(tracker.peaks, module.peaks, w);
        if (!best || std::abs(*best) < settings.thresholds.pitch_cents) continue;
        mark_window(pitch, w, hops, {true, *best}, settings);
    }
    return pitch;
}

Marks mark_notes(const Peaks& of, const Peaks& in, const Marks& pitch,
                 const JudgeSettings& settings) {
    const size_t hops = pitch.size();
    Marks marks(hops);
    const size_t n = std::min(of.size(), in.size());
    std::vector<std::optional<double>> lone(n);
    const double bin_hz = settings.grid.bin_hz();
    for (size_t w = 0; w < n; ++w) {
        lone[w] =
            unmatched(of, in, w, settings.thresholds.note_db, bin_hz, settings.thresholds.level_db);
    }
    for (size_t w = 0; w < n; ++w) {
        if (!lone[w] || !((w > 0 && lone[w - 1]) || (w + 1 < n && lone[w + 1]))) continue;
        if (near_pitch(pitch, w, hops, settings.grid.pitch_hops)) continue;
        mark_window(marks, w, hops, {true, *lone[w]}, settings);
    }
    return marks;
}

std::vector<NoteStarts> note_start_differences(const std::vector<double>& tracker_onsets,
                                               const std::vector<double>& module_onsets,
                                               const JudgeSettings& settings,
                                               const std::function<bool(double, double)>& heard) {
    const MeasureGrid& grid = settings.grid;
    const double timing_ms = settings.thresholds.timing_ms;
    std::vector<NoteStarts> runs;
    for (double a : tracker_onsets) {
        const std::optional<double> nearest = nearest_start(a, module_onsets);
        if (!nearest) continue;
        if (a >= grid.seconds_of_hops(double(settings.compared_hops))) break;
        const double ms = *nearest * 1000;
        if (std::abs(ms) < timing_ms || (heard && !heard(a, ms))) continue;
        // Named at the leading edge of the window that found the start, as every difference.
        const size_t h = size_t((a + onset_lead_seconds) * grid.rate / double(grid.hop));
        if (!runs.empty() && std::abs(runs.back().ms - ms) < timing_ms / 2 &&
            a - (runs.back().start_seconds + runs.back().seconds) < note_run_seconds) {
            NoteStarts& run = runs.back();
            run.seconds = a - run.start_seconds + 0.001;
            run.last_hop = h;
            ++run.notes;
            continue;
        }
        runs.push_back({h, h, grid.seconds_of_hops(double(h)), 0.001, ms, 1});
    }
    return runs;
}

bool start_heard(const ChannelMeasure& tracker, const ChannelMeasure& module, double gain_db,
                 double a, double ms, const JudgeSettings& settings) {
    const double within = settings.thresholds.timing_ms / 1000;
    if (rises_near(module.rises, a, within) || rises_near(tracker.rises, a + ms / 1000, within)) {
        return false;
    }
    const MeasureGrid& grid = settings.grid;
    const double hop_seconds = grid.seconds_of_hops(1);
    const double first = std::min(a, a + ms / 1000), last = std::max(a, a + ms / 1000);
    // A level window reaches half its length either side of its hop.
    const long reach = long(grid.level_hops / 2);
    const long from = std::max(0L, long(first / hop_seconds) - reach);
    const long to = long(last / hop_seconds) + reach;
    const double agree_db = settings.thresholds.level_db / 2;
    for (long h = from; h <= to; ++h) {
        const double t = level_at(tracker, h, 0), m = level_at(module, h, gain_db);
        if (std::max(t, m) < double(audible_db)) continue;
        if (std::abs(m - t) >= agree_db) return true;
    }
    return false;
}

std::vector<Stretch> stretches(const Marks& marks, const JudgeSettings& settings) {
    const MeasureGrid& grid = settings.grid;
    const size_t gap = std::max<size_t>(
        1, size_t(settings.thresholds.time_tolerance_ms / 1000 * grid.rate / double(grid.hop)));
    const double shortest = settings.thresholds.shortest_ms / 1000;
    std::vector<Stretch> out;
    size_t h = 0;
    while (h < marks.size()) {
        if (!marks[h].set) {
            ++h;
            continue;
        }
        size_t last = h;
        Mark largest = marks[h];
        size_t mirrored = 0, counted = 0;
        for (size_t k = h; k < marks.size() && k <= last + gap; ++k) {
            if (!marks[k].set) continue;
            last = k;
            ++counted;
            if (marks[k].mirrored) ++mirrored;
            if (std::abs(marks[k].amount) > std::abs(largest.amount)) largest = marks[k];
        }
        if (grid.seconds_of_hops(double(last - h + 1)) >= shortest) {
            out.push_back({h, last, largest.amount, mirrored * 2 > counted});
        }
        h = last + 1;
    }
    return out;
}

bool shadowed_by_timing(const Divergence& level, const std::vector<Divergence>& timing) {
    for (const Divergence& late : timing) {
        const double reach = std::abs(late.amount) / 1000 + timing_shadow_seconds;
        if (level.start_seconds >= late.start_seconds - reach &&
            level.start_seconds + level.seconds <= late.start_seconds + late.seconds + reach) {
            return true;
        }
    }
    return false;
}

double overall_gain(const std::vector<ChannelMeasure>& tracker,
                    const std::vector<ChannelMeasure>& module) {
    std::vector<float> differences;
    for (size_t c = 0; c < tracker.size(); ++c) {
        const ChannelMeasure& a = tracker[c];
        const ChannelMeasure& b = module[c];
        const size_t n = std::min(a.level_db.size(), b.level_db.size());
        for (size_t h = 0; h < n; h += 4) {
            if (a.level_db[h] > std::max(a.peak_level_db - 30, audible_db) &&
                b.level_db[h] > std::max(b.peak_level_db - 30, audible_db)) {
                differences.push_back(b.level_db[h] - a.level_db[h]);
            }
        }
    }
    if (differences.empty()) return 0;
    std::nth_element(differences.begin(), differences.begin() + long(differences.size() / 2),
                     differences.end());
    return differences[differences.size() / 2];
}

std::vector<Divergence> judge_channel(int channel, const ChannelMeasure& tracker,
                                      const ChannelMeasure& module, double gain_db,
                                      const JudgeSettings& settings,
                                      const DivergencePlaces& places) {
    const LevelMarks levels = mark_levels(tracker, module, gain_db, settings);
    const Marks pitch = mark_pitch(tracker, module, settings);
    const Marks tracker_notes = mark_notes(tracker.peaks, module.peaks, pitch, settings);
    const Marks module_notes = mark_notes(module.peaks, tracker.peaks, pitch, settings);
    const auto heard = [&](double a, double ms) {
        return start_heard(tracker, module, gain_db, a, ms, settings);
    };
    const std::vector<Divergence> timing = timing_divergences(
        channel, note_start_differences(tracker.onsets, module.onsets, settings, heard), settings,
        places);

    std::vector<Divergence> level_stretches, found;
    add_stretches(DivergenceKind::missing, channel, levels.missing, settings, places,
                  level_stretches);
    add_stretches(DivergenceKind::extra, channel, levels.extra, settings, places, level_stretches);
    add_stretches(DivergenceKind::level, channel, levels.level, settings, places, level_stretches);
    for (const Divergence& d : level_stretches) {
        if (!shadowed_by_timing(d, timing)) found.push_back(d);
    }
    found.insert(found.end(), timing.begin(), timing.end());
    add_stretches(DivergenceKind::pitch, channel, pitch, settings, places, found);
    add_stretches(DivergenceKind::pan, channel, levels.pan, settings, places, found);
    add_stretches(DivergenceKind::notes, channel, tracker_notes, settings, places, found);
    const size_t tracker_only = found.size();
    add_stretches(DivergenceKind::notes, channel, module_notes, settings, places, found);
    for (size_t k = tracker_only; k < found.size(); ++k) found[k].only_module = true;
    return found;
}

}  // namespace s3m2qrn
