#include "convert/losses.h"

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "convert/run.h"
#include "qrn/effects.h"
#include "qrn/reader.h"
#include "qrn/writer.h"
#include "s3m/reader.h"
#include "core/bytes.h"
#include "core/io.h"
#include "core/text.h"

namespace s3m2qrn {

namespace instrument = s3m_layout::instrument;

namespace {

constexpr uint8_t command(char letter) { return uint8_t(letter - 'A' + 1); }

std::string hex2(unsigned v) { return format_text("%02X", v & 0xFF); }

// A cell's S3M command as a tracker shows it: letter and info, "D04".
std::string command_text(uint8_t cmd, uint8_t info) {
    std::string letter =
        cmd >= 1 && cmd <= 26 ? std::string(1, char('A' + cmd - 1)) : "#" + std::to_string(cmd);
    return letter + hex2(info);
}

// A Quarnel effect as the pattern view shows it: code and parameter, "0A04".
std::string effect_text(Effect e) { return hex2(e.code) + hex2(e.parameter); }

bool empty_cell(const PatternCell& c) {
    return c.note == 0 && c.instrument == 0 && c.volume == 0 && c.volume_kind == 0 &&
           c.command == 0 && c.info == 0;
}

// Raw fields of the S3M bytes; whatever lies past the end reads as 0.
struct RawS3m {
    std::span<const uint8_t> bytes;
    int64_t size() const { return int64_t(bytes.size()); }
    bool holds(int64_t at, int64_t n) const { return at >= 0 && at + n <= size(); }
    uint8_t u8(int64_t at) const { return holds(at, 1) ? bytes[size_t(at)] : 0; }
    uint32_t u16(int64_t at) const { return uint32_t(u8(at)) | uint32_t(u8(at + 1)) << 8; }
    int32_t s32(int64_t at) const {
        uint8_t b[4] = {u8(at), u8(at + 1), u8(at + 2), u8(at + 3)};
        return get_le32s(b);
    }
};

// The commands for which no info gives a Quarnel effect.
const std::array<bool, 256>& commands_without_effect() {
    static const std::array<bool, 256> table = [] {
        std::array<bool, 256> dropped{};
        for (int cmd = 1; cmd < 256; ++cmd) {
            dropped[size_t(cmd)] = true;
            for (int info = 0; info < 256 && dropped[size_t(cmd)]; ++info) {
                EffectMemory fresh{};
                bool end_pattern = false;
                Effect e = translate_effect(fresh, 0, uint8_t(cmd), uint8_t(info), end_pattern);
                if (e.code != 0 || e.parameter != 0) dropped[size_t(cmd)] = false;
            }
        }
        return dropped;
    }();
    return table;
}

const char* command_name(uint8_t cmd) {
    switch (cmd) {
        case command('I'): return "tremor";
        case command('M'): return "set channel volume";
        case command('N'): return "channel volume slide";
        case command('P'): return "panning slide";
        case command('V'): return "set global volume";
        case command('W'): return "global volume slide";
        case command('Y'): return "panbrello";
        case command('Z'): return "MIDI macro";
        default: return "not an S3M command";
    }
}

const char* s_subcommand_name(unsigned high) {
    static const char* const names[16] = {
        "set filter",       "glissando control",  "set finetune",       "vibrato waveform",
        "tremolo waveform", "panbrello waveform", "fine pattern delay", "instrument control",
        "set panning",      "sound control",      "stereo control",     "pattern loop",
        "note cut",         "note delay",         "pattern delay",      "funk repeat"};
    return names[high & 15];
}

class Collector {
public:
    void add(LossKind kind, const std::string& key, LossPlace place) {
        LossGroup& g = groups_[{kind, key}];
        g.kind = kind;
        g.key = key;
        ++g.count;
        if (g.places.size() < loss_places_kept) g.places.push_back(std::move(place));
    }
    std::vector<LossGroup> take() {
        std::vector<LossGroup> out;
        for (auto& [key, group] : groups_) out.push_back(std::move(group));
        return out;
    }

private:
    std::map<std::pair<LossKind, std::string>, LossGroup> groups_;
};

LossPlace cell_place(int pattern, int row, int channel, std::string what = "") {
    LossPlace p;
    p.pattern = pattern;
    p.row = row;
    p.channel = channel;
    p.what = std::move(what);
    return p;
}

LossPlace instrument_place(int index, std::string what) {
    LossPlace p;
    p.instrument = index + 1;
    p.what = std::move(what);
    return p;
}

class Analysis {
public:
    Analysis(std::span<const uint8_t> s3m, const Song& song, int64_t instrument_table)
        : raw_{s3m}, song_(song), instrument_table_(instrument_table) {}

    std::vector<LossGroup> run() {
        patterns();
        channels();
        order_list();
        instruments();
        pattern_data_past_end();
        std::vector<LossGroup> groups = found_.take();
        for (LossGroup& g : groups) g.title = title(g);
        return groups;
    }

private:
    // The patterns as the writer visits them: its own pass gives the rows each stream keeps,
    // and a second pass over the same cells with the same memory tells what each cell became.
    void patterns() {
        const int nch = song_.channel_count;
        EffectMemory writer_memory = effect_memory_for(song_);
        std::vector<uint8_t> stream;
        for (int p = 0; p < song_.pattern_count; ++p) {
            const PatternGrid grid = song_grid(song_, p);
            EffectMemory memory = writer_memory;
            stream.clear();
            encode_pattern_stream(grid, nch, writer_memory, stream);
            std::vector<QrnViolation> ignored;
            const int rows =
                int(decode_pattern_stream(stream, 0, uint32_t(stream.size()), nch, p, ignored)
                        .rows.size());
            for (int r = 0; r < rows; ++r) {
                for (int c = 0; c < nch; ++c) carried_cell(p, r, c, grid.cell(r, c), memory);
                for (int c = nch; c < max_channels; ++c) {
                    if (!empty_cell(grid.cell(r, c))) {
                        found_.add(LossKind::channel_above_count, "", cell_place(p, r, c));
                    }
                }
            }
            for (int r = rows; r < grid_rows; ++r) {
                for (int c = 0; c < max_channels; ++c) {
                    if (!empty_cell(grid.cell(r, c))) {
                        found_.add(LossKind::rows_after_break, "", cell_place(p, r, c));
                    }
                }
            }
        }
    }

    void carried_cell(int p, int r, int c, const PatternCell& cell, EffectMemory& memory) {
        if (!empty_cell(cell)) channels_with_data_.insert(c);
        bool end_pattern = false;
        const Effect effect = translate_effect(memory, c, cell.command, cell.info, end_pattern);
        const uint8_t cmd = cell.command, info = cell.info;
        const std::string shown = command_text(cmd, info);
        if (cmd != 0) {
            if (commands_without_effect()[cmd]) {
                std::string key = cmd <= 26 ? std::string(1, char('A' + cmd - 1))
                                            : shown.substr(0, shown.size() - 2);
                found_.add(LossKind::command_dropped, key, cell_place(p, r, c, shown));
            } else if (cmd == command('S') && effect.code == 0 && effect.parameter == 0) {
                std::string key = shown.substr(0, shown.size() - 1) + "x";
                found_.add(LossKind::s_subcommand_dropped, key, cell_place(p, r, c, shown));
            }
            if (cmd == command('Q') && (info & 0xF0) != 0) {
                found_.add(LossKind::q_volume_dropped, "",
                           cell_place(p, r, c, shown + " -> " + effect_text(effect)));
            }
            if ((cmd == command('E') || cmd == command('F')) && (info & 0xF0) == 0xE0 &&
                (info & 0x03) != 0) {
                found_.add(LossKind::extra_fine_rounded, "",
                           cell_place(p, r, c, shown + " -> " + effect_text(effect)));
            }
            if (cmd == command('B') && effect.parameter != info) {
                found_.add(LossKind::jump_renumbered, "",
                           cell_place(p, r, c,
                                      shown + ": order " + std::to_string(info) + " -> " +
                                          std::to_string(effect.parameter)));
            }
            if (info == 0) {
                EffectMemory fresh{};
                bool ignored = false;
                const Effect alone = translate_effect(fresh, c, cmd, 0, ignored);
                if (alone.code != effect.code || alone.parameter != effect.parameter) {
                    found_.add(LossKind::memory_recalled, "",
                               cell_place(p, r, c, shown + " -> " + effect_text(effect)));
                }
            }
        }
        if (cell.note >= 240) {
            found_.add(LossKind::note_passed_through, "",
                       cell_place(p, r, c, "note " + std::to_string(cell.note)));
        }
        if (cell.instrument > song_.instrument_count) {
            std::string what = "instrument " + std::to_string(cell.instrument);
            if (cell.instrument > 127) what += ", written as none";
            found_.add(LossKind::instrument_above_count, "", cell_place(p, r, c, what));
        }
    }

    // Channel settings of the carried channels that the module cannot honour.
    void channels() {
        constexpr int64_t settings_at = s3m_layout::header::channel_settings;
        constexpr int64_t master_volume_at = s3m_layout::header::master_volume;
        for (int c = 0; c < song_.channel_count; ++c) {
            const uint8_t setting = raw_.u8(settings_at + c);
            std::string what;
            if (setting >= 16 && setting <= 31) {
                what = "setting " + std::to_string(setting) + " (AdLib)";
            } else if (setting >= 32 && setting <= 127) {
                what = "setting " + std::to_string(setting);
            } else if (setting >= 128 && setting <= 254) {
                what = "setting " + std::to_string(setting) + " (muted)";
            } else if (setting == s3m_layout::unused_channel && channels_with_data_.count(c) != 0) {
                what = "setting 255 (unused), holds notes or effects";
            }
            if (!what.empty()) {
                LossPlace place;
                place.channel = c;
                place.what = what;
                found_.add(LossKind::channel_setting_ignored, "", place);
            }
        }
        if ((raw_.u8(master_volume_at) & 0x80) == 0) {
            LossPlace place;
            place.what = "the stereo bit of the master volume byte is clear";
            found_.add(LossKind::mono_song, "", place);
        }
    }

    // The orders after the last one kept, as the header holds them.
    void order_list() {
        constexpr int64_t orders_at = s3m_layout::header::orders;
        const int count = int(raw_.u16(s3m_layout::header::order_count));
        int kept = 0, after = 0;
        while (after < count && kept < song_.order_count) {
            if (raw_.u8(orders_at + after) < song_.pattern_count) ++kept;
            ++after;
        }
        std::string tail;
        for (int i = after; i < count; ++i) {
            const uint8_t entry = raw_.u8(orders_at + i);
            tail += ' ';
            tail += entry == s3m_layout::order_end ? std::string("end")
                    : entry == s3m_layout::order_separator ? std::string("+++")
                                   : std::to_string(entry);
        }
        order_cut_ = after;
        order_tail_ = tail;
        for (int i = after; i < count; ++i) {
            const uint8_t entry = raw_.u8(orders_at + i);
            if (entry < song_.pattern_count) {
                LossPlace place;
                place.order = i;
                place.what = "pattern " + std::to_string(entry);
                found_.add(LossKind::order_list_cut, "", place);
            }
        }
    }

    std::string title(const LossGroup& g) const {
        switch (g.kind) {
            case LossKind::command_dropped:
                return "command " + g.key + " (" +
                       (g.key.size() == 1 ? command_name(command(g.key[0]))
                                          : "not an S3M command") +
                       ") has no Quarnel effect and is dropped";
            case LossKind::s_subcommand_dropped:
                return "S subcommand " + g.key + " (" +
                       s_subcommand_name(unsigned(std::stoul(g.key.substr(1, 1), nullptr, 16))) +
                       ") is dropped: only S8x, SCx and SDx are carried";
            case LossKind::q_volume_dropped:
                return "Q keeps its retrigger interval only: the volume change (high nibble) is "
                       "dropped";
            case LossKind::extra_fine_rounded:
                return "extra-fine portamento EEx/FEx becomes a fine slide by x/4, rounded down";
            case LossKind::memory_recalled:
                return "a zero info takes the value remembered for the channel (per command "
                       "family, in "
                       "pattern-number order)";
            case LossKind::rows_after_break: return "rows after a pattern break are dropped";
            case LossKind::channel_above_count:
                return "data in channels at or above the channel count (" +
                       std::to_string(song_.channel_count) + ") is dropped";
            case LossKind::channel_setting_ignored:
                return "channel settings are ignored: every carried channel plays as a sample "
                       "channel";
            case LossKind::mono_song:
                return "the song is marked mono, but the module pans its channels left and right";
            case LossKind::order_list_cut:
                return "the order list ends after its first " + std::to_string(song_.order_count) +
                       " entries; lost from order " + std::to_string(order_cut_) +
                       " on:" + order_tail_;
            case LossKind::jump_renumbered:
                return "jumps (B) are renumbered to land on the same entry, since the order "
                       "list's separators (+++) are left out";
            case LossKind::sample_16bit: return "16-bit samples are reduced to 8 bits";
            case LossKind::sample_stereo:
                return "stereo samples are read as one channel: the left one";
            case LossKind::sample_too_short: return "samples shorter than 4 are dropped";
            case LossKind::loop_switched_off:
                return "loops shorter than 8 samples (or empty) are switched off";
            case LossKind::loop_pulled_inside:
                return "loop points outside the sample are pulled inside";
            case LossKind::volume_clamped: return "instrument volumes above 64 are clamped to 64";
            case LossKind::rate_clamped:
                return "playback rates (c2spd) below 1024 Hz are raised to 1024";
            case LossKind::data_past_end: return "data missing at the end of the file";
            case LossKind::non_sample_instrument:
                return "non-sample (AdLib) instruments are written silent";
            case LossKind::note_passed_through:
                return "notes 240 to 254 (254: note off) are written unchanged";
            case LossKind::instrument_above_count:
                return "cells name an instrument above the instrument count (" +
                       std::to_string(song_.instrument_count) + ")";
        }
        return "";
    }

    void instruments() {
        const int64_t size = raw_.size();
        for (int i = 0; i < song_.instrument_count; ++i) {
            const InstrumentSlot& slot = song_.instruments[i];
            const int64_t h = int64_t(raw_.u16(instrument_table_ + 2 * i)) * s3m_layout::paragraph;
            const uint8_t type = raw_.u8(h + instrument::type);
            if (!raw_.holds(h, s3m_layout::instrument_header_size)) {
                found_.add(LossKind::data_past_end, "",
                           instrument_place(i, "header runs past the end of the file"));
            }
            if (type != s3m_layout::sample_type) {
                if (type != 0)
                    found_.add(LossKind::non_sample_instrument, "",
                               instrument_place(i, "type " + std::to_string(type)));
                continue;
            }
            const uint8_t flags = raw_.u8(h + instrument::flags);
            const int32_t length = raw_.s32(h + instrument::length), loop_begin = raw_.s32(h + instrument::loop_begin),
                          loop_end = raw_.s32(h + instrument::loop_end);
            if (raw_.holds(h + instrument::volume, 1) && raw_.u8(h + instrument::volume) != slot.volume) {
                found_.add(LossKind::volume_clamped, "",
                           instrument_place(i, "volume " + std::to_string(raw_.u8(h + instrument::volume)) +
                                                   " -> " + std::to_string(slot.volume)));
            }
            if (raw_.holds(h + instrument::c2spd, 4) && raw_.s32(h + instrument::c2spd) != slot.c2spd) {
                found_.add(LossKind::rate_clamped, "",
                           instrument_place(i, "c2spd " + std::to_string(raw_.s32(h + instrument::c2spd)) +
                                                   " -> " + std::to_string(slot.c2spd)));
            }
            if (slot.length == 0) {
                if (length != 0)
                    found_.add(LossKind::sample_too_short, "",
                               instrument_place(i, "length " + std::to_string(length)));
                continue;
            }
            if (slot.sixteen_bit)
                found_.add(LossKind::sample_16bit, "", instrument_place(i, ""));
            if (flags & s3m_layout::stereo_flag) found_.add(LossKind::sample_stereo, "", instrument_place(i, ""));
            if (flags & s3m_layout::loop_flag) {
                const std::string asked =
                    "loop " + std::to_string(loop_begin) + " to " + std::to_string(loop_end);
                if (!slot.loop_on) {
                    found_.add(LossKind::loop_switched_off, "", instrument_place(i, asked));
                } else if (slot.loop_begin != loop_begin || slot.loop_end != loop_end) {
                    found_.add(
                        LossKind::loop_pulled_inside, "",
                        instrument_place(i, asked + " -> " + std::to_string(slot.loop_begin) +
                                                " to " + std::to_string(slot.loop_end)));
                }
            }
            const uint32_t high = raw_.u8(h + instrument::sample_pointer_high), low = raw_.u16(h + instrument::sample_pointer_low);
            const int64_t position = s3m_layout::sample_data_position(high, low, size);
            const int64_t bytes = int64_t(slot.length) * (slot.sixteen_bit ? 2 : 1);
            std::string what;
            if (s3m_layout::sample_pointer_position(high, low) > size) {
                what = "data position beyond the file, read from " + std::to_string(position);
            }
            if (position + bytes > size) {
                const int64_t missing = std::min(bytes, position + bytes - size);
                if (!what.empty()) what += "; ";
                what += std::to_string(missing) + " of " + std::to_string(bytes) +
                        " data bytes past the end, silent";
            }
            if (!what.empty()) found_.add(LossKind::data_past_end, "", instrument_place(i, what));
        }
    }

    void pattern_data_past_end() {
        const int64_t table = instrument_table_ + 2 * song_.instrument_count;
        for (int p = 0; p < song_.pattern_count; ++p) {
            const int64_t at = int64_t(raw_.u16(table + 2 * p)) * s3m_layout::paragraph;
            if (at == 0) continue;
            LossPlace place;
            place.pattern = p;
            if (!raw_.holds(at, 2)) {
                place.what =
                    "packed data at " + std::to_string(at) + " past the end of the file, empty";
            } else if (const int64_t length = raw_.u16(at); !raw_.holds(at + 2, length)) {
                place.what = std::to_string(at + 2 + length - raw_.size()) + " of " +
                             std::to_string(length) + " packed bytes past the end";
            } else {
                continue;
            }
            found_.add(LossKind::data_past_end, "", place);
        }
    }

    RawS3m raw_;
    const Song& song_;
    int64_t instrument_table_;
    Collector found_;
    std::set<int> channels_with_data_;
    int order_cut_ = 0;
    std::string order_tail_;
};

}  // namespace

const LossGroup* LossReport::find(LossKind kind, const std::string& key) const {
    for (const LossGroup& g : groups) {
        if (g.kind == kind && (key.empty() || g.key == key)) return &g;
    }
    return nullptr;
}

LossReport analyze_losses(std::span<const uint8_t> s3m, int max_instruments) {
    LossReport report;
    auto song = std::make_unique<Song>();
    MemorySource bytes(s3m);
    Console discarded;
    SongReading reading = read_song(bytes, *song, max_instruments, discarded);
    report.failure = reading.failure;
    if (report.failure == Failure::none) report.failure = check_output_limits(*song);
    if (report.failure == Failure::none) {
        report.groups = Analysis(s3m, *song, reading.header.instrument_table).run();
    }
    return report;
}

namespace {

const char* unit_of(LossKind kind, uint64_t count) {
    switch (kind) {
        case LossKind::channel_setting_ignored: return count == 1 ? "channel" : "channels";
        case LossKind::mono_song: return "";
        case LossKind::order_list_cut: return count == 1 ? "order" : "orders";
        case LossKind::sample_16bit:
        case LossKind::sample_stereo:
        case LossKind::sample_too_short:
        case LossKind::loop_switched_off:
        case LossKind::loop_pulled_inside:
        case LossKind::volume_clamped:
        case LossKind::rate_clamped:
        case LossKind::non_sample_instrument: return count == 1 ? "instrument" : "instruments";
        case LossKind::data_past_end: return count == 1 ? "place" : "places";
        default: return count == 1 ? "cell" : "cells";
    }
}

std::string place_text(const LossPlace& p) {
    std::string out;
    auto part = [&](const char* name, int value) {
        if (value < 0) return;
        if (!out.empty()) out += " ";
        out += name;
        out += ' ';
        out += std::to_string(value);
    };
    part("order", p.order);
    part("pattern", p.pattern);
    part("row", p.row);
    part("channel", p.channel);
    part("instrument", p.instrument);
    if (!p.what.empty()) out += (out.empty() ? "" : ": ") + p.what;
    return out;
}

}  // namespace

std::string format_losses(const LossReport& report, const std::string& path) {
    std::string out = "Losses converting \"" + path + "\":\n";
    if (report.failure != Failure::none) {
        std::string message = failure_text(report.failure).message;
        while (!message.empty() && message.back() == '\n') message.pop_back();
        return out + "  the converter refuses this song: " + message + "\n";
    }
    if (report.groups.empty()) return out + "  nothing is lost\n";
    for (const LossGroup& g : report.groups) {
        out += "- " + g.title;
        if (g.kind != LossKind::mono_song) {
            out += " (" + std::to_string(g.count) + " " + unit_of(g.kind, g.count) + ")";
        }
        out += "\n";
        for (const LossPlace& p : g.places) out += "    " + place_text(p) + "\n";
        if (g.count > g.places.size()) {
            out += "    ... and " + std::to_string(g.count - g.places.size()) + " more\n";
        }
    }
    return out;
}

}  // namespace s3m2qrn
