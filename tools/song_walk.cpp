#include "tools/song_walk.h"

#include <algorithm>

#include "core/flow.h"
#include "core/song.h"
#include "core/source.h"
#include "s3m/reader.h"

namespace s3m2qrn::song_edits {

namespace {

namespace l = s3m_layout;

// Frames of a sample's sound, 8-bit signed, from the file as stored (16-bit: the high byte).
std::vector<int> sample_frames(std::span<const uint8_t> bytes, const S3mSampleHeaderView& view,
                               bool unsigned_data) {
    const int64_t at = l::sample_data_position(view.sample_pointer_high(),
                                               view.sample_pointer_low(), int64_t(bytes.size()));
    const int width = (view.flags() & l::sixteen_bit_flag) ? 2 : 1;
    std::vector<int> out;
    for (int64_t i = 0; i < view.length(); ++i) {
        const int64_t byte = at + i * width + width - 1;
        if (byte < 0 || size_t(byte) >= bytes.size()) break;
        out.push_back(unsigned_data ? int(bytes[size_t(byte)]) - 128
                                    : int(int8_t(bytes[size_t(byte)])));
    }
    return out;
}

constexpr double forever = 1e9;

double heard_seconds(const std::vector<int>& frames, const S3mSampleHeaderView& view,
                     int32_t c2spd) {
    constexpr size_t block = 256;
    std::vector<double> power;
    for (size_t b = 0; b < frames.size(); b += block) {
        double sum = 0;
        const size_t end = std::min(frames.size(), b + block);
        for (size_t i = b; i < end; ++i) sum += double(frames[i]) * frames[i];
        power.push_back(sum / double(end - b));
    }
    if (power.empty()) return 0;
    const double floor = *std::max_element(power.begin(), power.end()) / 100;  // -20 dB
    size_t last = 0;
    for (size_t b = 0; b < power.size(); ++b) {
        if (power[b] >= floor) last = b + 1;
    }
    const bool looped = (view.flags() & l::loop_flag) != 0 && view.loop_end() > view.loop_begin();
    if (looped && size_t(view.loop_end()) / block + 1 >= last &&
        size_t(std::max(0, view.loop_begin())) / block < last) {
        return forever;
    }
    return double(std::min(frames.size(), last * block)) / c2spd;
}

void read_instruments(Song& s, Source& source, int64_t table, uint32_t count) {
    const S3mBytes bytes{source};
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t at = int64_t(bytes.u16(table + 2 * int64_t(i))) * l::paragraph;
        const S3mSampleHeaderView view = S3mSampleHeaderView::read(source, at);
        Instrument ins;
        const int32_t c2spd = view.c2spd();
        ins.sounds = view.whole() && view.type() == l::sample_type && view.length() > 0 &&
                     view.volume() > 0 && c2spd > 0;
        ins.volume = int(std::min<uint32_t>(view.volume(), 64));
        if (ins.sounds) {
            const bool unsigned_data = s.header.sample_format() == l::unsigned_samples;
            ins.seconds = heard_seconds(sample_frames(s.bytes, view, unsigned_data), view, c2spd);
        }
        s.instruments.push_back(ins);
    }
}

void read_patterns(Song& s, Source& source, uint32_t count) {
    const S3mBytes bytes{source};
    for (uint32_t i = 0; i < count; ++i) {
        Pattern p;
        for (auto& row : p.cell) row.fill(-1);
        const int64_t para = bytes.u16(s.pattern_table + 2 * int64_t(i));
        if (para != 0 && bytes.holds(para * l::paragraph, 2)) {
            p.present = true;
            p.at = para * l::paragraph;
            p.length = bytes.u16(p.at);
            const int64_t held = std::min<int64_t>(p.length, bytes.size() - p.at - 2);
            const auto packed = s.bytes.subspan(size_t(p.at + 2), size_t(held));
            p.rows = walk_packed_rows(packed, [&](int row, const PackedEntry& e) {
                         p.cell[size_t(row)][size_t(e.channel)] = int(p.entries.size());
                         p.entries.emplace_back(row, e);
                         p.used += 1 + (e.has_note ? 2 : 0) + (e.has_volume ? 1 : 0) +
                                   (e.has_command ? 2 : 0);
                     }).rows;
            p.used += p.rows;  // each row's end byte
        }
        s.patterns.push_back(std::move(p));
    }
}

// The speed (A) and tempo (T) a row sets, for itself and the rows after it.
void set_timing(const Song& s, Step& step) {
    for (int c = 0; c < channels; ++c) {
        const PackedEntry* e = entry_at(s, step, c);
        if (e == nullptr || !e->has_command) continue;
        if (e->command == command_of('A') && e->info > 0) step.speed = e->info;
        if (e->command == command_of('T') && e->info >= 0x20) step.tempo = e->info;
    }
}

// What a row's commands ask of the flow, in the song's own order numbers: a jump names an S3M
// order-list position, which `positions` renumbers as the converter does.
flow::RowCommands row_commands(const Song& s, const Step& step, const OrderPositions& positions) {
    flow::RowCommands commands;
    for (int c = 0; c < channels; ++c) {
        const PackedEntry* e = entry_at(s, step, c);
        if (e == nullptr || !e->has_command) continue;
        if (e->command == command_of('B')) commands.jump_to(positions.target(e->info));
        if (e->command == command_of('C')) commands.break_to(e->info);
        if (e->command == command_of('S') && (e->info >> 4) == 0xB) commands.loop_command(e->info);
    }
    return commands;
}

// The rows the song plays, in order, as the player's own walk takes them (the order list, its
// separators passed over, jumps, breaks and pattern loops followed; the song ends past its last
// order or at a row it played before). A row of a pattern the file lacks plays silence: it is
// timed but not listed.
void walk(Song& s) {
    const OrderPositions positions = s3m_order_positions(s.bytes);
    Step step;
    if (s.header.initial_speed() > 0) step.speed = int(s.header.initial_speed());
    if (s.header.initial_tempo() >= 0x20) step.tempo = int(s.header.initial_tempo());
    flow::walk_song(size_t(positions.kept), [&](flow::Place place, int) {
        step.order = positions.position_of(int(place.order));
        step.row = place.row;
        const uint8_t pattern = s.orders[size_t(step.order)];
        if (pattern >= s.patterns.size() || !s.patterns[pattern].present) {
            step.seconds += step.speed * 2.5 / step.tempo;
            return flow::RowCommands{};
        }
        step.pattern = pattern;
        set_timing(s, step);
        s.played.push_back(step);
        // A tick lasts 2.5 / tempo seconds.
        step.seconds += step.speed * 2.5 / step.tempo;
        return row_commands(s, step, positions);
    });
}

}  // namespace

std::optional<Song> read_song(std::span<const uint8_t> bytes, std::string& error) {
    MemorySource source(bytes);
    Song s;
    s.bytes = bytes;
    s.header = S3mHeaderView::read(source);
    if (!s.header.signature_matches()) {
        error = "not a ScreamTracker 3 module (no SCRM at offset 44)";
        return std::nullopt;
    }
    const S3mBytes b{source};
    const uint32_t order_count = s.header.order_count();
    const uint32_t instrument_count = s.header.instrument_count();
    const uint32_t pattern_count = s.header.pattern_count();
    for (uint32_t i = 0; i < order_count; ++i) s.orders.push_back(b.u8(l::header::orders + i));
    int64_t instrument_table = l::header::orders + order_count;
    // A pad byte of 255 after an odd-length order list belongs to it, as the converter reads.
    if (order_count % 2 == 1 && b.u8(instrument_table) == l::order_pad) ++instrument_table;
    s.pattern_table = instrument_table + 2 * int64_t(instrument_count);
    s.panning_table = s.pattern_table + 2 * int64_t(pattern_count);
    read_instruments(s, source, instrument_table, instrument_count);
    read_patterns(s, source, pattern_count);
    walk(s);
    if (s.played.empty()) {
        error = "the song plays no row";
        return std::nullopt;
    }
    return s;
}

}  // namespace s3m2qrn::song_edits
