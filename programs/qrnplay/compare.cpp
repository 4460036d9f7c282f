/*
 * Finds where the converted Quarnel module sounds different from libopenmpt's playback of the S3M,
 * channel by channel. compare_song converts the S3M and passes both to compare_song_with_module.
 * That function renders the full mixes and then each channel solo from both sides, measures every
 * render on the same MeasureGrid, and estimates the overall gain between the two mixes. A
 * Comparison built from the tracker mix's order and row positions then turns each channel's pair
 * of measures into Divergences of seven kinds, which are sorted by start time and channel.
 * compare_report turns the result into text, and the renders can also be saved as WAV files.
 */
#include "programs/qrnplay/compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "convert/run.h"
#include "play/renderer.h"
#include "play/wav.h"
#include "programs/qrnplay/measure.h"
#include "programs/qrnplay/openmpt.h"
#include "programs/qrnplay/reference_song.h"
#include "qrn/effects.h"
#include "qrn/reader.h"

namespace s3m2qrn {

namespace {

// The longest stretch compared; a larger or absent options.seconds is cut to this.
constexpr double longest_compared_seconds = 600;
// A pitch is measured where it moves less than this from one window to the next.
constexpr double steady_cents = 50;
// Notes: a note of one render is heard in the other where a peak of it lies within this many
// cents in one of the three windows around, at most this far below that window's strongest.
// A pitch less than a semitone off is the pitch's difference, not a note of its own.
constexpr double note_match_cents = 100;
// How far below a window's strongest peak a matching peak may be and still count as heard.
constexpr double note_heard_db = 30;
// Levels below this (in dB of full scale) are nobody's music.
constexpr float audible_db = -90;
// A note start is matched with the other render's nearest one within this.
constexpr double onset_search_seconds = 0.08;
// Level differences around a late or early note are that note's, not differences of their own.
constexpr double timing_shadow_seconds = 0.06;

// Interleaved stereo frames, so the frame count is half the vector's size.
struct Stereo {
    std::vector<float> frames;  // interleaved, full scale 1
};

// The module played with only `solo` sounding (all channels with -1), through the renderer's
// solo: the other channels play on unheard, their effects (speed, tempo, jumps) too.
Stereo render_module(const QrnModule& module, int solo, uint32_t rate, size_t frame_limit) {
    // Renders in blocks of 4096 frames until frame_limit is reached or the renderer returns fewer
    // frames than asked, which ends the song. Samples become floats by dividing by 32768.
    Renderer renderer(module, RenderSettings{rate, false});
    if (solo >= 0) renderer.controls().channels.toggle_solo(solo);
    Stereo out;
    std::vector<int16_t> block(2 * 4096);
    size_t done = 0;
    while (done < frame_limit) {
        const size_t want = std::min<size_t>(4096, frame_limit - done);
        const size_t got = renderer.render(block.data(), want);
        for (size_t k = 0; k < 2 * got; ++k) out.frames.push_back(float(block[k]) / 32768.0f);
        done += got;
        if (got < want) break;
    }
    return out;
}

bool write_render(const std::string& path, const std::vector<float>& frames, uint32_t rate) {
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    const auto header = wav_header(rate, 2, frames.size() / 2);
    bool ok = std::fwrite(header.data(), 1, header.size(), file.get()) == header.size();
    std::vector<uint8_t> bytes(frames.size() * 2);
    for (size_t k = 0; k < frames.size(); ++k) {
        // Scales back to 16 bits and clamps first, so a full-scale 1.0 becomes 32767 rather than
        // wrapping to a negative value.
        const long v = std::lrint(std::clamp(frames[k] * 32768.0f, -32768.0f, 32767.0f));
        bytes[2 * k] = uint8_t(uint16_t(v));
        bytes[2 * k + 1] = uint8_t(uint16_t(v) >> 8);
    }
    ok = ok && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    // fclose's result counts as well, so a failure while flushing buffered data also makes the
    // write fail.
    return std::fclose(file.release()) == 0 && ok;
}

// One hop's verdict of one kind.
struct Mark {
    // One hop's mark. amount is the signed measure of that hop (dB for level and pan, cents for
    // pitch and notes, the level heard for missing and extra), and mirrored is used only by pan.
    bool set = false;
    double amount = 0;
    bool mirrored = false;
};

// Positive means the module is higher: 880 Hz against 440 Hz gives +1200 cents.
double cents_between(double module_hz, double tracker_hz) {
    return 1200 * std::log2(module_hz / tracker_hz);
}

// The module's pitch against the tracker's in one window: the module's peak nearest to the
// tracker's strongest when it lies within a semitone and is among the strong ones, else the
// module's strongest.
std::optional<double> pitch_difference(const std::vector<Peak>& tracker,
                                       const std::vector<Peak>& module) {
    // Index 0 of each peak list is taken as that window's strongest peak.
    if (tracker.empty() || module.empty()) return std::nullopt;
    const double reference = tracker[0].hz;
    std::optional<double> best;
    for (const Peak& p : module) {
        // Module peaks more than 15 dB below the module's strongest are not considered.
        if (p.db < module[0].db - 15) continue;
        const double cents = cents_between(p.hz, reference);
        if (std::abs(cents) <= 100 && (!best || std::abs(cents) < std::abs(*best))) best = cents;
    }
    if (best) return best;
    // With no strong peak within a semitone, the module's strongest peak is used, so the result
    // can be any number of cents off.
    return cents_between(module[0].hz, reference);
}

// The S3M command that the module's effect stands for, where the module's meaning is open and
// the renderer chose how to play it; empty otherwise.
std::string open_choice(const QrnEntry& e, const QrnModule& module, int speed) {
    // Recognises only the effects whose outcome the renderer decides; every other effect and
    // parameter returns an empty string.
    if (!e.has_effect) return {};
    const uint8_t p = e.parameter;
    const uint8_t hi = p >> 4, lo = p & 0x0F;
    switch (e.effect) {
        case effect_code::set_panning:
            if (p > 0x80) return "a pan past 0x80 (surround) is left as it was";
            break;
        case effect_code::volume_slide:
        case effect_code::vibrato_volume_slide:
        case effect_code::tone_portamento_volume_slide:
            // Both digits set, and neither one F (the fine-slide forms): 0x23 is reported, 0xF3
            // and 0x2F are not.
            if (hi != 0 && lo != 0 && hi != 0xF && lo != 0xF) {
                return "a volume slide with both digits set slides down";
            }
            break;
        case effect_code::extended:
            // The note-delay tick is checked against the row's speed: at speed 6, SD0 and SD6 are
            // reported and SD5 is not.
            if (hi == 0xD && (lo == 0 || lo >= speed)) {
                return "a note delay of 0 or past the row's last tick never plays its note";
            }
            if (hi == 0xC && lo == 0) return "a note cut at tick 0 cuts nothing";
            break;
        case effect_code::sample_offset:
            if (e.has_note && e.has_instrument && e.instrument >= 1 &&
                size_t(e.instrument) <= module.instruments.size() &&
                uint32_t(p) * 256 >= module.instruments[e.instrument - 1].length) {
                return "a sample offset past the sample's end";
            }
            break;
        default:
            break;
    }
    return {};
}

// The S3M order-list positions (as libopenmpt counts them) of the module's orders, which leave
// the separators out and end at the list's end marker.
std::vector<int> module_order_of_position(std::span<const uint8_t> s3m) {
    // For each S3M order-list position, gives the module's order index, or -1 for a separator
    // (254), and stops at the end marker (255). The list 0, 254, 1, 255 maps to {0, -1, 1}.
    std::vector<int> map;
    if (s3m.size() < 96) return map;
    // The order count is the little-endian word at bytes 32 and 33, and the list starts at byte
    // 96. Reads stop at the end of the buffer as well.
    const size_t count = size_t(s3m[32] | s3m[33] << 8);
    int next = 0;
    for (size_t k = 0; k < count && 96 + k < s3m.size(); ++k) {
        const uint8_t entry = s3m[96 + k];
        if (entry == 255) break;
        map.push_back(entry == 254 ? -1 : next++);
    }
    return map;
}

// Holds what every channel's comparison shares: the thresholds, the grid, the module and the
// tracker's positions. It keeps references to options.thresholds, the module and the positions, so
// those must outlive it.
class Comparison {
public:
    Comparison(const CompareOptions& options, const QrnModule& module, std::span<const uint8_t> s3m,
               const std::vector<TrackerPosition>& positions, size_t compared_hops)
        : thresholds_(options.thresholds),
          grid_(options.rate),
          module_(module),
          positions_(positions),
          module_orders_(module_order_of_position(s3m)),
          compared_hops_(compared_hops) {
        // The raw order list, markers included, indexed by S3M order position; at() uses it to
        // give a divergence its pattern number.
        const size_t count = s3m.size() >= 96 ? size_t(s3m[32] | s3m[33] << 8) : 0;
        for (size_t k = 0; k < count && 96 + k < s3m.size(); ++k)
            s3m_orders_.push_back(s3m[96 + k]);
    }

    std::vector<Divergence> channel(int c, const ChannelMeasure& tracker,
                                    const ChannelMeasure& module, double gain_db) const;

private:
    const CompareThresholds& thresholds_;
    MeasureGrid grid_;
    const QrnModule& module_;
    const std::vector<TrackerPosition>& positions_;
    std::vector<int> module_orders_;
    std::vector<int> s3m_orders_;
    size_t compared_hops_;

    // A hop past the last known position takes the last one; with no positions at all, a default
    // position is returned.
    const TrackerPosition& position_at(size_t hop) const {
        static const TrackerPosition none;
        if (positions_.empty()) return none;
        return positions_[std::min(hop, positions_.size() - 1)];
    }
    // Counts the rows that hops from..to span, with every change of row or order adding one: hops
    // on rows 4, 4, 5, 6 give 3.
    int rows_between(size_t from, size_t to) const {
        int rows = 1;
        for (size_t h = from + 1; h <= to && h < positions_.size(); ++h) {
            if (positions_[h].row != positions_[h - 1].row ||
                positions_[h].order != positions_[h - 1].order) {
                ++rows;
            }
        }
        return rows;
    }
    // Places a stretch of hops: the tracker's order and row at its first hop, its start and length
    // in seconds, and the rows it spans. label then adds any renderer choice.
    Divergence at(DivergenceKind kind, int c, size_t from, size_t to) const {
        Divergence d;
        d.kind = kind;
        d.channel = c;
        d.order = position_at(from).order;
        d.row = position_at(from).row;
        if (d.order >= 0 && size_t(d.order) < s3m_orders_.size()) {
            d.pattern = s3m_orders_[size_t(d.order)];
        }
        d.start_seconds = grid_.seconds_of_hops(double(from));
        d.seconds = grid_.seconds_of_hops(double(to - from + 1));
        d.rows = rows_between(from, to);
        label(d);
        return d;
    }
    void label(Divergence& d) const;
    void runs(DivergenceKind kind, int c, const std::vector<Mark>& marks,
              std::vector<Divergence>& out) const;
};

// Reports the renderer's own choice when the cell where a divergence begins, or the one before
// it on its channel, holds an effect whose meaning is open.
void Comparison::label(Divergence& d) const {
    // Goes from the tracker's order, through module_orders_, to the module's order and its
    // pattern. The speed is the tracker's at the divergence's starting hop. Any index out of range
    // leaves the divergence unlabelled.
    if (d.order < 0 || size_t(d.order) >= module_orders_.size()) return;
    const int index = module_orders_[size_t(d.order)];
    if (index < 0 || size_t(index) >= module_.orders.size()) return;
    const size_t pattern = module_.orders[size_t(index)];
    if (pattern >= module_.patterns.size()) return;
    const QrnPattern& p = module_.patterns[pattern];
    const int speed = position_at(size_t(d.start_seconds * grid_.rate / double(grid_.hop))).speed;
    // Looks at the divergence's row and the one before it. When several cells hold an open choice,
    // the last one scanned is kept.
    for (int row = std::max(0, d.row - 1); row <= d.row; ++row) {
        if (size_t(row) >= p.rows.size()) continue;
        for (const QrnEntry& e : p.rows[size_t(row)].entries) {
            if (e.channel != d.channel) continue;
            const std::string choice = open_choice(e, module_, speed);
            if (!choice.empty()) {
                d.renderer_choice = true;
                d.choice = choice;
            }
        }
    }
}

// Stretches of marked hops, gaps of up to the time tolerance bridged, that last long enough.
void Comparison::runs(DivergenceKind kind, int c, const std::vector<Mark>& marks,
                      std::vector<Divergence>& out) const {
    // The bridgeable gap in hops, at least 1: for example, a 20 ms tolerance at 44100 Hz with
    // 441-frame hops gives 2 hops.
    const size_t gap = std::max<size_t>(
        1, size_t(thresholds_.time_tolerance_ms / 1000 * grid_.rate / double(grid_.hop)));
    const double shortest = thresholds_.shortest_ms / 1000;
    size_t h = 0;
    while (h < marks.size()) {
        if (!marks[h].set) {
            ++h;
            continue;
        }
        size_t end = h, last = h;
        Mark largest = marks[h];
        size_t mirrored = 0, counted = 0;
        // The run grows while the next set mark lies within gap hops of the last set one. Its
        // amount is the mark of largest magnitude.
        for (size_t k = h; k < marks.size() && k <= last + gap; ++k) {
            if (!marks[k].set) continue;
            last = k;
            ++counted;
            if (marks[k].mirrored) ++mirrored;
            if (std::abs(marks[k].amount) > std::abs(largest.amount)) largest = marks[k];
        }
        end = last;
        if (grid_.seconds_of_hops(double(end - h + 1)) >= shortest) {
            Divergence d = at(kind, c, h, end);
            d.amount = largest.amount;
            // A pan run counts as mirrored only when more than half of its marked hops are
            // mirrored.
            d.mirrored = kind == DivergenceKind::pan && mirrored * 2 > counted;
            out.push_back(d);
        }
        // Scanning resumes after the run whether it was kept or was too short.
        h = end + 1;
    }
}

// Compares one channel's tracker and module measures, hop by hop for level, missing, extra and
// pan, window by window for pitch and notes, and onset by onset for timing. The module's levels
// are lowered by gain_db before comparing. Level runs that lie inside a timing difference's reach
// are dropped.
std::vector<Divergence> Comparison::channel(int c, const ChannelMeasure& tracker,
                                            const ChannelMeasure& module, double gain_db) const {
    const CompareThresholds& t = thresholds_;
    // Where one render has ended, the other's tail is the song's length, not a channel's.
    const size_t hops =
        std::min(std::max(tracker.level_db.size(), module.level_db.size()), compared_hops_);
    // The time tolerance in hops, at least 1; the module's hops within ±tolerance of the tracker's
    // hop are searched.
    const long tolerance =
        std::max<long>(1, std::lround(t.time_tolerance_ms / 1000 * grid_.rate / double(grid_.hop)));
    // A hop outside a measure counts as silent_db, so the render that ends early reads as silent
    // there.
    auto level = [](const ChannelMeasure& m, long h, double shift) {
        return h >= 0 && size_t(h) < m.level_db.size() ? double(m.level_db[size_t(h)]) - shift
                                                       : double(silent_db);
    };
    auto balance = [](const ChannelMeasure& m, long h) {
        return h >= 0 && size_t(h) < m.balance_db.size() ? double(m.balance_db[size_t(h)]) : 0.0;
    };
    // Only hops where something is louder than this floor are judged: the louder of the two peak
    // levels minus range_db, never below -90 dB. For example, peaks of -6 and -4 dB with a gain of
    // +2 and a range of 40 give a floor of -46.
    const double floor =
        std::max(std::max(double(tracker.peak_level_db), double(module.peak_level_db) - gain_db) -
                     t.range_db,
                 double(audible_db));

    std::vector<Mark> level_marks(hops), missing(hops), extra(hops), pan(hops), pitch(hops);
    for (size_t h = 0; h < hops; ++h) {
        const long at = long(h);
        const double a = level(tracker, at, 0);
        // The module's window nearest in level within the time tolerance.
        double d = 1e9, b = silent_db;
        for (long s = -tolerance; s <= tolerance; ++s) {
            const double candidate = level(module, at + s, gain_db);
            if (std::abs(candidate - a) < std::abs(d)) {
                d = candidate - a;
                b = candidate;
            }
        }
        // Nothing here that either side can be heard playing.
        if (std::max(a, b) < floor) continue;
        // The kinds are checked in order: a large drop is missing, a large rise is extra, and a
        // smaller difference of at least level_db is a level difference. So a hop gets at most one
        // of these.
        if (a >= floor && d <= -t.missing_db) {
            missing[h] = {true, a};
        } else if (b >= floor && d >= t.missing_db) {
            extra[h] = {true, b};
        } else if (std::abs(d) >= t.level_db) {
            level_marks[h] = {true, d};
        }
        // Pan where both sound well above what is not heard.
        if (a >= floor + 10 && b >= floor + 10) {
            const double ba = balance(tracker, at);
            double best = 1e9;
            for (long s = -tolerance; s <= tolerance; ++s) {
                const double diff = balance(module, at + s) - ba;
                if (std::abs(diff) < std::abs(best)) best = diff;
            }
            if (std::abs(best) >= t.pan_db) {
                const double bb = ba + best;
                // Swapped when the tracker's balance is clearly off centre, the module's lies on
                // the other side, and the two nearly cancel. With ba 6, bb -5.5 and pan_db 3, the
                // sum 0.5 is under 3, so the pan is marked mirrored.
                const bool swapped =
                    std::abs(ba) >= t.pan_db && ba * bb < 0 && std::abs(ba + bb) < t.pan_db;
                pan[h] = {true, best, swapped};
            }
        }
    }

    // Pitch, window by window, with the neighbouring windows as the time tolerance.
    const size_t windows = tracker.peaks.size();
    // Only where the tracker's pitch holds over three windows: across a note change, or in an
    // arpeggio, a window holds two notes and which of them is the stronger is chance.
    auto steady = [&](size_t w) {
        // The first and last windows are never steady, since they lack a neighbour on one side.
        if (w == 0 || w + 1 >= windows || tracker.peaks[w].empty()) return false;
        for (size_t k = w - 1; k <= w + 1; ++k) {
            if (tracker.peaks[k].empty()) return false;
            if (std::abs(cents_between(tracker.peaks[k][0].hz, tracker.peaks[w][0].hz)) >
                steady_cents) {
                return false;
            }
        }
        return true;
    };
    for (size_t w = 0; w < windows; ++w) {
        if (!steady(w)) continue;
        std::optional<double> best;
        // The module's window w - 1, w or w + 1 that comes closest in pitch stands for window w.
        for (long s = -1; s <= 1; ++s) {
            const long k = long(w) + s;
            if (k < 0 || size_t(k) >= module.peaks.size()) continue;
            const std::optional<double> cents =
                pitch_difference(tracker.peaks[w], module.peaks[size_t(k)]);
            if (cents && (!best || std::abs(*cents) < std::abs(*best))) best = cents;
        }
        if (!best || std::abs(*best) < t.pitch_cents) continue;
        // One window covers pitch_hops hops; every hop of it gets the window's difference.
        for (size_t h = w * grid_.pitch_hops; h < std::min(hops, (w + 1) * grid_.pitch_hops); ++h) {
            pitch[h] = {true, *best};
        }
    }

    // Notes, window by window: an arpeggio's or a chord's notes are peaks of their own, which
    // one pitch a window cannot tell apart. A note that one render holds in two windows running
    // and the other in none of the windows around is heard, where no pitch difference explains
    // it already.
    using Peaks = std::vector<std::vector<Peak>>;
    // The windows w - 1 to w + 1 of `in` that exist, as [first, end).
    auto around = [](const Peaks& in, size_t w) {
        return std::pair{w == 0 ? size_t(0) : w - 1, std::min(w + 2, in.size())};
    };
    auto heard_around = [&](const Peak& note, const Peaks& in, size_t w) {
        const auto [first, end] = around(in, w);
        for (size_t k = first; k < end; ++k) {
            for (const Peak& p : in[k]) {
                // A peak matches the note when it is within note_heard_db of its own window's
                // strongest peak and within a semitone of the note.
                if (p.db >= in[k][0].db - note_heard_db &&
                    std::abs(cents_between(p.hz, note.hz)) <= note_match_cents)
                    return true;
            }
        }
        return false;
    };
    // The interval of window w's first note of `of` that `in` does not hold around w.
    auto unmatched = [&](const Peaks& of, const Peaks& in, size_t w) -> std::optional<double> {
        if (w >= of.size() || of[w].empty()) return std::nullopt;
        const auto [first, end] = around(in, w);
        bool other_sounds = false;
        for (size_t k = first; k < end; ++k) other_sounds = other_sounds || !in[k].empty();
        if (!other_sounds) return std::nullopt;  // silence or noise there: the level's business
        for (const Peak& note : of[w]) {
            // Notes more than note_db below the window's strongest are left out. The result is the
            // lone note's interval from that strongest peak, so it is 0 when the strongest peak
            // itself is unheard.
            if (note.db < of[w][0].db - t.note_db) continue;
            if (!heard_around(note, in, w)) return cents_between(note.hz, of[w][0].hz);
        }
        return std::nullopt;
    };
    std::vector<Mark> tracker_notes(hops), module_notes(hops);
    auto mark_notes = [&](const Peaks& of, const Peaks& in, std::vector<Mark>& marks) {
        const size_t n = std::min(of.size(), in.size());
        std::vector<std::optional<double>> lone(n);
        for (size_t w = 0; w < n; ++w) lone[w] = unmatched(of, in, w);
        // Hops of the windows next to a pitch difference are its edges, not notes of their own.
        auto near_pitch = [&](size_t w) {
            const size_t from = (w == 0 ? 0 : w - 1) * grid_.pitch_hops;
            const size_t to = std::min(hops, (w + 2) * grid_.pitch_hops);
            for (size_t h = from; h < to; ++h) {
                if (pitch[h].set) return true;
            }
            return false;
        };
        for (size_t w = 0; w < n; ++w) {
            // A lone note is marked only when a neighbouring window is lone too, so it is held
            // over at least two windows running.
            if (!lone[w] || !((w > 0 && lone[w - 1]) || (w + 1 < n && lone[w + 1]))) continue;
            if (near_pitch(w)) continue;
            for (size_t h = w * grid_.pitch_hops; h < std::min(hops, (w + 1) * grid_.pitch_hops);
                 ++h) {
                marks[h] = {true, *lone[w]};
            }
        }
    };
    // Run both ways: what the tracker plays that the module lacks, then what the module plays that
    // the tracker lacks.
    mark_notes(tracker.peaks, module.peaks, tracker_notes);
    mark_notes(module.peaks, tracker.peaks, module_notes);

    std::vector<Divergence> found;
    // Note starts: each of the tracker's matched with the module's nearest.
    std::vector<Divergence> timing;
    for (double a : tracker.onsets) {
        // lower_bound relies on the module's onsets being in ascending order; the nearer of the
        // onsets on either side is taken.
        auto it = std::lower_bound(module.onsets.begin(), module.onsets.end(), a);
        std::optional<double> nearest;
        if (it != module.onsets.end()) nearest = *it - a;
        if (it != module.onsets.begin() && (!nearest || a - *(it - 1) < std::abs(*nearest))) {
            nearest = *(it - 1) - a;
        }
        if (!nearest || std::abs(*nearest) > onset_search_seconds) continue;
        // Ends the loop at the first onset past the compared span, which assumes the tracker's
        // onsets are in ascending order too.
        if (a >= grid_.seconds_of_hops(double(compared_hops_))) break;
        const double ms = *nearest * 1000;
        if (std::abs(ms) < t.timing_ms) continue;
        // The start is found up to 3 ms before the note: its place is looked up after it.
        const size_t h = size_t((a + 0.004) * grid_.rate / double(grid_.hop));
        // One tick in ms at the tracker's tempo: tempo 125 gives 20 ms. max(1) keeps a tempo of 0
        // from dividing by zero.
        const double tick_ms = 2500.0 / std::max(1, position_at(h).tempo);
        // Notes off alike one after the other are one stretch.
        if (!timing.empty() && std::abs(timing.back().amount - ms) < t.timing_ms / 2 &&
            a - (timing.back().start_seconds + timing.back().seconds) < 2.0) {
            Divergence& d = timing.back();
            // A stretch of single onsets gets a nominal millisecond of length at each end, so it
            // is never zero-length.
            d.seconds = a - d.start_seconds + 0.001;
            d.rows = rows_between(size_t(d.start_seconds * grid_.rate / double(grid_.hop)), h);
            ++d.notes;
            continue;
        }
        Divergence d = at(DivergenceKind::timing, c, h, h);
        d.seconds = 0.001;
        d.amount = ms;
        // The amount in ticks: 30 ms late at tempo 125 is 1.5 ticks.
        d.ticks = ms / tick_ms;
        timing.push_back(d);
    }

    std::vector<Divergence> levels;
    runs(DivergenceKind::missing, c, missing, levels);
    runs(DivergenceKind::extra, c, extra, levels);
    runs(DivergenceKind::level, c, level_marks, levels);
    // A note that starts late leaves a short gap or overlap in level: it is the note's timing.
    for (const Divergence& d : levels) {
        bool shadowed = false;
        for (const Divergence& late : timing) {
            // The reach around a timing difference: 30 ms late covers 0.03 + 0.06 = 0.09 s on
            // either side of the timing stretch.
            const double reach = std::abs(late.amount) / 1000 + timing_shadow_seconds;
            if (d.start_seconds >= late.start_seconds - reach &&
                d.start_seconds + d.seconds <= late.start_seconds + late.seconds + reach) {
                shadowed = true;
            }
        }
        if (!shadowed) found.push_back(d);
    }
    found.insert(found.end(), timing.begin(), timing.end());
    runs(DivergenceKind::pitch, c, pitch, found);
    runs(DivergenceKind::pan, c, pan, found);
    runs(DivergenceKind::notes, c, tracker_notes, found);
    // Entries from here on come from the module's lone notes and are flagged as only_module.
    const size_t tracker_only = found.size();
    runs(DivergenceKind::notes, c, module_notes, found);
    for (size_t k = tracker_only; k < found.size(); ++k) found[k].only_module = true;
    return found;
}

// The median of the module's level minus the tracker's where both sound clearly: the two mix at
// different overall gains, which is no difference of any channel.
double overall_gain(const std::vector<ChannelMeasure>& tracker,
                    const std::vector<ChannelMeasure>& module) {
    // Takes every fourth hop, and uses one only where both renders sound within 30 dB of their own
    // peak and above -90 dB. Returns the median of the module's level minus the tracker's, or 0
    // when no hop qualifies; with an even count, the upper of the two middle values is used.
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

}  // namespace

const char* divergence_kind_name(DivergenceKind kind) {
    switch (kind) {
        case DivergenceKind::level:
            return "level";
        case DivergenceKind::missing:
            return "missing";
        case DivergenceKind::extra:
            return "extra";
        case DivergenceKind::pitch:
            return "pitch";
        case DivergenceKind::timing:
            return "timing";
        case DivergenceKind::pan:
            return "pan";
        case DivergenceKind::notes:
            return "notes";
    }
    return "?";
}

// A song the converter refuses is reported as unplayable, along with its exit code and the
// converter's console output and hints.
CompareResult compare_song(std::span<const uint8_t> s3m, const CompareOptions& options) {
    std::vector<uint8_t> qrn;
    const RunResult converted = convert_bytes(s3m, qrn, options.max_instruments);
    if (converted.exit_code != 0) {
        CompareResult result;
        result.exit_code = compare_exit::unplayable;
        result.error = "the song does not convert (s3m2qrn's exit code " +
                       std::to_string(converted.exit_code) + ")";
        result.conversion = converted.console + converted.hints;
        return result;
    }
    return compare_song_with_module(s3m, qrn, options);
}

CompareResult compare_song_with_module(std::span<const uint8_t> s3m, std::span<const uint8_t> qrn,
                                       const CompareOptions& options) {
    CompareResult result;
    auto fail = [&](int code, std::string why) {
        result.exit_code = code;
        result.error = std::move(why);
        return result;
    };
    std::string why;
    // Without libopenmpt, nothing can be compared; the loader's reason becomes the error.
    const std::unique_ptr<Openmpt> openmpt = Openmpt::load(why);
    if (!openmpt) return fail(compare_exit::no_openmpt, why);
    result.library = "libopenmpt " + openmpt->version();

    const QrnModule module = read_quarnel(qrn);
    if (!module.valid()) return fail(compare_exit::unplayable, "the module is not valid");

    // The bytes given to libopenmpt in every call below come from reference_song, shaped by
    // options.as_st3.
    const ReferenceSong reference = reference_song(s3m, options.as_st3);
    result.version_word = reference.version_word;
    Openmpt::SongInfo info;
    if (!openmpt->inspect(reference.bytes, info, why)) {
        return fail(compare_exit::unplayable, "libopenmpt cannot play the song: " + why);
    }
    result.rules = info.tracker;

    const MeasureGrid grid(options.rate);
    const double seconds = options.seconds > 0 ? std::min(options.seconds, longest_compared_seconds)
                                               : longest_compared_seconds;
    // The frame limit for every render, at the comparison's rate: 600 s at 44100 Hz is 26,460,000
    // frames.
    const size_t limit = size_t(std::llround(seconds * options.rate));

    // The whole mixes: the tracker's gives the timeline (order and row of every hop).
    OpenmptRender tracker_mix;
    if (!openmpt->render(reference.bytes, options.rate, limit, -1, grid.hop, tracker_mix, why)) {
        return fail(compare_exit::unplayable, "libopenmpt cannot play the song: " + why);
    }
    const Stereo module_mix = render_module(module, -1, options.rate, limit);
    result.tracker_seconds = double(tracker_mix.frames.size() / 2) / options.rate;
    result.module_seconds = double(module_mix.frames.size() / 2) / options.rate;
    result.seconds = std::min(result.tracker_seconds, result.module_seconds);
    // The hops covered by the shorter render, rounded up: 44100 frames at 441 frames a hop give
    // 100 hops, and 44101 give 101.
    const size_t compared_hops =
        (std::min(tracker_mix.frames.size(), module_mix.frames.size()) / 2 + grid.hop - 1) /
        grid.hop;
    // A channel that exists on only one side is measured against an empty render, which reads as
    // silent.
    result.channels = std::max(info.channels, int(module.channel_count));

    std::vector<ChannelMeasure> tracker_measures, module_measures;
    for (int c = 0; c < result.channels; ++c) {
        OpenmptRender solo;
        if (c < info.channels) {
            if (!openmpt->render(reference.bytes, options.rate, limit, c, grid.hop, solo, why)) {
                return fail(compare_exit::unplayable, "libopenmpt cannot play the song: " + why);
            }
        }
        tracker_measures.push_back(measure_channel(solo.frames, grid));
        const Stereo played = c < int(module.channel_count)
                                  ? render_module(module, c, options.rate, limit)
                                  : Stereo{};
        module_measures.push_back(measure_channel(played.frames, grid));
    }
    result.gain_db = overall_gain(tracker_measures, module_measures);

    const Comparison comparison(options, module, s3m, tracker_mix.positions, compared_hops);
    for (int c = 0; c < result.channels; ++c) {
        std::vector<Divergence> found = comparison.channel(
            c, tracker_measures[size_t(c)], module_measures[size_t(c)], result.gain_db);
        result.divergences.insert(result.divergences.end(), found.begin(), found.end());
    }
    // Ties at the same start and channel keep the order channel() gave them.
    std::stable_sort(result.divergences.begin(), result.divergences.end(),
                     [](const Divergence& a, const Divergence& b) {
                         if (a.start_seconds != b.start_seconds) {
                             return a.start_seconds < b.start_seconds;
                         }
                         return a.channel < b.channel;
                     });
    result.exit_code = result.divergences.empty() ? compare_exit::same : compare_exit::diverges;

    if (!options.renders_dir.empty()) {
        namespace fs = std::filesystem;
        const fs::path dir(options.renders_dir);
        auto write = [&](const std::string& name, const std::vector<float>& frames) {
            const std::string path = (dir / name).string();
            if (!write_render(path, frames, options.rate)) return false;
            result.renders.push_back(path);
            return true;
        };
        // The short-circuit leaves module.wav unwritten once tracker.wav fails, and the
        // per-channel loop below then writes nothing.
        bool ok =
            write("tracker.wav", tracker_mix.frames) && write("module.wav", module_mix.frames);
        // Each channel with a divergence, once, in ascending order; only those get solo renders
        // written.
        std::vector<int> diverging;
        for (const Divergence& d : result.divergences) {
            if (std::find(diverging.begin(), diverging.end(), d.channel) == diverging.end()) {
                diverging.push_back(d.channel);
            }
        }
        std::sort(diverging.begin(), diverging.end());
        for (int c : diverging) {
            if (!ok) break;
            char name[40];
            OpenmptRender solo;
            if (c < info.channels) {
                openmpt->render(reference.bytes, options.rate, limit, c, grid.hop, solo, why);
            }
            std::snprintf(name, sizeof name, "channel-%02d-tracker.wav", c + 1);
            ok = write(name, solo.frames);
            const Stereo played = c < int(module.channel_count)
                                      ? render_module(module, c, options.rate, limit)
                                      : Stereo{};
            std::snprintf(name, sizeof name, "channel-%02d-module.wav", c + 1);
            ok = ok && write(name, played.frames);
        }
        if (!ok) {
            // This only sets the result's exit code and error; the divergences already found stay
            // in the result returned below.
            fail(compare_exit::unwritable,
                 "can't write the renders into \"" + options.renders_dir + "\"");
        }
    }
    return result;
}

// Begins with the rules line when the rules are known. The divergences follow only for the "same"
// and "diverges" exit codes, and then the length note and the summary.
std::string compare_report(const CompareResult& r, const std::string& song_name) {
    char line[256];
    std::string out;
    if (!r.rules.empty()) {
        std::snprintf(line, sizeof line,
                      "%s plays \"%s\" by the rules of %s (tracker-version word 0x%04X)\n",
                      r.library.c_str(), song_name.c_str(), r.rules.c_str(), r.version_word);
        out += line;
    }
    if (r.exit_code != compare_exit::same && r.exit_code != compare_exit::diverges) return out;
    for (const Divergence& d : r.divergences) {
        std::string place;
        if (d.order >= 0) place += "order " + std::to_string(d.order) + " ";
        if (d.pattern >= 0) place += "pattern " + std::to_string(d.pattern) + " ";
        if (d.row >= 0) place += "row " + std::to_string(d.row) + " ";
        place += "channel " + std::to_string(d.channel + 1);
        std::string what;
        switch (d.kind) {
            case DivergenceKind::level:
                std::snprintf(line, sizeof line, "level: %.1f dB %s in the module",
                              std::abs(d.amount), d.amount < 0 ? "softer" : "louder");
                break;
            case DivergenceKind::missing:
                std::snprintf(
                    line, sizeof line,
                    "missing: the tracker plays (at %.0f dB) what the module leaves silent",
                    d.amount);
                break;
            case DivergenceKind::extra:
                std::snprintf(line, sizeof line,
                              "extra: the module plays (at %.0f dB) what the tracker leaves silent",
                              d.amount);
                break;
            case DivergenceKind::pitch:
                std::snprintf(line, sizeof line, "pitch: %.0f cents %s in the module",
                              std::abs(d.amount), d.amount > 0 ? "higher" : "lower");
                break;
            case DivergenceKind::timing:
                std::snprintf(line, sizeof line, "timing: %s %.0f ms (%.1f ticks) %s in the module",
                              d.notes == 1 ? "a note starts" : "notes start", std::abs(d.amount),
                              std::abs(d.ticks), d.amount > 0 ? "late" : "early");
                break;
            case DivergenceKind::pan:
                if (d.mirrored) {
                    std::snprintf(line, sizeof line, "pan: mirrored, left and right swapped");
                } else {
                    std::snprintf(line, sizeof line, "pan: %.1f dB further %s in the module",
                                  std::abs(d.amount), d.amount > 0 ? "left" : "right");
                }
                break;
            case DivergenceKind::notes: {
                const char* plays = d.only_module ? "the module" : "the tracker";
                const char* lacks = d.only_module ? "the tracker" : "the module";
                // Under 50 cents, the unheard note is taken to be the window's strongest itself,
                // which unmatched reports as 0.
                if (std::abs(d.amount) < 50) {
                    std::snprintf(line, sizeof line,
                                  "notes: %s plays its strongest note there (of an arpeggio or "
                                  "chord), which %s does not",
                                  plays, lacks);
                } else {
                    std::snprintf(line, sizeof line,
                                  "notes: %s plays a note %.0f cents %s its strongest there (of an "
                                  "arpeggio or chord), which %s does not",
                                  plays, std::abs(d.amount), d.amount > 0 ? "above" : "below",
                                  lacks);
                }
                break;
            }
        }
        what = line;
        // A merged timing stretch reports its note count and span; a single timing note adds
        // nothing; every other kind adds its length and rows.
        if (d.kind == DivergenceKind::timing && d.notes > 1) {
            std::snprintf(line, sizeof line, ", %d notes over %.2f s (%d rows)", d.notes, d.seconds,
                          d.rows);
        } else if (d.kind == DivergenceKind::timing) {
            line[0] = 0;
        } else {
            std::snprintf(line, sizeof line, ", for %.2f s (%d %s)", d.seconds, d.rows,
                          d.rows == 1 ? "row" : "rows");
        }
        what += line;
        if (d.renderer_choice) what += " [renderer's choice: " + d.choice + "]";
        out += place + ": " + what + "\n";
    }
    // The two lengths are reported only when they differ by a quarter of a second or more.
    if (std::abs(r.tracker_seconds - r.module_seconds) >= 0.25) {
        std::snprintf(line, sizeof line,
                      "the song lasts %.2f s in the tracker and %.2f s as the module; the "
                      "first %.2f s are compared\n",
                      r.tracker_seconds, r.module_seconds, r.seconds);
        out += line;
    }
    std::snprintf(line, sizeof line, "%.2f s of %d channels compared", r.seconds, r.channels);
    std::string summary = line;
    if (r.divergences.empty()) {
        summary += ": nothing audible differs";
    } else {
        std::vector<int> channels;
        for (const Divergence& d : r.divergences) {
            if (std::find(channels.begin(), channels.end(), d.channel) == channels.end()) {
                channels.push_back(d.channel);
            }
        }
        std::snprintf(line, sizeof line, ": %zu %s on %zu %s", r.divergences.size(),
                      r.divergences.size() == 1 ? "difference" : "differences", channels.size(),
                      channels.size() == 1 ? "channel" : "channels");
        summary += line;
    }
    // The gain is reported in every summary, including one with nothing different.
    std::snprintf(line, sizeof line,
                  "; the module's mix is %.1f dB %s the tracker's (its mix gain, not a "
                  "difference)\n",
                  std::abs(r.gain_db), r.gain_db < 0 ? "below" : "above");
    return out + summary + line;
}

}  // namespace s3m2qrn
