// libFuzzer target over the losses analysis of an S3M song that comes from elsewhere: the
// analysis keeping every place (qrninfo --losses --all), its text report and its JSON report.
// The input is that of fuzz_conversion: a byte that picks the -maxinstr value (1 + b % 128),
// then the S3M file.
//
// Besides the sanitizers' checks it stops on any broken invariant:
// - a refused song lists nothing; a song that converts keeps every place of every group;
// - the totals line of the text counts, under each heading, the kinds and places listed there;
// - the JSON, written a place at a time, is what its tree gives, parses back and holds the
//   same groups, places and totals;
// - every place named lies inside the song as its header declares it: patterns, orders and
//   instruments it has, rows 0 to 63, channels 0 to 31.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "convert/losses.h"
#include "core/source.h"
#include "programs/qrninfo/json.h"
#include "programs/qrninfo/qrninfo.h"

#include "fuzz/check.h"

namespace {

using namespace s3m2qrn;
using json = nlohmann::ordered_json;

constexpr Audibility audibilities[] = {Audibility::changes, Audibility::may_change,
                                       Audibility::none};

// What the S3M header declares, read here from its bytes: the counts at 0x20, 0x22 and 0x24.
struct Declared {
    int orders = 0, instruments = 0, patterns = 0;
};

Declared declared(std::span<const uint8_t> s3m) {
    auto u16 = [&](size_t at) { return at + 1 < s3m.size() ? s3m[at] | s3m[at + 1] << 8 : 0; };
    return {u16(0x20), u16(0x22), u16(0x24)};
}

std::string place_text(const LossPlace& p) {
    return "order " + std::to_string(p.order) + " pattern " + std::to_string(p.pattern) + " row " +
           std::to_string(p.row) + " channel " + std::to_string(p.channel) + " instrument " +
           std::to_string(p.instrument);
}

void check_places(const LossReport& report, const Declared& song) {
    for (const LossGroup& g : report.groups) {
        CHECK(g.count > 0 && g.places.size() == g.count, "a group does not keep every place",
              g.title);
        for (const LossPlace& p : g.places) {
            const bool inside = p.order >= -1 && p.order < song.orders && p.pattern >= -1 &&
                                p.pattern < song.patterns && p.row >= -1 && p.row < 64 &&
                                p.channel >= -1 && p.channel < 32 && p.instrument >= -1 &&
                                p.instrument != 0 && p.instrument <= song.instruments;
            CHECK(inside, "a place lies outside the song", g.title + ": " + place_text(p));
        }
    }
}

struct Totals {
    uint64_t kinds = 0, places = 0;
};

// The totals a report's groups add up to, under each audibility.
Totals totals_of(const LossReport& report, Audibility a) {
    Totals t;
    for (const LossGroup& g : report.groups) {
        if (g.audibility != a) continue;
        ++t.kinds;
        t.places += g.count;
    }
    return t;
}

// The text under each heading: "- title" lines of kinds, places indented by four spaces
// beside the "why:" and "to change:" lines; the last line gives the totals.
void check_text(const LossReport& report) {
    const std::string text = format_losses(report, "song.s3m");
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        CHECK(end != std::string::npos, "the text does not end with a line feed", text);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (report.failure != Failure::none || report.groups.empty()) {
        CHECK(lines.size() == 2, "a report without losses lists something", text);
        return;
    }
    Totals listed[3];
    int heading = -1;
    for (size_t k = 1; k + 1 < lines.size(); ++k) {
        const std::string& line = lines[k];
        bool is_heading = false;
        for (int a = 0; a < 3; ++a) {
            if (line == std::string(audibility_heading(audibilities[a])) + ":") {
                CHECK(a > heading, "a heading out of order", text);
                heading = a;
                is_heading = true;
            }
        }
        if (is_heading) continue;
        CHECK(heading >= 0, "a line before the first heading", line);
        if (line.rfind("- ", 0) == 0) {
            ++listed[heading].kinds;
        } else if (line.rfind("    why: ", 0) != 0 && line.rfind("    to change: ", 0) != 0) {
            CHECK(line.rfind("    ", 0) == 0 && line.rfind("    ... and ", 0) != 0,
                  "a line that is no place", line);
            ++listed[heading].places;
        }
    }
    std::string totals;
    for (int a = 0; a < 3; ++a) {
        const Totals t = totals_of(report, audibilities[a]);
        CHECK(listed[a].kinds == t.kinds && listed[a].places == t.places,
              "the text lists other kinds or places than the report has", text);
        auto count = [](uint64_t n, const char* one, const char* many) {
            return std::to_string(n) + " " + (n == 1 ? one : many);
        };
        totals += std::string(a == 0 ? "" : "; ") + audibility_heading(audibilities[a]) + ": " +
                  count(listed[a].kinds, "kind", "kinds") + ", " +
                  count(listed[a].places, "place", "places");
    }
    CHECK(lines.back() == totals, "the totals line does not count what is listed",
          lines.back() + "\n" + totals);
}

// The JSON as qrninfo writes it, a place at a time, laid out as the tree would be.
void check_json(const LossReport& report) {
    std::string text;
    append_losses_text(text, report, 0);
    CHECK(text == losses_json(report).dump(2, ' ', false, json::error_handler_t::replace),
          "the JSON written a place at a time is not the tree's", text);
    const json doc = json::parse(text, nullptr, false);
    CHECK(!doc.is_discarded(), "the JSON does not parse", text);
    CHECK(doc["groups"].size() == report.groups.size(), "the JSON's groups", text);
    for (size_t k = 0; k < report.groups.size(); ++k) {
        const json& g = doc["groups"][k];
        CHECK(g["count"] == report.groups[k].count && g["places"].size() == report.groups[k].count,
              "the JSON's places of a group", g.dump());
    }
    for (Audibility a : audibilities) {
        const Totals t = totals_of(report, a);
        const json& total = doc["totals"][audibility_key(a)];
        CHECK(total["kinds"] == t.kinds && total["places"] == t.places, "the JSON's totals",
              doc["totals"].dump());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int max_instruments = 1 + data[0] % instrument_slots;
    const std::span<const uint8_t> s3m(data + 1, size - 1);

    MemorySource source(s3m);
    const LossReport report = analyze_losses(source, max_instruments, all_loss_places);
    CHECK(report.failure == Failure::none || report.groups.empty(), "a refused song lists losses");
    check_places(report, declared(s3m));
    check_text(report);
    check_json(report);
    return 0;
}
