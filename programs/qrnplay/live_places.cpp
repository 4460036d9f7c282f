/*
 * Gathers the places n and N step through for an S3M song. sound_places reads the conversion's
 * loss report, keeps only the groups that change the sound, and maps each place's order-list
 * position to the module's order. add_heard then folds in the comparison's differences: each one
 * the report explains joins that report place, and the rest become places of their own. Both keep
 * `located` sorted by position, row and channel. places_line and place_lines turn the result into
 * the verdict's lines.
 */
#include "programs/qrnplay/live_places.h"

#include <algorithm>
#include <iterator>
#include <tuple>

#include "compare/places.h"
#include "compare/report.h"
#include "convert/losses.h"

namespace s3m2qrn {

namespace {

// A place that is a whole order (no row) spans its pattern: an S3M pattern's 64 rows.
constexpr int whole_order_rows = 64;

// The first order-list position that plays `pattern`, -1 when none does.
int first_position_of(const std::vector<int>& s3m_orders, const std::vector<int>& module_orders,
                      int pattern) {
    // Positions with a negative module order are passed over, so the position found is one the
    // module plays.
    for (size_t p = 0; p < module_orders.size(); ++p)
        if (module_orders[p] >= 0 && s3m_orders[p] == pattern) return int(p);
    return -1;
}

std::string what_of(const SoundPlace& s, const LossPlace& p) {
    std::string out = "order " + std::to_string(s.position) + " pattern " +
                      std::to_string(s.pattern) + " row " + std::to_string(s.row);
    // Channels are kept from 0 and shown from 1.
    if (s.channel >= 0) out += " channel " + std::to_string(s.channel + 1);
    if (!p.what.empty()) out += ": " + p.what;
    return out;
}

// The song's order: by order-list position, row and channel.
bool before(const SoundPlace& a, const SoundPlace& b) {
    // Compared as a tuple, so a place with channel -1 comes just before channel 0 of the same
    // position and row.
    return std::tie(a.position, a.row, a.channel) < std::tie(b.position, b.row, b.channel);
}

// A report place's words as the comparison's explanation gives them: "pattern 0 row 2 channel 1".
std::string explained_place(const SoundPlace& s) {
    std::string out = "pattern " + std::to_string(s.pattern) + " row " + std::to_string(s.row);
    if (s.channel >= 0) out += " channel " + std::to_string(s.channel + 1);
    return out;
}

// The report's place whose item explains `d`, preferring the one at the difference's order;
// nullptr when the report's item is not at a place n goes to.
SoundPlace* place_explaining(std::vector<SoundPlace>& located, const Divergence& d) {
    const Explanation& e = d.explanation;
    if (e.by != ExplainedBy::report) return nullptr;
    SoundPlace* found = nullptr;
    for (SoundPlace& s : located) {
        // Skips heard differences and any report place whose words differ from the explanation's;
        // rfind at 0 tests that the explanation's title begins with the place's title.
        if (s.difference || explained_place(s) != e.place || e.title.rfind(s.title, 0) != 0)
            continue;
        // A match at the difference's own order wins at once; otherwise the first match is kept.
        if (s.position == d.order) return &s;
        if (!found) found = &s;
    }
    return found;
}

// What explains a difference heard, as its second line says it.
std::string explained_text(const Divergence& d) {
    const Explanation& e = d.explanation;
    switch (e.by) {
        case ExplainedBy::renderer_choice:
            return "the renderer's choice: " + d.choice;
        case ExplainedBy::report:
            return "explained by the report at " + e.place + ": " + e.title;
        case ExplainedBy::nothing:
            break;
    }
    return "not explained by the report";
}

}  // namespace

SoundPlaces sound_places(std::span<const uint8_t> s3m, int max_instruments) {
    SoundPlaces out;
    const LossReport report = analyze_losses(s3m, max_instruments, all_loss_places);
    const std::vector<int> s3m_orders = s3m_order_list(s3m);
    const std::vector<int> module_orders = module_order_of_position(s3m);
    for (const LossGroup& g : report.groups) {
        if (g.audibility != Audibility::changes) continue;
        out.count += g.count;
        for (const LossPlace& p : g.places) {
            // A place with no order but a pattern falls back to the first position playing that
            // pattern; a place with neither, or one the module does not play, is dropped.
            int position = p.order;
            if (position < 0 && p.pattern >= 0)
                position = first_position_of(s3m_orders, module_orders, p.pattern);
            if (position < 0 || size_t(position) >= module_orders.size() ||
                module_orders[size_t(position)] < 0)
                continue;
            SoundPlace s;
            s.order = size_t(module_orders[size_t(position)]);
            s.position = position;
            s.pattern = s3m_orders[size_t(position)];
            // Row -1 means the whole order: it starts at row 0 and spans 64 rows.
            s.row = std::max(p.row, 0);
            if (p.row < 0) s.rows = whole_order_rows;
            s.channel = p.channel;
            s.what = what_of(s, p);
            s.title = g.title;
            s.hint = g.hint;
            out.located.push_back(std::move(s));
        }
    }
    // Stable, so places at the same position, row and channel keep the report's group order.
    std::stable_sort(out.located.begin(), out.located.end(), before);
    return out;
}

void add_heard(SoundPlaces& places, const CompareResult& heard, std::span<const uint8_t> s3m) {
    const std::vector<int> s3m_orders = s3m_order_list(s3m);
    const std::vector<int> module_orders = module_order_of_position(s3m);
    std::vector<SoundPlace> own;
    for (const Divergence& d : heard.divergences) {
        const std::string text = divergence_text(d);
        // The text begins with the place: "order 1 pattern 4 row 54 channel 5: pitch: ...".
        const size_t colon = text.find(": ");
        SoundPlace* at = place_explaining(places.located, d);
        if (at) {
            at->heard.push_back(colon == std::string::npos ? text : text.substr(colon + 2));
            // Counts the differences attached to report places; the total set below includes them
            // too.
            ++places.differences_at_places;
            continue;
        }
        if (d.order < 0 || size_t(d.order) >= module_orders.size() ||
            module_orders[size_t(d.order)] < 0)
            continue;
        SoundPlace s;
        s.order = size_t(module_orders[size_t(d.order)]);
        s.position = d.order;
        s.pattern = s3m_orders[size_t(d.order)];
        s.row = std::max(d.row, 0);
        // A difference spans at least one row.
        s.rows = std::max(d.rows, 1);
        s.channel = d.channel;
        s.what = "heard at " + text;
        s.title = explained_text(d);
        s.hint = d.explanation.hint;
        s.difference = true;
        own.push_back(std::move(s));
    }
    places.differences = heard.divergences.size();
    places.located.insert(places.located.end(), std::make_move_iterator(own.begin()),
                          std::make_move_iterator(own.end()));
    // Re-sorting moves the new differences in among the report's places in song order.
    std::stable_sort(places.located.begin(), places.located.end(), before);
}

namespace {

// What the comparison heard, or how far it is.
std::string heard_words(const SoundPlaces& places, const std::string& comparing) {
    // The count stays empty until the comparison is done, so until then the caller's progress
    // words are shown.
    if (!places.differences) return comparing;
    const size_t n = *places.differences;
    if (n == 0) return "the comparison hears no difference";
    std::string words =
        "the comparison hears " + std::to_string(n) + (n == 1 ? " difference" : " differences");
    if (places.differences_at_places > 0)
        words += ", " + std::to_string(places.differences_at_places) + " at the report's places";
    return words;
}

}  // namespace

std::string places_line(const SoundPlaces& places, const std::string& comparing) {
    const auto of_report = size_t(std::count_if(places.located.begin(), places.located.end(),
                                                [](const SoundPlace& p) { return !p.difference; }));
    std::string line;
    if (places.count > 0) {
        line = places.count == 1 ? "1 place changes the sound"
                                 : std::to_string(places.count) + " places change the sound";
        // With no report place in the patterns, the count is still given, with where to look.
        if (of_report == 0) line += " (none in the patterns): qrninfo --losses lists it";
    }
    // The report's places come first, n next after them, as before the comparison is done.
    if (of_report > 0) line += ": n next";
    const std::string heard = heard_words(places, comparing);
    if (!heard.empty()) line += line.empty() ? heard : "; " + heard;
    if (of_report == 0 && !places.located.empty()) line += ": n next";
    return line;
}

std::vector<std::string> place_lines(const SoundPlaces& places, int index,
                                     const std::string& comparing) {
    // Index -1 (no place gone to yet), or any index past the list, gives the one summary line.
    if (index < 0 || size_t(index) >= places.located.size())
        return {places_line(places, comparing)};
    const SoundPlace& p = places.located[size_t(index)];
    std::vector<std::string> lines = {"place " + std::to_string(index + 1) + " of " +
                                          std::to_string(places.located.size()) + ": " + p.what +
                                          " (n next, N previous)",
                                      "  " + p.title};
    if (!p.hint.empty()) lines.push_back("  to change: " + p.hint);
    for (const std::string& h : p.heard) lines.push_back("  heard: " + h);
    return lines;
}

}  // namespace s3m2qrn
