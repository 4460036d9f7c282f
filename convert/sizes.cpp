/*
 * Measures a Quarnel module for the size report and the budget planner. song_sizes splits the file
 * into the frame and headers, the pattern streams and the sample spans, and follows the song's
 * flow to mark the orders it reaches. From the trim plan it builds two cut lists: the inaudible
 * cuts are sized in sequence so that they add up exactly, and the audible cuts are sized against
 * the trimmed module. plan_budget merges several songs' lists, taking inaudible cuts before
 * audible ones until the total fits. parse_byte_count reads the budget's text.
 */
#include "convert/sizes.h"

#include <algorithm>

#include "core/flow.h"
#include "core/text.h"
#include "qrn/effects.h"

namespace s3m2qrn {

using namespace qrn_layout;

// Only the last three kinds change the sound. plan_budget also sorts audible cuts by their
// enumerator order, so reordering CutKind changes the plan.
bool cut_is_audible(CutKind kind) {
    return kind == CutKind::unreached_pattern || kind == CutKind::half_rate_sample ||
           kind == CutKind::played_pattern;
}

// Drives flow::walk_song with a callback that marks each order it visits and hands back that row's
// jump and break effects, so the walk follows them.
std::vector<bool> orders_reached(const QrnModule& module) {
    std::vector<bool> reached(module.orders.size(), false);
    flow::walk_song(module.orders.size(), [&](flow::Place at, int) {
        reached[at.order] = true;
        flow::RowCommands commands;
        const size_t p = module.orders[at.order];
        // An order naming a missing pattern, or a row past the pattern's end, is still marked
        // reached but contributes no jump or break.
        if (p >= module.patterns.size() || size_t(at.row) >= module.patterns[p].rows.size())
            return commands;
        for (const QrnEntry& e : module.patterns[p].rows[size_t(at.row)].entries) {
            // Entries on channels at or above channel_count are ignored for the flow.
            if (!e.has_effect || e.channel >= module.channel_count) continue;
            if (e.effect == effect_code::jump_to_order) commands.jump_to(e.parameter);
            if (e.effect == effect_code::pattern_break) commands.break_to(e.parameter);
        }
        return commands;
    });
    return reached;
}

namespace {

// A change one cut makes to a plan, taken from the plan that trims everything.
void apply(const Cut& cut, const TrimPlan& trimmed, TrimPlan& plan) {
    // An unnamed-pattern cut can only remove its pattern. An instrument cut copies the trimmed
    // plan's keep flag and length, so the same code drops an instrument or cuts its loop tail.
    // Instrument numbers start at 1, hence the -1 below.
    if (cut.kind == CutKind::unnamed_pattern) {
        plan.keep_pattern[size_t(cut.number)] = false;
    } else {
        const size_t i = size_t(cut.number - 1);
        plan.keep_instrument[i] = trimmed.keep_instrument[i];
        plan.length[i] = trimmed.length[i];
    }
}

// The cuts that turn the whole module into the trimmed one, each saving its bytes after the
// ones before it; largest first, as far as the savings of each alone tell.
std::vector<Cut> inaudible_cuts(const QrnModule& module, const TrimPlan& trimmed) {
    // Each cut is first sized alone against the whole module to fix the order, then measured again
    // cumulatively. This is needed because the gap byte between samples makes savings overlap. For
    // example, with sample lengths [10, 5] the data takes 16 bytes; dropping the second alone
    // saves 6 and the first alone saves 11, but dropping both saves 16, not 17.
    const TrimPlan whole = keep_everything(module);
    const uint64_t whole_size = planned_size(module, whole);
    std::vector<Cut> cuts;
    for (size_t p = 0; p < module.patterns.size(); ++p) {
        if (!trimmed.keep_pattern[p]) cuts.push_back({CutKind::unnamed_pattern, int(p), 0});
    }
    for (size_t i = 0; i < module.instruments.size(); ++i) {
        // Matches plan_trim's fallback: an instrument kept at length 0 while the file holds its
        // data counts as removed, since all of its data goes.
        if (!trimmed.keep_instrument[i] ||
            (trimmed.length[i] == 0 && module.instruments[i].length > 0)) {
            // Gone, or (the one instrument a module must have) kept without its data.
            cuts.push_back({CutKind::unused_instrument, int(i + 1), 0});
        } else if (trimmed.length[i] < module.instruments[i].length) {
            cuts.push_back({CutKind::loop_tail, int(i + 1), 0});
        }
    }
    for (Cut& cut : cuts) {
        TrimPlan alone = whole;
        apply(cut, trimmed, alone);
        cut.bytes = whole_size - planned_size(module, alone);
    }
    // Stable, so among equal savings the patterns stay before the instruments and both stay in
    // index order.
    std::stable_sort(cuts.begin(), cuts.end(),
                     [](const Cut& a, const Cut& b) { return a.bytes > b.bytes; });
    TrimPlan plan = whole;
    uint64_t size = whole_size;
    // Applying the cuts in order reproduces the trimmed plan. The cumulative savings therefore sum
    // to the whole plan's size minus the trimmed plan's size.
    for (Cut& cut : cuts) {
        apply(cut, trimmed, plan);
        const uint64_t after = planned_size(module, plan);
        cut.bytes = size - after;
        size = after;
    }
    return cuts;
}

// Patterns no order names are skipped, since trimming already removed them. The rest are split by
// whether the flow reaches any of their orders. Each cut's bytes is the pattern's full stream
// size.
std::vector<Cut> audible_cuts(const QrnModule& module, const TrimPlan& trimmed,
                              const std::vector<PatternSize>& patterns) {
    std::vector<Cut> unreached, halves, played;
    for (const PatternSize& p : patterns) {
        if (p.orders.empty()) continue;
        (p.reached ? played : unreached)
            .push_back({p.reached ? CutKind::played_pattern : CutKind::unreached_pattern, p.pattern,
                        p.bytes});
    }
    for (size_t i = 0; i < module.instruments.size(); ++i) {
        // A sample of one byte has nothing to halve; the gap bytes stay where they are.
        if (trimmed.keep_instrument[i] && trimmed.length[i] >= 2) {
            // Half the kept length, rounded down: a 1001-byte sample saves 500.
            halves.push_back({CutKind::half_rate_sample, int(i + 1), trimmed.length[i] / 2});
        }
    }
    std::vector<Cut> cuts;
    // The groups are concatenated unreached, halves, played, the same order as CutKind. Each group
    // is largest first.
    for (std::vector<Cut>* group : {&unreached, &halves, &played}) {
        std::stable_sort(group->begin(), group->end(),
                         [](const Cut& a, const Cut& b) { return a.bytes > b.bytes; });
        cuts.insert(cuts.end(), group->begin(), group->end());
    }
    return cuts;
}

}  // namespace

SongSizes song_sizes(const QrnModule& module) {
    SongSizes s;
    s.total = module.file_size;
    // Counts every instrument's header, as the file is now, not as trimmed.
    s.frame_and_headers =
        uint64_t(frame_size) + uint64_t(instrument_header_size) * module.instruments.size();

    const std::vector<bool> reached = orders_reached(module);
    for (size_t p = 0; p < module.patterns.size(); ++p) {
        PatternSize ps;
        ps.pattern = int(p);
        ps.bytes = module.patterns[p].size;
        // A pattern that several orders name is reached if any one of them is.
        for (size_t k = 0; k < module.orders.size(); ++k) {
            if (module.orders[k] != p) continue;
            ps.orders.push_back(int(k));
            if (reached[k]) ps.reached = true;
        }
        s.patterns.push_back(ps);
    }

    const TrimPlan trimmed = plan_trim(module);
    const std::vector<bool> named = instruments_named(module, trimmed.keep_pattern);
    for (size_t i = 0; i < module.instruments.size(); ++i) {
        const QrnInstrument& ins = module.instruments[i];
        InstrumentSize is;
        is.instrument = int(i + 1);
        is.name = printable_text(ins.name.data(), ins.name.size());
        // From its data to the next instrument's: its data and the byte after them.
        const uint64_t from = std::min<uint64_t>(ins.data_offset, s.total);
        const uint64_t to = i + 1 < module.instruments.size()
                                ? std::min<uint64_t>(module.instruments[i + 1].data_offset, s.total)
                                : s.total;
        is.bytes = to > from ? to - from : 0;
        // For example, length 8000 with a loop at 2000 of 3000 bytes reads 5000, leaving 3000
        // after the loop.
        is.after_loop = ins.length - sample_bytes_read(ins);
        // named is indexed from 1, matching instrument numbers.
        is.named = named[i + 1];
        s.instruments.push_back(is);
    }

    s.inaudible = inaudible_cuts(module, trimmed);
    s.trimmed_total = planned_size(module, trimmed);
    // Needs s.patterns, which is filled above, for the reached flags and stream sizes.
    s.audible = audible_cuts(module, trimmed, s.patterns);
    return s;
}

BudgetPlan plan_budget(const std::vector<SongInBudget>& songs, uint64_t budget) {
    BudgetPlan plan;
    plan.budget = budget;
    for (const SongInBudget& song : songs) plan.total += song.sizes.total;
    uint64_t size = plan.total;
    auto take = [&](size_t song, const Cut& cut) {
        plan.cuts.push_back({song, cut});
        size -= cut.bytes;
    };
    // The inaudible cuts of a song save their bytes in the song's own order: the songs' lists
    // are merged, the largest next cut first.
    std::vector<size_t> next(songs.size(), 0);
    // Each song's inaudible cuts must be taken as a prefix, because each one's bytes assume the
    // earlier ones were taken. Among the songs' next cuts the largest wins; ties go to the lowest
    // song index because of the strict >.
    while (size > budget) {
        size_t best = songs.size();
        for (size_t k = 0; k < songs.size(); ++k) {
            const std::vector<Cut>& cuts = songs[k].sizes.inaudible;
            if (next[k] == cuts.size()) continue;
            if (best == songs.size() ||
                cuts[next[k]].bytes > songs[best].sizes.inaudible[next[best]].bytes) {
                best = k;
            }
        }
        // Every song's inaudible list is used up.
        if (best == songs.size()) break;
        take(best, songs[best].sizes.inaudible[next[best]++]);
    }
    // The audible ones are measured on the trimmed songs, which every song now is; the kinds
    // in their order (sub-song patterns, half-rate samples, played patterns), largest first.
    if (size > budget) {
        // Sorted by kind first, then largest first. Being stable, songs keep their index order
        // among equal cuts.
        std::vector<BudgetCut> audible;
        for (size_t k = 0; k < songs.size(); ++k) {
            for (const Cut& cut : songs[k].sizes.audible) audible.push_back({k, cut});
        }
        std::stable_sort(audible.begin(), audible.end(),
                         [](const BudgetCut& a, const BudgetCut& b) {
                             if (a.cut.kind != b.cut.kind) return a.cut.kind < b.cut.kind;
                             return a.cut.bytes > b.cut.bytes;
                         });
        // If the budget is never met, every audible cut is taken and after_cuts stays above the
        // budget, which cuts_fit reports.
        for (const BudgetCut& c : audible) {
            if (size <= budget) break;
            take(c.song, c.cut);
        }
    }
    plan.after_cuts = size;
    return plan;
}

bool parse_byte_count(const std::string& text, uint64_t& bytes) {
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    // Empty text, a sign or a leading space fails here. At most 13 digits keeps stoull in range,
    // and even "9999999999999M" (about 1.05e19) stays below 2^64 after the multiply.
    if (digits == 0 || digits > 13) return false;
    uint64_t value = std::stoull(text.substr(0, digits));
    const std::string suffix = text.substr(digits);
    // The suffix must be exactly one letter, so "64KB" or "64 K" is rejected.
    if (suffix == "K" || suffix == "k") {
        value *= 1024;
    } else if (suffix == "M" || suffix == "m") {
        value *= 1024 * 1024;
    } else if (!suffix.empty()) {
        return false;
    }
    // The limit is inclusive: "1048576M" is 2^40 and passes, "1048577M" does not.
    if (value > (uint64_t(1) << 40)) return false;
    bytes = value;
    return true;
}

}  // namespace s3m2qrn
