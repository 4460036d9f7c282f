/*
 * Measures where the bytes of Quarnel modules go, or of the modules s3m2qrn would make from S3M
 * songs, and reports them as text tables, as JSON, or against a byte budget shared by several
 * files. run_sizes first sizes each file into a SizedFile, which holds either sizes or an error
 * with its exit code. It then sums the files that succeeded and, when none failed and a budget was
 * given, asks plan_budget for cuts. cut_text turns a Cut into the sentence that the table, the
 * budget report and the trim losses report share; cut_json is its JSON form. converted_sizes
 * converts a song in memory and sizes the module that results.
 */
#include "programs/qrninfo/sizes.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "convert/run.h"
#include "core/text.h"
#include "s3m/layout.h"

namespace s3m2qrn {

namespace {

using json = nlohmann::ordered_json;

// An empty list gives just "orders", since only a size of exactly 1 picks the singular; {2, 5}
// gives "orders 2, 5".
std::string orders_text(const std::vector<int>& orders) {
    std::string out = orders.size() == 1 ? "order" : "orders";
    for (size_t k = 0; k < orders.size(); ++k)
        out += (k == 0 ? " " : ", ") + std::to_string(orders[k]);
    return out;
}

// Instrument numbers count from 1, so instrument 1 reads instruments[0]; callers must pass a
// number from 1 to instruments.size().
std::string instrument_text(const SongSizes& s, int number) {
    return format_text("instrument %d \"%s\"", number,
                       s.instruments[size_t(number - 1)].name.c_str());
}

// The key that names each kind in JSON; the trailing empty string is returned only for a value
// outside the listed enumerators.
const char* cut_key(CutKind kind) {
    switch (kind) {
        case CutKind::unnamed_pattern:
            return "unnamed_pattern";
        case CutKind::unused_instrument:
            return "unused_instrument";
        case CutKind::loop_tail:
            return "loop_tail";
        case CutKind::unreached_pattern:
            return "unreached_pattern";
        case CutKind::half_rate_sample:
            return "half_rate_sample";
        case CutKind::played_pattern:
            return "played_pattern";
    }
    return "";
}

// The three pattern kinds number a pattern; every other kind numbers an instrument, and cut_json
// names the number's key after this.
bool is_pattern_cut(CutKind kind) {
    return kind == CutKind::unnamed_pattern || kind == CutKind::unreached_pattern ||
           kind == CutKind::played_pattern;
}

// For a loop_tail cut of instrument 2 taking 500 bytes this gives {"cut": "loop_tail",
// "instrument": 2, "audible": ..., "bytes": 500}, keys in that order because ordered_json keeps
// insertion order.
json cut_json(const Cut& cut) {
    json j = {{"cut", cut_key(cut.kind)}};
    j[is_pattern_cut(cut.kind) ? "pattern" : "instrument"] = cut.number;
    j["audible"] = cut_is_audible(cut.kind);
    j["bytes"] = cut.bytes;
    return j;
}

// "can_go" holds the cuts that leave the sound unchanged and "audible_cuts" the others, each in
// the order SongSizes lists them.
json sizes_json(const SongSizes& s) {
    json patterns = json::array(), instruments = json::array(), can_go = json::array(),
         audible = json::array();
    for (const PatternSize& p : s.patterns) {
        patterns.push_back({{"pattern", p.pattern},
                            {"bytes", p.bytes},
                            {"orders", p.orders},
                            {"reached", p.reached}});
    }
    for (const InstrumentSize& i : s.instruments) {
        instruments.push_back({{"instrument", i.instrument},
                               {"name", i.name},
                               {"bytes", i.bytes},
                               {"after_loop", i.after_loop},
                               {"named", i.named}});
    }
    for (const Cut& c : s.inaudible) can_go.push_back(cut_json(c));
    for (const Cut& c : s.audible) audible.push_back(cut_json(c));
    return {{"total", s.total},       {"frame_and_headers", s.frame_and_headers},
            {"patterns", patterns},   {"instruments", instruments},
            {"can_go", can_go},       {"trimmed_total", s.trimmed_total},
            {"audible_cuts", audible}};
}

// One song of the run: its sizes, or why it has none.
struct SizedFile {
    std::string path;
    // Stays ok only when sizes were filled; any other code comes with error and error_key set.
    int exit_code = qrninfo_exit::ok;
    std::string error;      // the line for standard error
    std::string error_key;  // the JSON "error"
    // Meaningful only while exit_code is ok.
    SongSizes sizes;
};

// On failure records the unreadable code and messages in f and returns null, so callers need only
// test the pointer.
std::unique_ptr<FileSource> open_file(const std::string& path, SizedFile& f) {
    std::unique_ptr<FileSource> source = FileSource::open(path);
    if (!source) {
        f.exit_code = qrninfo_exit::unreadable;
        f.error = "can't read \"" + path + "\"";
        f.error_key = "can't read";
    }
    return source;
}

// A failed read is reported as unreadable before validity is judged, since a short read would also
// make the module look invalid.
void size_module(SizedFile& f) {
    std::unique_ptr<FileSource> source = open_file(f.path, f);
    if (!source) return;
    const QrnModule module = read_quarnel(*source);
    if (source->failed()) {
        f.exit_code = qrninfo_exit::unreadable;
        f.error = "can't read \"" + f.path + "\"";
        f.error_key = "can't read";
        return;
    }
    // Both branches exit with invalid; the signature only chooses the message, pointing S3M songs
    // to --sizes --losses.
    if (!module.valid()) {
        f.exit_code = qrninfo_exit::invalid;
        uint8_t signature[4] = {};
        // The array starts zeroed, so a short read leaves zeros in place of the missing bytes
        // rather than old memory.
        source->read_at(s3m_layout::header::signature, signature, sizeof signature);
        if (std::memcmp(signature, s3m_layout::signature, 4) == 0) {
            f.error = "\"" + f.path + "\" is an S3M song: qrninfo --sizes --losses \"" + f.path +
                      "\" shows the sizes of the module s3m2qrn makes of it";
            f.error_key = "S3M song, not a Quarnel module";
        } else {
            f.error = "\"" + f.path + "\" is not a valid Quarnel module: qrninfo \"" + f.path +
                      "\" lists its violations";
            f.error_key = "not a valid module";
        }
        return;
    }
    f.sizes = song_sizes(module);
}

// A failed conversion counts as unreadable when the source reports a read failure, and otherwise
// as the converter refusing the song.
void size_song(SizedFile& f, int max_instruments) {
    std::unique_ptr<FileSource> source = open_file(f.path, f);
    if (!source) return;
    if (!converted_sizes(*source, max_instruments, f.sizes)) {
        const bool unreadable = source->failed();
        f.exit_code = unreadable ? qrninfo_exit::unreadable : qrninfo_exit::refused;
        f.error = unreadable ? "can't read \"" + f.path + "\""
                             : "s3m2qrn refuses \"" + f.path + "\": qrninfo --losses \"" + f.path +
                                   "\" says why";
        f.error_key = unreadable ? "can't read" : "refused";
    }
}

// Right-aligns the count in ten columns, then two spaces and the label: 1234 gives "      1234
// label\n".
std::string bytes_line(uint64_t bytes, const std::string& what) {
    return format_text("%10llu  ", static_cast<unsigned long long>(bytes)) + what + "\n";
}

}  // namespace

// Reads the whole source into memory, treating a negative size as zero. It returns false on a
// short read, a nonzero converter exit code or an invalid result, and in each of those cases
// leaves sizes untouched.
bool converted_sizes(Source& source, int max_instruments, SongSizes& sizes) {
    std::vector<uint8_t> s3m(size_t(std::max<int64_t>(source.size(), 0)));
    if (source.read_at(0, s3m.data(), s3m.size()) != s3m.size() || source.failed()) return false;
    std::vector<uint8_t> module_bytes;
    if (convert_bytes(s3m, module_bytes, max_instruments).exit_code != 0) return false;
    const QrnModule module = read_quarnel(module_bytes);
    if (!module.valid()) return false;
    sizes = song_sizes(module);
    return true;
}

std::string cut_text(const Cut& cut, const SongSizes& s) {
    const std::string pattern = format_text("pattern %d", cut.number);
    // A lambda so that s.patterns is indexed only for the pattern kinds that print orders; it
    // takes the cut's pattern number as its index in s.patterns.
    auto orders_of = [&]() { return orders_text(s.patterns[size_t(cut.number)].orders); };
    switch (cut.kind) {
        case CutKind::unnamed_pattern:
            return pattern + ": no order entry names it";
        case CutKind::unused_instrument:
            // When no instrument is named at all, the cut keeps the header, so the message says
            // only the sample data go.
            if (std::none_of(s.instruments.begin(), s.instruments.end(),
                             [](const InstrumentSize& i) { return i.named; })) {
                return instrument_text(s, cut.number) +
                       ": no cell names any instrument; the header stays (a module has one), "
                       "its sample data go";
            }
            return instrument_text(s, cut.number) + ": no cell of a pattern in the order list " +
                   "names it";
        case CutKind::loop_tail:
            return instrument_text(s, cut.number) + ": the sample data after its loop's end";
        case CutKind::unreached_pattern:
            return pattern + " (" + orders_of() +
                   "): not reached from the first order; goes with its order entries";
        case CutKind::half_rate_sample:
            return instrument_text(s, cut.number) +
                   ": the sample at half its rate (an octave of treble lost)";
        case CutKind::played_pattern:
            return pattern + " (" + orders_of() + "): the song plays it; goes with its order " +
                   "entries";
    }
    return "";
}

std::string format_song_sizes(const SongSizes& s, const std::string& path) {
    std::string out = format_text("Sizes of %s (%llu bytes):\n", path.c_str(),
                                  static_cast<unsigned long long>(s.total));
    // The table's lines, largest first; parts of one size in file order.
    std::vector<std::pair<uint64_t, std::string>> lines;
    // The headers line goes in first, so after the stable sort it leads any part of the same size.
    lines.push_back(
        {s.frame_and_headers,
         format_text("frame and instrument headers (%zu instruments)", s.instruments.size())});
    for (const PatternSize& p : s.patterns) {
        std::string what = format_text("pattern %d", p.pattern);
        if (p.orders.empty()) {
            what += ": no order plays it";
        } else {
            what += " (" + orders_text(p.orders) + ")";
            if (!p.reached) what += ": not reached when the song plays from its first order";
        }
        lines.push_back({p.bytes, what});
    }
    for (const InstrumentSize& i : s.instruments) {
        std::string what = instrument_text(s, i.instrument) + ": sample data";
        if (!i.named) what += "; no cell uses it";
        if (i.after_loop > 0) {
            what += format_text("; %llu bytes after its loop's end",
                                static_cast<unsigned long long>(i.after_loop));
        }
        lines.push_back({i.bytes, what});
    }
    // Sorts by descending bytes; stable_sort keeps equal sizes in insertion order: headers, then
    // patterns, then instruments.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    out += "     bytes  part\n";
    for (const auto& [bytes, what] : lines) out += bytes_line(bytes, what);
    out += bytes_line(s.total, "in all");

    if (s.inaudible.empty()) {
        out += "Nothing can go without changing the sound.\n";
        return out;
    }
    out += "What can go without changing the sound (s3m2qrn -trim leaves it out):\n";
    for (const Cut& cut : s.inaudible) out += bytes_line(cut.bytes, cut_text(cut, s));
    // The saving is total minus trimmed_total: 9000 and 7500 give a line of 1500.
    out += bytes_line(s.total - s.trimmed_total,
                      format_text("in all: the song takes %llu bytes without them",
                                  static_cast<unsigned long long>(s.trimmed_total)));
    return out;
}

// When the songs fit, only the spare bytes are reported. Otherwise each cut of the plan is listed
// in plan order, under a heading for its audibility.
std::string format_budget(const BudgetPlan& plan, const std::vector<SongInBudget>& songs) {
    const auto n = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    if (plan.fits()) {
        return format_text("Budget %llu bytes: the songs take %llu, %llu to spare.\n",
                           n(plan.budget), n(plan.total), n(plan.budget - plan.total));
    }
    std::string out = format_text("Budget %llu bytes: the songs take %llu, %llu over.\n",
                                  n(plan.budget), n(plan.total), n(plan.total - plan.budget));
    bool audible_heading = false, inaudible_heading = false;
    // cuts_fit chooses between a heading for a set that reaches the budget and one for every cut
    // there is.
    out += plan.cuts_fit() ? "The cuts that bring them under:\n" : "Every cut there is:\n";
    for (const BudgetCut& c : plan.cuts) {
        const bool audible = cut_is_audible(c.cut.kind);
        // Each heading is printed once, before the first cut of its audibility; if cuts of one
        // audibility came again after the other, they would get no second heading.
        if (!audible && !inaudible_heading) {
            out += "  Without changing the sound (s3m2qrn -trim), largest first:\n";
            inaudible_heading = true;
        }
        if (audible && !audible_heading) {
            out +=
                "  Changing the sound (unreached patterns, half-rate samples, played patterns):\n";
            audible_heading = true;
        }
        out += bytes_line(c.cut.bytes,
                          songs[c.song].file + ": " + cut_text(c.cut, songs[c.song].sizes));
    }
    if (plan.cuts_fit()) {
        out += format_text("With these cuts the songs take %llu bytes, %llu under the budget.\n",
                           n(plan.after_cuts), n(plan.budget - plan.after_cuts));
    } else {
        out += format_text("Even with all of them the songs take %llu bytes, %llu over.\n",
                           n(plan.after_cuts), n(plan.after_cuts - plan.budget));
    }
    return out;
}

std::string format_trim_losses(const SongSizes& s) {
    // With nothing to trim, a fixed sentence is returned and no byte counts are printed.
    if (s.inaudible.empty()) {
        return "Trimming (-trim) leaves out nothing: the order list plays every pattern, the "
               "cells name every instrument and no sample has data after its loop.\n";
    }
    std::string out = format_text(
        "No change to the sound: trimming (-trim) leaves out %llu of the module's %llu bytes\n",
        static_cast<unsigned long long>(s.total - s.trimmed_total),
        static_cast<unsigned long long>(s.total));
    for (const Cut& cut : s.inaudible) out += bytes_line(cut.bytes, cut_text(cut, s));
    return out;
}

// Lists only the inaudible cuts, hence the fixed audibility "none".
json trim_losses_json(const SongSizes& s) {
    json removed = json::array();
    for (const Cut& c : s.inaudible) removed.push_back(cut_json(c));
    return {{"audibility", "none"},
            {"total", s.total},
            {"trimmed_total", s.trimmed_total},
            {"removed", removed}};
}

// --losses reads every file as an S3M song and sizes its conversion; otherwise every file must be
// a Quarnel module. Every file is sized before any output is built.
QrninfoRun run_sizes(const std::vector<std::string>& files, const SizesOptions& o) {
    QrninfoRun run;
    std::vector<SizedFile> sized;
    for (const std::string& path : files) {
        SizedFile f;
        f.path = path;
        if (o.losses) {
            size_song(f, o.max_instruments);
        } else {
            size_module(f);
        }
        sized.push_back(std::move(f));
    }

    std::vector<SongInBudget> songs;
    uint64_t total = 0, trimmed = 0;
    for (const SizedFile& f : sized) {
        if (f.exit_code != qrninfo_exit::ok) {
            run.err += "qrninfo: " + f.error + "\n";
            // The first failing file decides the exit code; later failures still add their lines
            // to standard error.
            if (run.exit_code == qrninfo_exit::ok) run.exit_code = f.exit_code;
            continue;
        }
        songs.push_back({f.path, f.sizes});
        total += f.sizes.total;
        // The totals count only files that were sized; failed files add nothing.
        trimmed += f.sizes.trimmed_total;
    }
    // A budget is judged only on every file given: a file left out would make it pass.
    std::optional<BudgetPlan> plan;
    if (o.budget && run.exit_code == qrninfo_exit::ok) {
        plan = plan_budget(songs, *o.budget);
        // Only a plan that does not fit changes the exit code; an unreadable or invalid file has
        // already set one, and then no plan is made.
        if (!plan->fits()) run.exit_code = qrninfo_exit::over_budget;
    }

    if (o.json) {
        json list = json::array();
        for (const SizedFile& f : sized) {
            // "format" tells which reading was used, and is the same for every file of the run.
            json doc = {{"file", f.path}, {"format", o.losses ? "s3m" : "quarnel"}};
            if (f.exit_code != qrninfo_exit::ok) {
                doc["error"] = f.error_key;
            } else {
                doc.update(sizes_json(f.sizes));
            }
            doc["exit_code"] = f.exit_code;
            list.push_back(std::move(doc));
        }
        json out = {{"files", std::move(list)}, {"total", total}, {"trimmed_total", trimmed}};
        if (plan) {
            json cuts = json::array();
            for (const BudgetCut& c : plan->cuts) {
                json cut = {{"file", songs[c.song].file}};
                cut.update(cut_json(c.cut));
                cuts.push_back(std::move(cut));
            }
            out["budget"] = {{"bytes", plan->budget},
                             {"over", !plan->fits()},
                             {"cuts", std::move(cuts)},
                             {"after_cuts", plan->after_cuts}};
        } else {
            // A null budget keeps the key present when no budget was asked for or a file failed.
            out["budget"] = nullptr;
        }
        out["exit_code"] = run.exit_code;
        // Indents by two spaces; the replace handler substitutes invalid UTF-8 in paths or names
        // instead of throwing.
        run.out = out.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
        return run;
    }

    // Text output covers only the files that were sized, with a blank line between them; failures
    // have already gone to standard error.
    for (const SongInBudget& song : songs) {
        if (!run.out.empty()) run.out += "\n";
        run.out += format_song_sizes(
            song.sizes, o.losses ? "the module s3m2qrn makes of " + song.file : song.file);
    }
    // The combined line appears only when more than one file was sized.
    if (songs.size() > 1) {
        run.out += format_text("\nAll %zu files: %llu bytes, %llu without what can go.\n",
                               songs.size(), static_cast<unsigned long long>(total),
                               static_cast<unsigned long long>(trimmed));
    }
    // A plan exists only when a budget was given and every file was sized.
    if (plan) run.out += "\n" + format_budget(*plan, songs);
    return run;
}

}  // namespace s3m2qrn
