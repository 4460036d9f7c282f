/*
 * Turns a CompareResult into the text of a report. compare_report writes an optional rules line,
 * then one line per divergence (built by divergence_text from its place, what differs and how
 * long) followed by its explanation line, and ends with a length note, a summary and the
 * explanation counts. The helpers only read what they are given and return strings, formatting
 * numbers with snprintf into 256-byte buffers, so a longer line is cut short. The sign of a
 * divergence's amount picks the words, and its magnitude is printed.
 */
#include "compare/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "compare/explain.h"

namespace s3m2qrn {

namespace {

// The place a difference begins, as the tracker counts: "order 1 pattern 2 row 3 channel 4".
std::string place_text(const Divergence& d) {
    // A negative order, pattern or row leaves that part out; channel counts from zero but prints
    // from one, so row 3 on channel 0 with no order or pattern reads "row 3 channel 1".
    std::string place;
    if (d.order >= 0) place += "order " + std::to_string(d.order) + " ";
    if (d.pattern >= 0) place += "pattern " + std::to_string(d.pattern) + " ";
    if (d.row >= 0) place += "row " + std::to_string(d.row) + " ";
    return place + "channel " + std::to_string(d.channel + 1);
}

// A mirrored pan ignores amount; otherwise a positive amount means further left, so -2.5 prints
// "2.5 dB further right".
std::string pan_text(const Divergence& d) {
    if (d.mirrored) return "pan: mirrored, left and right swapped";
    char line[256];
    std::snprintf(line, sizeof line, "pan: %.1f dB further %s in the module", std::abs(d.amount),
                  d.amount > 0 ? "left" : "right");
    return line;
}

std::string notes_text(const Divergence& d) {
    char line[256];
    // only_module swaps which side is named as playing the note and which as lacking it.
    const char* plays = d.only_module ? "the module" : "the tracker";
    const char* lacks = d.only_module ? "the tracker" : "the module";
    // Under 50 cents either way the note counts as the strongest note itself; otherwise its offset
    // is given, so -700 prints "700 cents below its strongest".
    if (std::abs(d.amount) < 50) {
        std::snprintf(line, sizeof line,
                      "notes: %s plays its strongest note there (of an arpeggio or chord), which "
                      "%s does not",
                      plays, lacks);
    } else {
        std::snprintf(line, sizeof line,
                      "notes: %s plays a note %.0f cents %s its strongest there (of an arpeggio or "
                      "chord), which %s does not",
                      plays, std::abs(d.amount), d.amount > 0 ? "above" : "below", lacks);
    }
    return line;
}

// What differs, by kind.
std::string what_text(const Divergence& d) {
    char line[256];
    switch (d.kind) {
        case DivergenceKind::level:
            // A negative amount means softer: -3.24 prints "3.2 dB softer".
            std::snprintf(line, sizeof line, "level: %.1f dB %s in the module", std::abs(d.amount),
                          d.amount < 0 ? "softer" : "louder");
            return line;
        case DivergenceKind::missing:
            // For missing and extra, amount is printed with its sign, rounded to whole dB.
            std::snprintf(line, sizeof line,
                          "missing: the tracker plays (at %.0f dB) what the module leaves silent",
                          d.amount);
            return line;
        case DivergenceKind::extra:
            std::snprintf(line, sizeof line,
                          "extra: the module plays (at %.0f dB) what the tracker leaves silent",
                          d.amount);
            return line;
        case DivergenceKind::pitch:
            std::snprintf(line, sizeof line, "pitch: %.0f cents %s in the module",
                          std::abs(d.amount), d.amount > 0 ? "higher" : "lower");
            return line;
        case DivergenceKind::timing:
            // amount is in milliseconds, with ticks as the same span in ticks; a positive amount
            // means late, and a single note takes the singular wording.
            std::snprintf(line, sizeof line, "timing: %s %.0f ms (%.1f ticks) %s in the module",
                          d.notes == 1 ? "a note starts" : "notes start", std::abs(d.amount),
                          std::abs(d.ticks), d.amount > 0 ? "late" : "early");
            return line;
        case DivergenceKind::pan:
            return pan_text(d);
        case DivergenceKind::notes:
            return notes_text(d);
    }
    // Reached only for a kind value outside the listed ones, giving an empty description.
    return "";
}

// How long it lasts: the notes of a timing stretch, the seconds and rows of the others.
std::string length_text(const Divergence& d) {
    char line[256];
    if (d.kind == DivergenceKind::timing) {
        // A single note gets no length, since its line already says "a note starts".
        if (d.notes == 1) return "";
        std::snprintf(line, sizeof line, ", %d notes over %.2f s (%d rows)", d.notes, d.seconds,
                      d.rows);
        return line;
    }
    // Example: 1.5 s over 1 row prints ", for 1.50 s (1 row)".
    std::snprintf(line, sizeof line, ", for %.2f s (%d %s)", d.seconds, d.rows,
                  d.rows == 1 ? "row" : "rows");
    return line;
}

// What explains it, on its own indented line; a renderer's choice is labelled on the line
// itself.
std::string explanation_line(const Divergence& d) {
    const Explanation& e = d.explanation;
    switch (e.by) {
        case ExplainedBy::renderer_choice:
            return "";
        case ExplainedBy::nothing:
            return "    not explained by the report\n";
        case ExplainedBy::report:
            break;
    }
    std::string line = "    explained by the report: " + e.loss + " at " + e.place + ": " + e.title;
    // The hint is added only when present, after a semicolon.
    if (!e.hint.empty()) line += "; to change: " + e.hint;
    return line + "\n";
}

std::string divergence_line(const Divergence& d) {
    // The explanation line carries its own line end or is empty, so a difference takes one or two
    // lines.
    return divergence_text(d) + "\n" + explanation_line(d);
}

// "3 differences: 1 explained by the report, 1 the renderer's choices, 1 not explained".
std::string counts_line(const CompareResult& r) {
    // count_explanations does the tallying; only the words are chosen here, singular for exactly
    // one difference.
    const ExplanationCounts n = count_explanations(r.divergences);
    char line[256];
    std::snprintf(line, sizeof line,
                  "%zu %s: %zu explained by the report, %zu the renderer's choices, %zu not "
                  "explained\n",
                  n.differences, n.differences == 1 ? "difference" : "differences", n.report,
                  n.renderer_choices, n.nothing);
    return line;
}

// "5.00 s of 4 channels compared: 2 differences on 1 channel; the module's mix is ...".
std::string summary_line(const CompareResult& r) {
    char line[256];
    std::snprintf(line, sizeof line, "%.2f s of %d channels compared", r.seconds, r.channels);
    std::string summary = line;
    if (r.divergences.empty()) {
        summary += ": nothing audible differs";
    } else {
        // Distinct channels are collected by a linear search, so divergences on channels 0, 2 and
        // 0 give "3 differences on 2 channels".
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
    std::snprintf(line, sizeof line,
                  "; the module's mix is %.1f dB %s the tracker's (its mix gain, not a "
                  "difference)\n",
                  std::abs(r.gain_db), r.gain_db < 0 ? "below" : "above");
    return summary + line;
}

}  // namespace

std::string divergence_text(const Divergence& d) {
    std::string what = what_text(d) + length_text(d);
    // The renderer's choice label goes after the length, at the end of the text.
    if (d.renderer_choice) what += " [renderer's choice: " + d.choice + "]";
    return place_text(d) + ": " + what;
}

std::string compare_report(const CompareResult& r, const std::string& song_name) {
    char line[256];
    std::string out;
    // The rules line is written only when rules are named; version_word prints as four hex digits.
    if (!r.rules.empty()) {
        std::snprintf(line, sizeof line,
                      "%s plays \"%s\" by the rules of %s (tracker-version word 0x%04X)\n",
                      r.library.c_str(), song_name.c_str(), r.rules.c_str(), r.version_word);
        out += line;
    }
    // Any other outcome ends the report after the rules line, with no differences, summary or
    // counts.
    if (r.outcome != CompareOutcome::same && r.outcome != CompareOutcome::diverges) return out;
    for (const Divergence& d : r.divergences) out += divergence_line(d);
    // The length note appears when the two lengths differ by 0.25 s or more: 10.00 s against 10.30
    // s prints it, against 10.20 s it does not.
    if (std::abs(r.tracker_seconds - r.module_seconds) >= 0.25) {
        std::snprintf(line, sizeof line,
                      "the song lasts %.2f s in the tracker and %.2f s as the module; the "
                      "first %.2f s are compared\n",
                      r.tracker_seconds, r.module_seconds, r.seconds);
        out += line;
    }
    return out + summary_line(r) + counts_line(r);
}

}  // namespace s3m2qrn
