/*
 * Builds qrninfo's JSON for a module and for a loss report, and writes large loss reports straight
 * to text. module_json and losses_json build ordered_json trees, whose keys keep the order they
 * were inserted in. For reports with many places, append_object_text and append_array lay out text
 * the way dump(2) does, piece by piece. A MemberText callback can write chosen members itself.
 * append_losses_text and append_loss_groups_text use that callback to write each place straight
 * from the report, so no tree holding every place is ever built. Both forms take their fields from
 * group_json and place_json.
 */
#include "programs/qrninfo/json.h"

#include <algorithm>

#include "core/text.h"
#include "programs/qrninfo/qrninfo.h"
#include "qrn/effects.h"

namespace s3m2qrn {

using json = nlohmann::ordered_json;

json module_json(const QrnModule& m) {
    json out;
    out["size"] = m.file_size;
    out["title"] = printable_text(m.title.data(), m.title.size());
    out["channels"] = m.channel_count;
    out["pans"] = m.pans;
    out["speed"] = m.initial_speed;
    out["tempo"] = m.initial_tempo;
    out["orders"] = m.orders;
    json patterns = json::array();
    for (size_t p = 0; p < m.patterns.size(); ++p) {
        const QrnPattern& pattern = m.patterns[p];
        patterns.push_back({{"pattern", p},
                            {"offset", pattern.offset},
                            {"rows", pattern.rows.size()},
                            {"bytes", pattern.size}});
    }
    out["patterns"] = patterns;
    json instruments = json::array();
    for (size_t i = 0; i < m.instruments.size(); ++i) {
        const QrnInstrument& ins = m.instruments[i];
        instruments.push_back({{"instrument", i + 1},
                               {"name", printable_text(ins.name.data(), ins.name.size())},
                               {"length", ins.length},
                               {"loop_start", ins.loop_start},
                               {"loop_length", ins.loop_length},
                               {"volume", ins.volume},
                               {"rate_word", ins.rate_word},
                               {"rate_hz", rate_of_word(ins.rate_word)}});
    }
    out["instruments"] = instruments;
    out["sample_data_offset"] = m.sample_data_offset;
    const ModuleSizes sizes = module_sizes(m);
    out["sizes"] = {{"frame_and_headers", sizes.headers},
                    {"pattern_streams", sizes.patterns},
                    {"sample_data", sizes.samples},
                    {"total", sizes.total}};
    json effects = json::array();
    for (const EffectUse& u : effects_used(m)) {
        // effect_name takes a parameter byte. A subcommand is shifted into its high nibble, and an
        // effect without one (a negative subcommand) passes 0.
        const char* name = effect_name(u.code, u.subcommand < 0 ? 0 : uint8_t(u.subcommand << 4));
        json e = {{"code", u.code}};
        if (u.subcommand >= 0) e["subcommand"] = u.subcommand;
        // A code with no name gets an empty string rather than null.
        e["name"] = name ? name : "";
        e["count"] = u.count;
        effects.push_back(e);
    }
    out["effects"] = effects;
    out["valid"] = m.valid();
    json violations = json::array();
    for (const QrnViolation& v : m.violations) {
        violations.push_back({{"offset", v.offset}, {"message", v.message}});
    }
    out["violations"] = violations;
    return out;
}

namespace {

json place_json(const LossPlace& p, const LossReport& report) {
    json place = json::object();
    // A negative value means the place has no such coordinate, and its key is left out.
    auto field = [&](const char* key, int value) {
        if (value >= 0) place[key] = value;
    };
    field("order", p.order);
    field("pattern", p.pattern);
    field("row", p.row);
    field("channel", p.channel);
    field("instrument", p.instrument);
    // Instruments count from 1, so the name is at index instrument - 1, and it is looked up only
    // when the number lies within the report's list.
    if (p.instrument >= 1 && size_t(p.instrument) <= report.instrument_names.size()) {
        place["instrument_name"] = report.instrument_names[size_t(p.instrument - 1)];
    }
    place["what"] = p.what;
    return place;
}

// A group without its places.
json group_json(const LossGroup& g) {
    return {{"audibility", audibility_key(g.audibility)},
            {"kind", loss_kind_key(g.kind)},
            {"key", g.key},
            {"title", g.title},
            {"why", g.why},
            {"hint", g.hint},
            {"count", g.count},
            {"unit", loss_unit(g.kind, 2)}};
}

}  // namespace

json loss_totals_json(const LossReport& report) {
    json totals;
    // All three audibility keys are created first, in this order, so every one appears, with zeros
    // when no group has it.
    for (Audibility a : {Audibility::changes, Audibility::may_change, Audibility::none}) {
        totals[audibility_key(a)] = {{"kinds", 0}, {"places", 0}};
    }
    for (const LossGroup& g : report.groups) {
        json& total = totals[audibility_key(g.audibility)];
        // The counts are read back out of the tree before they are added to.
        total["kinds"] = total["kinds"].get<uint64_t>() + 1;
        total["places"] = total["places"].get<uint64_t>() + g.count;
    }
    return totals;
}

namespace {

std::string indent(int depth) { return std::string(size_t(2 * depth), ' '); }

// A value as dump(2) lays it out, moved `depth` levels in. Bytes of text that are no UTF-8
// become U+FFFD, as in the rest of qrninfo's JSON.
void append_value(std::string& out, const json& value, int depth) {
    // dump does not indent for the outer level, so every newline is followed by 2 * depth spaces.
    // That way the nested lines line up at the depth this value sits at.
    const std::string text = value.dump(2, ' ', false, json::error_handler_t::replace);
    for (char c : text) {
        out += c;
        if (c == '\n') out += indent(depth);
    }
}

// An array of `count` items, each appended at depth + 1 by `item`, laid out as dump(2) does.
template <typename Item>
void append_array(std::string& out, size_t count, int depth, Item item) {
    // An empty array is written as [] on one line, as dump writes it.
    if (count == 0) {
        out += "[]";
        return;
    }
    // Each item goes on its own line at one step deeper, with a comma after every item but the
    // last.
    out += "[\n";
    for (size_t k = 0; k < count; ++k) {
        out += indent(depth + 1);
        item(k);
        out += k + 1 < count ? ",\n" : "\n";
    }
    out += indent(depth) + "]";
}

}  // namespace

json losses_json(const LossReport& report) {
    json out;
    json groups = json::array();
    for (const LossGroup& g : report.groups) {
        json group = group_json(g);
        json places = json::array();
        for (const LossPlace& p : g.places) places.push_back(place_json(p, report));
        group["places"] = std::move(places);
        groups.push_back(std::move(group));
    }
    out["groups"] = std::move(groups);
    out["totals"] = loss_totals_json(report);
    return out;
}

void append_object_text(std::string& out, const json& object, int depth, const MemberText& text) {
    if (object.empty()) {
        out += "{}";
        return;
    }
    out += "{\n";
    size_t k = 0;
    for (const auto& [key, value] : object.items()) {
        out += indent(depth + 1);
        // The key is passed through json so that it is quoted and escaped as dump would do it.
        append_value(out, json(key), depth + 1);
        out += ": ";
        // The callback may write the value itself. When there is no callback or it declines, the
        // tree's own value is dumped.
        if (!text || !text(out, key, depth + 1)) append_value(out, value, depth + 1);
        // k counts the members written so far, and object.size() shows which member is the last.
        out += ++k < object.size() ? ",\n" : "\n";
    }
    out += indent(depth) + "}";
}

void append_loss_groups_text(std::string& out, const LossReport& report, int depth) {
    append_array(out, report.groups.size(), depth, [&](size_t k) {
        const LossGroup& g = report.groups[k];
        json group = group_json(g);
        // A null placeholder keeps places last in the group's key order, where the callback fills
        // it from the report.
        group["places"] = nullptr;
        // The places array sits inside the group object, which sits inside the groups array, so
        // the array goes at depth + 2 and each place object at depth + 3.
        append_object_text(out, group, depth + 1, [&](std::string&, const std::string& key, int) {
            if (key != "places") return false;
            append_array(out, g.places.size(), depth + 2, [&](size_t i) {
                append_value(out, place_json(g.places[i], report), depth + 3);
            });
            return true;
        });
    });
}

void append_losses_text(std::string& out, const LossReport& report, int depth) {
    // groups is a placeholder so that it comes before totals, and its text is written from the
    // report by the callback.
    const json losses = {{"groups", nullptr}, {"totals", loss_totals_json(report)}};
    append_object_text(out, losses, depth, [&](std::string&, const std::string& key, int) {
        if (key != "groups") return false;
        append_loss_groups_text(out, report, depth + 1);
        return true;
    });
}

}  // namespace s3m2qrn
