#include "programs/qrnplay/live_places.h"

#include <algorithm>
#include <tuple>

#include "compare/places.h"
#include "convert/losses.h"

namespace s3m2qrn {

namespace {

// The first order-list position that plays `pattern`, -1 when none does.
int first_position_of(const std::vector<int>& s3m_orders, const std::vector<int>& module_orders,
                      int pattern) {
    for (size_t p = 0; p < module_orders.size(); ++p)
        if (module_orders[p] >= 0 && s3m_orders[p] == pattern) return int(p);
    return -1;
}

std::string what_of(const SoundPlace& s, const LossPlace& p) {
    std::string out = "order " + std::to_string(s.position) + " pattern " +
                      std::to_string(s.pattern) + " row " + std::to_string(s.row);
    if (s.channel >= 0) out += " channel " + std::to_string(s.channel + 1);
    if (!p.what.empty()) out += ": " + p.what;
    return out;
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
            s.row = std::max(p.row, 0);
            s.channel = p.channel;
            s.what = what_of(s, p);
            s.title = g.title;
            s.hint = g.hint;
            out.located.push_back(std::move(s));
        }
    }
    std::stable_sort(
        out.located.begin(), out.located.end(), [](const SoundPlace& a, const SoundPlace& b) {
            return std::tie(a.position, a.row, a.channel) < std::tie(b.position, b.row, b.channel);
        });
    return out;
}

std::string places_line(const SoundPlaces& places) {
    if (places.count == 0) return "";
    std::string line = places.count == 1
                           ? "1 place changes the sound"
                           : std::to_string(places.count) + " places change the sound";
    if (places.located.empty()) return line + " (none in the patterns): qrninfo --losses lists it";
    return line + ": n next";
}

std::vector<std::string> place_lines(const SoundPlaces& places, int index) {
    if (index < 0 || size_t(index) >= places.located.size()) return {places_line(places)};
    const SoundPlace& p = places.located[size_t(index)];
    return {"place " + std::to_string(index + 1) + " of " + std::to_string(places.located.size()) +
                ": " + p.what + " (n next, N previous)",
            "  " + p.title, "  to change: " + p.hint};
}

}  // namespace s3m2qrn
