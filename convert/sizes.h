// What a Quarnel module's bytes are, what can go without changing the sound (what -trim
// leaves out), and what else could go if a set of songs must fit a memory budget.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/trim.h"
#include "qrn/reader.h"

namespace s3m2qrn {

struct PatternSize {
    int pattern = 0;          // from 0
    uint64_t bytes = 0;       // its stream
    std::vector<int> orders;  // the order entries that name it; none: trimming drops it
    bool reached = false;     // played when the song plays from its first order
};

struct InstrumentSize {
    int instrument = 0;       // from 1
    std::string name;         // as the header holds it, control bytes as '.'
    uint64_t bytes = 0;       // its sample data and the byte after them, as the file holds them
    uint64_t after_loop = 0;  // sample bytes after its loop's end
    bool named = false;       // a cell of a pattern some order names names it
};

enum class CutKind {
    // Nothing audible changes: what -trim leaves out.
    unnamed_pattern,    // a pattern no order entry names
    unused_instrument,  // an instrument no cell of a kept pattern names
    loop_tail,          // sample data after a loop's end
    // The sound changes.
    unreached_pattern,  // a pattern only orders after a jump or break name: goes with them
    half_rate_sample,   // a sample resampled to half its rate: half the bytes, duller sound
    played_pattern,     // a pattern the song plays: goes with its order entries
};

bool cut_is_audible(CutKind kind);

struct Cut {
    CutKind kind = CutKind::unnamed_pattern;
    int number = 0;      // the pattern (from 0) or instrument (from 1)
    uint64_t bytes = 0;  // bytes the cut saves
};

struct SongSizes {
    uint64_t total = 0;              // the file's size
    uint64_t frame_and_headers = 0;  // the frame and the instrument headers
    std::vector<PatternSize> patterns;
    std::vector<InstrumentSize> instruments;
    // What -trim leaves out, largest first; each saves its bytes after the ones before it,
    // so together they save exactly total - trimmed_total.
    std::vector<Cut> inaudible;
    uint64_t trimmed_total = 0;
    // Cuts that change the sound, each measured on the trimmed module: patterns not reached
    // from the first order, samples at half their rate, patterns the song plays.
    std::vector<Cut> audible;
};

// Orders the song plays when it starts at its first order and follows every jump and break,
// as the player does: it ends after its last order or at a row it has already played.
std::vector<bool> orders_reached(const QrnModule& module);

// The sizes of a valid module.
SongSizes song_sizes(const QrnModule& module);

// A song's part of a budget: its name (the file), and its sizes.
struct SongInBudget {
    std::string file;
    SongSizes sizes;
};

struct BudgetCut {
    size_t song = 0;  // index into the songs
    Cut cut;
};

struct BudgetPlan {
    uint64_t total = 0;           // all songs as they are
    std::vector<BudgetCut> cuts;  // the cuts taken, inaudible ones first, largest first
    uint64_t after_cuts = 0;      // all songs after those cuts
    bool fits() const { return total <= budget; }
    bool cuts_fit() const { return after_cuts <= budget; }
    uint64_t budget = 0;
};

// The fewest cuts, largest first, that bring the songs within `budget`: first those that
// change nothing audible, then the ones that do. When even all of them leave the songs over,
// every cut is listed.
BudgetPlan plan_budget(const std::vector<SongInBudget>& songs, uint64_t budget);

// "64K" (K = 1024), "1M", "65536" into bytes; false for anything else or above 2^40.
bool parse_byte_count(const std::string& text, uint64_t& bytes);

}  // namespace s3m2qrn
