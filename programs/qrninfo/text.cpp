// qrninfo's text for people: the summary, the pattern view, the verdict, the legend and the
// losses report. Channels count from 1 here, as every tracker shows them; patterns, rows and
// orders from 0; instruments from 1.
#include <algorithm>
#include <map>
#include <set>

#include "core/text.h"
#include "programs/qrninfo/qrninfo.h"
#include "qrn/effects.h"
#include "qrn/layout.h"

namespace s3m2qrn {

namespace {

// Hands printable_text the whole fixed-width array, all N bytes, so a title or instrument name is
// shown from its full field rather than from a length the caller chooses.
template <size_t N>
std::string field_text(const std::array<uint8_t, N>& field) {
    return printable_text(field.data(), N);
}

// An effect as the legend names it: "0A volume slide (code 10)"; code 14 by its sub-command,
// "0E9x retrigger (code 14)".
std::string legend_entry(uint8_t code, int subcommand) {
    // The sub-command goes into the parameter's high nibble, so effect_name sees the same byte a
    // pattern holds: sub-command 9 gives parameter 0x90, and -1 (no sub-command) gives 0.
    const uint8_t parameter = subcommand < 0 ? 0 : uint8_t(subcommand << 4);
    const char* name = effect_name(code, parameter);
    std::string shown = format_text("%02X", code);
    // With a sub-command the code gains a hex digit and an "x", e.g. code 14 with sub 9 shows as
    // "0E9x".
    if (subcommand >= 0) shown += format_text("%Xx", subcommand);
    return shown + " " + (name ? name : "not a Quarnel effect") + format_text(" (code %d)", code);
}

// Only a count of exactly 1 takes the singular: 1 gives "1 kind", while 0 and 2 give "0 kinds" and
// "2 kinds".
std::string count_text(uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

// Counts every entry that carries an effect, across all patterns and rows. Extended effects are
// keyed by their sub-command (the parameter's high nibble) and others by -1, so E9x and ECx are
// counted apart. The std::map keeps the keys sorted, so the list comes out by code, then by
// sub-command.
std::vector<EffectUse> effects_used(const QrnModule& m) {
    std::map<std::pair<int, int>, uint64_t> counts;
    for (const QrnPattern& pattern : m.patterns) {
        for (const QrnRow& row : pattern.rows) {
            for (const QrnEntry& e : row.entries) {
                if (!e.has_effect) continue;
                const int sub = e.effect == effect_code::extended ? e.parameter >> 4 : -1;
                ++counts[{e.effect, sub}];
            }
        }
    }
    std::vector<EffectUse> out;
    out.reserve(counts.size());
    for (const auto& [key, count] : counts) out.push_back({uint8_t(key.first), key.second, count});
    return out;
}

// Splits the file into three consecutive parts that always add up to file_size. The headers end
// after the frame and one header per instrument. The pattern streams run from there to the sample
// data, and the samples run to the end.
ModuleSizes module_sizes(const QrnModule& m) {
    using namespace qrn_layout;
    ModuleSizes s;
    s.total = m.file_size;
    const uint64_t headers_end =
        uint64_t(frame_size) + uint64_t(instrument_header_size) * m.instrument_count;
    s.headers = std::min(headers_end, s.total);
    // Clamping keeps every part non-negative even when the offsets disagree with the file. For
    // example, total 1000 with headers_end 1200 gives headers 1000, patterns 0 and samples 0, and
    // a sample_data_offset below the headers' end gives zero bytes of patterns.
    const uint64_t samples_at = std::clamp<uint64_t>(m.sample_data_offset, s.headers, s.total);
    s.patterns = samples_at - s.headers;
    s.samples = s.total - samples_at;
    return s;
}

// Builds the plain-text summary: header fields, order list, pattern table, instrument table, the
// three-way size split from module_sizes, and the effects that effects_used finds.
std::string format_summary(const QrnModule& m, const std::string& path) {
    std::string out = format_text("File: %s (%llu bytes)\n", path.c_str(),
                                  static_cast<unsigned long long>(m.file_size));
    out += "Title: \"" + field_text(m.title) + "\"\n";
    out += format_text("Channels: %d, pans", m.channel_count);
    for (uint8_t pan : m.pans) out += format_text(" %d", pan);
    out += " (0 left, 64 centre, 128 right)\n";
    out += format_text("Speed %d, tempo %d\n", m.initial_speed, m.initial_tempo);
    out += format_text("Orders (%zu):", m.orders.size());
    for (uint8_t order : m.orders) out += format_text(" %d", order);
    out += format_text("\nPatterns (%zu):\n", m.patterns.size());
    // The column heading is written only when there is at least one row to head.
    if (!m.patterns.empty()) out += "  pattern  offset  rows  bytes\n";
    for (size_t p = 0; p < m.patterns.size(); ++p) {
        const QrnPattern& pattern = m.patterns[p];
        out += format_text("  %7zu  %6u  %4zu  %5u\n", p, pattern.offset, pattern.rows.size(),
                           pattern.size);
    }
    out += format_text("Instruments (%zu):\n", m.instruments.size());
    out +=
        "    #  name                     length  loop start  loop length  volume  rate word  rate "
        "Hz\n";
    for (size_t i = 0; i < m.instruments.size(); ++i) {
        const QrnInstrument& ins = m.instruments[i];
        // Instruments are numbered from 1 here, matching how pattern cells name them.
        out += format_text("  %3zu  %-22s %7u  %10u  %11u  %6u  %9u  %7u\n", i + 1,
                           field_text(ins.name).c_str(), ins.length, ins.loop_start,
                           ins.loop_length, ins.volume, ins.rate_word, rate_of_word(ins.rate_word));
    }
    out += format_text("Sample data at %u\n", m.sample_data_offset);
    const ModuleSizes sizes = module_sizes(m);
    out += format_text(
        "Sizes: frame and headers %llu, pattern streams %llu, sample data %llu, total %llu "
        "bytes\n",
        static_cast<unsigned long long>(sizes.headers),
        static_cast<unsigned long long>(sizes.patterns),
        static_cast<unsigned long long>(sizes.samples),
        static_cast<unsigned long long>(sizes.total));
    const std::vector<EffectUse> used = effects_used(m);
    out += format_text("Effects used (%zu; a player for this module needs only these):\n",
                       used.size());
    for (const EffectUse& u : used) {
        out += format_text("  %-42s %7llu\n", legend_entry(u.code, u.subcommand).c_str(),
                           static_cast<unsigned long long>(u.count));
    }
    return out;
}

// Shows one pattern, or every pattern when view.pattern is negative, for the channels
// first_channel to last_channel (counted from 0). It collects the effects it actually displays for
// a legend at the end.
std::string format_patterns(const QrnModule& m, const PatternView& view) {
    std::string out;
    const int first = view.first_channel;
    // The last channel is clipped to the module's channel count; a range with first past last
    // yields no cells.
    const int last = std::min(view.last_channel, int(m.channel_count) - 1);
    std::set<std::pair<int, int>> shown_effects;
    for (size_t p = 0; p < m.patterns.size(); ++p) {
        if (view.pattern >= 0 && size_t(view.pattern) != p) continue;
        const QrnPattern& pattern = m.patterns[p];
        out += format_text("\nPattern %zu (offset %u, %zu rows, %u bytes)\nrow", p, pattern.offset,
                           pattern.rows.size(), pattern.size);
        for (int c = first; c <= last; ++c) out += format_text(" | channel %-7d", c + 1);
        while (out.back() == ' ') out.pop_back();
        out += "\n";
        for (size_t r = 0; r < pattern.rows.size(); ++r) {
            // One slot per shown channel; a channel with no entry in the row stays null for
            // cell_text. If two entries name the same channel, the later one wins.
            std::vector<const QrnEntry*> cells(size_t(std::max(last - first + 1, 0)), nullptr);
            for (const QrnEntry& e : pattern.rows[r].entries) {
                if (e.channel < first || e.channel > last) continue;
                cells[size_t(e.channel - first)] = &e;
                if (e.has_effect) {
                    shown_effects.insert(
                        {e.effect, e.effect == effect_code::extended ? e.parameter >> 4 : -1});
                }
            }
            out += format_text(" %02zu", r);
            for (const QrnEntry* e : cells) out += " | " + cell_text(e);
            out += "\n";
        }
    }
    // The std::set lists each (code, sub-command) pair once, ordered by code and then sub-command.
    if (!shown_effects.empty()) {
        out += "\nEffects shown:";
        const char* separator = " ";
        for (const auto& [code, sub] : shown_effects) {
            out += separator + legend_entry(uint8_t(code), sub);
            separator = ", ";
        }
        out += "\n";
    }
    return out;
}

// Lists every code up to effect_code::highest that effect_name knows. The extended code is instead
// expanded into the five sub-commands named in the loop below; other extended sub-commands are not
// listed.
std::string format_legend() {
    std::string out =
        "A pattern cell: note (C-4; ^^^ note cut), instrument (from 1), vNN volume or pNN pan "
        "(0 to 64), then the effect code and parameter in hexadecimal, 0A0F for volume slide 0F.\n"
        "Effect codes:\n";
    for (int code = 0; code <= effect_code::highest; ++code) {
        if (code == effect_code::extended) {
            for (int sub : {0x1, 0x2, 0x9, 0xC, 0xD})
                out += "  " + legend_entry(uint8_t(code), sub) + "\n";
        } else if (effect_name(uint8_t(code), 0) != nullptr) {
            out += "  " + legend_entry(uint8_t(code), -1) + "\n";
        }
    }
    return out;
}

std::string format_verdict(const QrnModule& m) {
    if (m.valid()) return "valid\n";
    std::string out = format_text("not valid: %zu violation%s\n", m.violations.size(),
                                  m.violations.size() == 1 ? "" : "s");
    for (const QrnViolation& v : m.violations) {
        out += format_text("  offset %llu: %s\n", static_cast<unsigned long long>(v.offset),
                           v.message.c_str());
    }
    return out;
}

// Joins the place's parts in a fixed order and leaves out any that are negative. Channels are
// shown from 1. For example, order 2, pattern 5, row 16, channel index 2 and what "x" reads "order
// 2 pattern 5 row 16 channel 3: x".
std::string loss_place_text(const LossPlace& p, const LossReport& report) {
    std::string out;
    auto part = [&](const char* name, int value) {
        if (value < 0) return;
        if (!out.empty()) out += " ";
        out += std::string(name) + " " + std::to_string(value);
    };
    part("order", p.order);
    part("pattern", p.pattern);
    part("row", p.row);
    part("channel", p.channel < 0 ? -1 : p.channel + 1);
    part("instrument", p.instrument);
    // The instrument's name is added only when its number falls within instrument_names and the
    // name is not empty.
    if (p.instrument >= 1 && size_t(p.instrument) <= report.instrument_names.size() &&
        !report.instrument_names[size_t(p.instrument - 1)].empty()) {
        out += " \"" + report.instrument_names[size_t(p.instrument - 1)] + "\"";
    }
    if (!p.what.empty()) out += (out.empty() ? "" : ": ") + p.what;
    return out;
}

// Reports a refused song as one line and nothing else. Otherwise it prints the groups under three
// headings, in the fixed order changes, may_change, none, and ends with a totals line for all
// three.
std::string format_losses(const LossReport& report, const std::string& path) {
    std::string out = "Losses converting \"" + path + "\":\n";
    if (report.failure != Failure::none) {
        std::string message = failure_text(report.failure).message;
        while (!message.empty() && message.back() == '\n') message.pop_back();
        return out + "  the converter refuses this song: " + message + "\n";
    }
    if (report.groups.empty()) return out + "  nothing is lost\n";
    std::string totals;
    for (Audibility a : {Audibility::changes, Audibility::may_change, Audibility::none}) {
        uint64_t kinds = 0, places = 0;
        for (const LossGroup& g : report.groups) {
            if (g.audibility != a) continue;
            // The post-increment writes the heading just before the first group of this
            // audibility, so an audibility with no groups gets no heading.
            if (kinds++ == 0) out += std::string(audibility_heading(a)) + ":\n";
            places += g.count;
            out += "- " + g.title;
            if (loss_counted(g.kind)) {
                out += " (" + std::to_string(g.count) + " " + loss_unit(g.kind, g.count) + ")";
            }
            out += "\n    why: " + g.why + "\n    to change: " + g.hint + "\n";
            for (const LossPlace& p : g.places) out += "    " + loss_place_text(p, report) + "\n";
            // The group lists fewer places than it counts; the rest are summed up in a single
            // line.
            if (g.count > g.places.size()) {
                out += "    ... and " + std::to_string(g.count - g.places.size()) +
                       " more (--all lists every one)\n";
            }
        }
        // Every audibility appears in the totals, even one with no groups, e.g. "none: 0 kinds, 0
        // places".
        totals += std::string(totals.empty() ? "" : "; ") + audibility_heading(a) + ": " +
                  count_text(kinds, "kind", "kinds") + ", " + count_text(places, "place", "places");
    }
    return out + totals + "\n";
}

}  // namespace s3m2qrn
