/*
 * Runs the --compare command. It checks the renders folder, reads the song and, with --with, the
 * other file, then runs the comparison through the host's reference player when one is given and
 * the default one otherwise. The result becomes an exit code, a text or JSON report on out, and
 * notes on err. A terminal caller's progress goes through the host's progress callback into a
 * ProgressLine, which is wiped once the run returns. With --with, an S3M other file is converted
 * in memory, and divergences are still explained by SONG's own conversion.
 */
#include "programs/qrnplay/compare_command.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "compare/compare.h"
#include "compare/explain.h"
#include "compare/reference_player.h"
#include "compare/reference_song.h"
#include "compare/report.h"
#include "convert/run.h"
#include "core/text.h"
#include "programs/common/arguments.h"

namespace s3m2qrn {

namespace {

// The exit code of how a comparison ended.
int exit_code_of(CompareOutcome outcome) {
    switch (outcome) {
        case CompareOutcome::same:
            return compare_exit::same;
        case CompareOutcome::diverges:
            return compare_exit::diverges;
        case CompareOutcome::unplayable:
            return compare_exit::unplayable;
        case CompareOutcome::unwritable:
            return compare_exit::unwritable;
        case CompareOutcome::no_reference:
            return compare_exit::no_openmpt;
        case CompareOutcome::cancelled:  // the command never cancels; a comparison not made
            return compare_exit::unplayable;
    }
    // Reached only for a value outside the listed enumerators, which is treated as a comparison
    // that could not be made.
    return compare_exit::unplayable;
}

// Looks for the four signature bytes at offsets 44 to 47, so it needs at least 48 bytes; a shorter
// file or any other file, such as a Quarnel module, is taken as a module as it stands.
bool is_s3m(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 48 && bytes[44] == 'S' && bytes[45] == 'C' && bytes[46] == 'R' &&
           bytes[47] == 'M';
}

// --with OTHER: the tracker plays SONG, the renderer OTHER's module (OTHER.s3m converted in
// memory); what SONG's own conversion loses still explains what it explains.
CompareResult compare_with(const std::vector<uint8_t>& song, const std::vector<uint8_t>& other,
                           const CompareOptions& options, const ReferencePlayer* tracker) {
    std::vector<uint8_t> converted;
    // The pointer stays on `other` unless the conversion below succeeds; `converted` lives to the
    // end of the function, so the pointer is valid wherever it is used.
    const std::vector<uint8_t>* module = &other;
    if (is_s3m(other)) {
        const RunResult run = convert_bytes(other, converted, options.max_instruments);
        // A failed conversion ends the comparison before anything is played, with the run's
        // outcome labelled as the --with song's.
        if (run.exit_code != 0) return not_converted(run, "the song of --with");
        module = &converted;
    }
    CompareResult result = tracker != nullptr
                               ? compare_song_with_module(song, *module, options, *tracker)
                               : compare_song_with_module(song, *module, options);
    // The losses come from SONG converted with the same --as st3 choice, since SONG is what the
    // tracker played, even though OTHER's module was heard.
    explain_divergences(result.divergences, explained_song(song, options.as_st3),
                        options.max_instruments);
    return result;
}

// The comparison's progress on a terminal: one line rewritten at most four times a second,
// wiped before the report is printed.
class ProgressLine {
public:
    explicit ProgressLine(std::FILE* out) : out_(out) {}
    void show(double share) {
        const auto now = std::chrono::steady_clock::now();
        // The first call always prints, and later ones only 250 ms after the last print: calls at
        // 0, 100 and 260 ms print at 0 and 260.
        if (shown_ && now - last_ < std::chrono::milliseconds(250)) return;
        const std::string text = compare_progress_text(share);
        std::fprintf(out_, "\r%s", text.c_str());
        std::fflush(out_);
        // Keeps the longest text printed, so that wipe blanks all of it even after a shorter text.
        width_ = std::max(width_, text.size());
        last_ = now;
        shown_ = true;
    }
    void wipe() {
        if (!shown_) return;
        // Overwrites the line with width_ spaces between two carriage returns, leaving the cursor
        // at the start of the line for the report.
        std::fprintf(out_, "\r%*s\r", int(width_), "");
        std::fflush(out_);
        shown_ = false;
    }

private:
    std::FILE* out_;
    std::chrono::steady_clock::time_point last_;
    size_t width_ = 0;
    bool shown_ = false;
};

const char* explained_by_key(ExplainedBy by) {
    switch (by) {
        case ExplainedBy::report:
            return "report";
        case ExplainedBy::renderer_choice:
            return "renderer_choice";
        case ExplainedBy::nothing:
            break;
    }
    return "nothing";
}

// The comparison as one JSON document: what the text says, in fields (channels from 1, as the
// text and qrninfo show them).
std::string compare_json(const CompareResult& r, const std::string& song_name) {
    using nlohmann::json;
    json differences = json::array();
    for (const Divergence& d : r.divergences) {
        // Only `by` is always present; a report explanation adds loss, place, title and hint, a
        // renderer choice adds choice, and `nothing` adds no field.
        json explanation = {{"by", explained_by_key(d.explanation.by)}};
        if (d.explanation.by == ExplainedBy::report) {
            explanation["loss"] = d.explanation.loss;
            explanation["place"] = d.explanation.place;
            explanation["title"] = d.explanation.title;
            explanation["hint"] = d.explanation.hint;
        } else if (d.explanation.by == ExplainedBy::renderer_choice) {
            explanation["choice"] = d.choice;
        }
        differences.push_back({{"kind", divergence_kind_name(d.kind)},
                               {"order", d.order},
                               {"pattern", d.pattern},
                               {"row", d.row},
                               {"channel", d.channel + 1},
                               {"rows", d.rows},
                               {"start_seconds", d.start_seconds},
                               {"seconds", d.seconds},
                               {"amount", d.amount},
                               {"text", divergence_text(d)},
                               {"explanation", explanation}});
    }
    const ExplanationCounts n = count_explanations(r.divergences);
    const json doc = {{"song", song_name},
                      {"library", r.library},
                      {"rules", r.rules},
                      {"version_word", r.version_word},
                      {"channels", r.channels},
                      {"seconds", r.seconds},
                      {"tracker_seconds", r.tracker_seconds},
                      {"module_seconds", r.module_seconds},
                      {"gain_db", r.gain_db},
                      {"differences", differences},
                      {"counts",
                       {{"differences", n.differences},
                        {"explained_by_report", n.report},
                        {"renderer_choices", n.renderer_choices},
                        {"not_explained", n.nothing}}}};
    // Indented by two spaces, with a final newline so the output ends like a text line.
    return doc.dump(2) + "\n";
}

}  // namespace

std::string compare_progress_text(double share) {
    char text[48];
    // The share is clamped and then truncated: 0.429 gives 42 %, 1.7 gives 100 %, and -0.2 gives 0
    // %.
    std::snprintf(text, sizeof text, "qrnplay: comparing, %d %%",
                  int(std::clamp(share, 0.0, 1.0) * 100));
    return text;
}

QrnplayRun run_compare(const CompareRequest& request, std::FILE* progress) {
    ProgressLine shown(progress);
    CompareHost host;
    // The callback is only set when there is a stream to show it on; capturing `shown` by
    // reference holds because the run below returns before `shown` goes out of scope.
    if (progress != nullptr) host.progress = [&shown](double share) { shown.show(share); };
    QrnplayRun run = run_compare(request, host);
    // Wiped before the caller prints the report, so the report starts on a clean line; it does
    // nothing when no progress was ever shown.
    shown.wipe();
    return run;
}

QrnplayRun run_compare(const CompareRequest& request, const CompareHost& host) {
    QrnplayRun run;
    const std::string& path = request.path;
    CompareOptions options;
    options.max_instruments = request.max_instruments;
    options.as_st3 = request.as_st3;
    options.seconds = request.seconds;
    options.renders_dir = request.renders_dir;
    options.threads = host.threads;
    options.progress = host.progress;
    // An empty folder means no renders. A given one must already be a folder, and this is checked
    // before the song is read; the error_code overload makes a filesystem error count as "not a
    // folder" instead of throwing.
    if (!options.renders_dir.empty()) {
        std::error_code error;
        if (!std::filesystem::is_directory(options.renders_dir, error)) {
            run.err = "qrnplay: \"" + options.renders_dir + "\" is not a folder\n";
            run.exit_code = compare_exit::unwritable;
            return run;
        }
    }
    std::vector<uint8_t> bytes;
    if (!read_whole_file(path, bytes)) {
        run.err = "qrnplay: can't read \"" + path + "\"\n";
        run.exit_code = compare_exit::unreadable;
        return run;
    }
    std::vector<uint8_t> other;
    if (!request.with.empty() && !read_whole_file(request.with, other)) {
        run.err = "qrnplay: can't read \"" + request.with + "\"\n";
        run.exit_code = compare_exit::unreadable;
        return run;
    }
    // --with decides first; otherwise the host's player is used when given, and the default one
    // when not.
    const CompareResult result =
        !request.with.empty()     ? compare_with(bytes, other, options, host.tracker)
        : host.tracker != nullptr ? compare_song(bytes, options, *host.tracker)
                                  : compare_song(bytes, options);
    run.exit_code = exit_code_of(result.outcome);
    const bool compared =
        result.outcome == CompareOutcome::same || result.outcome == CompareOutcome::diverges;
    // JSON is written only for a comparison that was made, leaving out empty otherwise; the text
    // report is written for every outcome.
    if (request.json) {
        if (compared) run.out = compare_json(result, path);
    } else {
        run.out = compare_report(result, path);
    }
    if (!result.error.empty()) {
        // The text in result.conversion comes before the error line on err.
        run.err = result.conversion + "qrnplay: " + result.error + "\n";
    }
    // Appended after any error, one line for each render file written.
    for (const std::string& render : result.renders) {
        run.err += "qrnplay: wrote \"" + render + "\"\n";
    }
    return run;
}

}  // namespace s3m2qrn
