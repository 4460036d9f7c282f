#include "programs/qrninfo/json.h"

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
        const char* name = effect_name(u.code, u.subcommand < 0 ? 0 : uint8_t(u.subcommand << 4));
        json e = {{"code", u.code}};
        if (u.subcommand >= 0) e["subcommand"] = u.subcommand;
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

json losses_json(const LossReport& report) {
    json out;
    json groups = json::array();
    json totals;
    for (Audibility a : {Audibility::changes, Audibility::may_change, Audibility::none}) {
        totals[audibility_key(a)] = {{"kinds", 0}, {"places", 0}};
    }
    for (const LossGroup& g : report.groups) {
        json places = json::array();
        for (const LossPlace& p : g.places) {
            json place = json::object();
            auto field = [&](const char* key, int value) {
                if (value >= 0) place[key] = value;
            };
            field("order", p.order);
            field("pattern", p.pattern);
            field("row", p.row);
            field("channel", p.channel);
            field("instrument", p.instrument);
            if (p.instrument >= 1 && size_t(p.instrument) <= report.instrument_names.size()) {
                place["instrument_name"] = report.instrument_names[size_t(p.instrument - 1)];
            }
            place["what"] = p.what;
            places.push_back(place);
        }
        groups.push_back({{"audibility", audibility_key(g.audibility)},
                          {"kind", loss_kind_key(g.kind)},
                          {"key", g.key},
                          {"title", g.title},
                          {"why", g.why},
                          {"hint", g.hint},
                          {"count", g.count},
                          {"unit", loss_unit(g.kind, 2)},
                          {"places", places}});
        json& total = totals[audibility_key(g.audibility)];
        total["kinds"] = total["kinds"].get<uint64_t>() + 1;
        total["places"] = total["places"].get<uint64_t>() + g.count;
    }
    out["groups"] = groups;
    out["totals"] = totals;
    return out;
}

}  // namespace s3m2qrn
