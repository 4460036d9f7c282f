#include "convert/losses.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "convert/run.h"
#include "core/bytes.h"
#include "core/io.h"
#include "core/text.h"
#include "qrn/effects.h"
#include "qrn/reader.h"
#include "qrn/writer.h"
#include "s3m/reader.h"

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

// A Quarnel effect as words and code: "volume slide 04 (code 10)".
std::string effect_text(Effect e) {
    if (e.code == 0 && e.parameter == 0) return "no effect";
    const char* name = effect_name(e.code, e.parameter);
    return std::string(name ? name : "effect") + " " + hex2(e.parameter) + " (code " +
           std::to_string(e.code) + ")";
}

bool same(Effect a, Effect b) { return a.code == b.code && a.parameter == b.parameter; }

bool empty_cell(const PatternCell& c) {
    return c.note == 0 && c.instrument == 0 && c.volume == 0 && c.volume_kind == 0 &&
           c.command == 0 && c.info == 0;
}

// The commands whose zero info recalls a remembered one.
bool recalls(uint8_t cmd) {
    for (char letter : {'D', 'E', 'F', 'J', 'K', 'L', 'Q'}) {
        if (cmd == command(letter)) return true;
    }
    return false;
}

// Raw fields of the S3M, read from the source where they are; whatever lies past the end
// reads as 0.
struct RawS3m {
    Source& source;
    int64_t size() const { return source.size(); }
    bool holds(int64_t at, int64_t n) const { return at >= 0 && at + n <= size(); }
    uint8_t u8(int64_t at) const {
        uint8_t b = 0;
        if (holds(at, 1)) source.read_at(at, &b, 1);
        return b;
    }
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
        case command('I'):
            return "tremor";
        case command('M'):
            return "set channel volume";
        case command('N'):
            return "channel volume slide";
        case command('P'):
            return "panning slide";
        case command('V'):
            return "set global volume";
        case command('W'):
            return "global volume slide";
        case command('Y'):
            return "panbrello";
        case command('Z'):
            return "MIDI macro";
        default:
            return "not an S3M command";
    }
}

// What to do instead of a dropped command, in tracker terms.
const char* command_hint(uint8_t cmd) {
    switch (cmd) {
        case command('I'):
            return "Ixy tremor has no Quarnel effect: write the on and off volumes in the volume "
                   "column, or cut the note with SCx";
        case command('M'):
            return "Mxx channel volume has no Quarnel effect: put the volume in the volume column "
                   "of the notes, or lower the instrument's volume";
        case command('N'):
            return "Nxy channel volume slide has no Quarnel effect: use Dxy volume slides";
        case command('P'):
            return "Pxy panning slide has no Quarnel effect: step the pan with S8x or "
                   "volume-column pans row by row";
        case command('V'):
            return "Vxx global volume has no Quarnel effect: set the volumes of the notes "
                   "(volume column) or instruments instead";
        case command('W'):
            return "Wxy global volume slide has no Quarnel effect: use Dxy volume slides on the "
                   "channels that play";
        case command('Y'):
            return "Yxy panbrello has no Quarnel effect: replace it with pan commands S8x or "
                   "volume-column pans";
        case command('Z'):
            return "Zxx MIDI macros (filters) have no Quarnel effect: bake the filter into the "
                   "sample, or remove the command";
        default:
            return "this is not an S3M command letter (a damaged cell?): clear the cell's "
                   "command in the tracker";
    }
}

// What is heard without a dropped command.
const char* command_effect_lost(uint8_t cmd) {
    switch (cmd) {
        case command('I'):
            return "the note sounds throughout instead of switching on and off";
        case command('M'):
            return "the channel plays at its full channel volume";
        case command('N'):
            return "the channel volume does not slide";
        case command('P'):
            return "the pan does not slide";
        case command('V'):
            return "the song keeps its global volume where V changes it";
        case command('W'):
            return "the global volume does not slide";
        case command('Y'):
            return "the pan does not wobble";
        case command('Z'):
            return "the filter or MIDI macro does nothing";
        default:
            return "the module plays the cell without the command";
    }
}

const char* s_subcommand_effect_lost(unsigned high) {
    switch (high & 15) {
        case 0x0:
        case 0x7:
            return "most players of S3M songs ignore it too";
        case 0x1:
            return "tone portamento glides instead of stepping by semitones";
        case 0x2:
            return "the sample plays at its own tuning";
        case 0x3:
            return "vibrato keeps the sine wave";
        case 0x4:
            return "tremolo keeps the sine wave";
        case 0x6:
        case 0xE:
            return "the row is not held longer";
        case 0xB:
            return "the looped rows play once";
        default:
            return "the module plays the cell without the command";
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

const char* s_subcommand_hint(unsigned high) {
    switch (high & 15) {
        case 0x1:
            return "S1x glissando is dropped: write the slide as notes, one per semitone";
        case 0x2:
            return "S2x finetune is dropped: set the instrument's C2Spd to the tuned rate";
        case 0x3:
        case 0x4:
            return "the waveform command is dropped, so the default sine plays: use a sine "
                   "waveform in the song, or write the wave as volume or pitch steps";
        case 0xB:
            return "SBx pattern loop is dropped: copy the looped rows out, as often as the loop "
                   "plays them";
        case 0xE:
            return "SEx pattern delay is dropped: repeat the row (or raise the speed with Axx "
                   "for that row) instead";
        case 0x6:
            return "S6x fine pattern delay is dropped: raise the speed with Axx for that row "
                   "instead";
        default:
            return "remove the command: the module cannot carry it";
    }
}

// S subcommands that the players of S3M songs mostly ignore.
bool s_subcommand_seldom_played(unsigned high) { return high == 0x0 || high == 0x7; }

// "1 to 3, 5": numbers, consecutive ones as ranges.
std::string number_ranges(const std::vector<int>& numbers) {
    std::string out;
    for (size_t i = 0; i < numbers.size();) {
        size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        if (!out.empty()) out += ", ";
        out += std::to_string(numbers[i]);
        if (j > i) out += " to " + std::to_string(numbers[j]);
        i = j + 1;
    }
    return out;
}

class Collector {
public:
    explicit Collector(size_t places_kept) : places_kept_(places_kept) {}
    void add(LossKind kind, const std::string& key, LossPlace place) {
        LossGroup& g = groups_[{kind, key}];
        g.kind = kind;
        g.key = key;
        ++g.count;
        if (g.places.size() < places_kept_) g.places.push_back(std::move(place));
    }
    std::vector<LossGroup> take() {
        std::vector<LossGroup> out;
        for (auto& [key, group] : groups_) out.push_back(std::move(group));
        return out;
    }

private:
    size_t places_kept_;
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

// A cell whose zero info the writer replaced (or could have to replace) from its memory.
struct RecalledCell {
    int pattern, row, channel;
    Effect written;        // what the module holds
    Effect alone;          // what the cell gives with nothing remembered
    int differs_at = -1;   // the first order at which a tracker recalls another value
    bool on_loop = false;  // ... once the song has looped back to its start
    Effect tracker{0, 0};  // what the tracker plays there
};

class Analysis {
public:
    Analysis(Source& s3m, const Song& song, int64_t instrument_table, size_t places_kept)
        : raw_{s3m}, song_(song), instrument_table_(instrument_table), found_(places_kept) {}

    std::vector<LossGroup> run(std::vector<std::string>& names) {
        file_end();
        patterns();
        recalled_in_playing_order();
        channels();
        order_list();
        instruments(names);
        std::vector<LossGroup> groups = found_.take();
        for (LossGroup& g : groups) describe(g);
        return groups;
    }

private:
    // What the file's end leaves out: the sections of the song that lie (partly) past it.
    void file_end() {
        const int64_t size = raw_.size();
        auto section = [&](int64_t at, int64_t n, const std::string& name) {
            if (n > 0 && !raw_.holds(at, n)) {
                LossPlace place;
                place.what = name + " (bytes " + std::to_string(at) + " to " +
                             std::to_string(at + n - 1) + ")";
                found_.add(LossKind::file_cut, "", place);
                cut_sections_.push_back(name);
            }
        };
        const int nins = song_.instrument_count, npat = song_.pattern_count;
        section(0, s3m_layout::header::orders, "the song header");
        section(s3m_layout::header::orders, raw_.u16(s3m_layout::header::order_count),
                "the order list");
        section(instrument_table_, 2 * int64_t(nins), "the instrument pointers");
        section(instrument_table_ + 2 * int64_t(nins), 2 * int64_t(npat), "the pattern pointers");
        for (int i = 0; i < nins; ++i) {
            const int64_t pointer_at = instrument_table_ + 2 * i;
            const int64_t h = int64_t(raw_.u16(pointer_at)) * s3m_layout::paragraph;
            std::string what;
            if (!raw_.holds(pointer_at, 2)) {
                what = "header pointer past the end";
            } else if (!raw_.holds(h, s3m_layout::instrument_header_size)) {
                what = "header at byte " + std::to_string(h) + " runs past the end";
            } else {
                continue;
            }
            cut_instruments_.insert(i);
            found_.add(LossKind::file_cut, "", instrument_place(i, what));
        }
        std::vector<int> cut_patterns;
        const int64_t table = instrument_table_ + 2 * int64_t(nins);
        for (int p = 0; p < npat; ++p) {
            const int64_t at = int64_t(raw_.u16(table + 2 * p)) * s3m_layout::paragraph;
            LossPlace place;
            place.pattern = p;
            if (!raw_.holds(table + 2 * p, 2)) {
                place.what = "pointer past the end, empty";
            } else if (at == 0) {
                continue;
            } else if (!raw_.holds(at, 2)) {
                place.what = "packed data at " + std::to_string(at) + " past the end, empty";
            } else if (const int64_t length = raw_.u16(at); !raw_.holds(at + 2, length)) {
                place.what = std::to_string(at + 2 + length - size) + " of " +
                             std::to_string(length) + " packed bytes past the end";
            } else {
                continue;
            }
            cut_patterns.push_back(p);
            found_.add(LossKind::file_cut, "", place);
        }
        if (!cut_instruments_.empty()) {
            std::vector<int> numbers;
            for (int i : cut_instruments_) numbers.push_back(i + 1);
            cut_sections_.push_back(std::string(numbers.size() == 1
                                                    ? "the header of instrument "
                                                    : "the headers of instruments ") +
                                    number_ranges(numbers));
        }
        cut_patterns_ = cut_patterns;
    }

    // The patterns as the writer visits them: its own pass gives the rows each stream keeps,
    // and a second pass over the same cells with the same memory tells what each cell became.
    void patterns() {
        const int nch = song_.channel_count;
        EffectMemory writer_memory = effect_memory_for(song_);
        std::vector<uint8_t> stream;
        rows_.assign(size_t(song_.pattern_count), 0);
        for (int p = 0; p < song_.pattern_count; ++p) {
            const PatternGrid grid = song_grid(song_, p);
            EffectMemory memory = writer_memory;
            stream.clear();
            encode_pattern_stream(grid, nch, writer_memory, stream);
            std::vector<QrnViolation> ignored;
            const int rows =
                int(decode_pattern_stream(stream, 0, uint32_t(stream.size()), nch, p, ignored)
                        .rows.size());
            rows_[size_t(p)] = rows;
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
            // A volume nibble of 0 or 8 changes nothing, so dropping it loses nothing.
            if (cmd == command('Q') && (info & 0xF0) != 0 && (info & 0xF0) != 0x80) {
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
            if (info == 0 && recalls(cmd)) {
                EffectMemory fresh{};
                bool ignored = false;
                const Effect alone = translate_effect(fresh, c, cmd, 0, ignored);
                recalled_[cell_index(p, r, c)] = recalled_cells_.size();
                recalled_cells_.push_back({p, r, c, effect, alone});
            }
        }
        if (cell.note == 254) {
            found_.add(LossKind::note_passed_through, "254", cell_place(p, r, c, "note cut ^^"));
        } else if (cell.note >= 240) {
            found_.add(LossKind::note_passed_through, "240-253",
                       cell_place(p, r, c, "note byte " + std::to_string(cell.note)));
        }
        if (cell.instrument > song_.instrument_count) {
            std::string what = "instrument " + std::to_string(cell.instrument);
            if (cell.instrument > 127) what += ", written as none";
            found_.add(LossKind::instrument_above_count, "", cell_place(p, r, c, what));
        }
    }

    static int cell_index(int p, int r, int c) { return (p * grid_rows + r) * max_channels + c; }

    // A tracker carries the remembered values in playing order, the writer in pattern-number
    // order. The order list is played from its start twice (a song that loops), each pattern
    // up to the row the writer ends it at; a recalled cell that a tracker plays with another
    // value at some order may sound different. Jumps are not followed.
    void recalled_in_playing_order() {
        if (recalled_cells_.empty()) return;
        const int nch = song_.channel_count;
        // Where each kept order stands in the S3M list, which a tracker numbers the orders by.
        std::vector<int> positions;
        for (int at = 0; at < song_.order_positions.count; ++at) {
            if (raw_.u8(s3m_layout::header::orders + at) < song_.pattern_count)
                positions.push_back(at);
        }
        EffectMemory memory = effect_memory_for(song_);
        for (int pass = 0; pass < 2; ++pass) {
            for (int o = 0; o < song_.order_count; ++o) {
                const int p = song_.orders[o];
                const PatternGrid grid = song_grid(song_, p);
                for (int r = 0; r < rows_[size_t(p)]; ++r) {
                    for (int c = 0; c < nch; ++c) {
                        const PatternCell cell = grid.cell(r, c);
                        bool ignored = false;
                        const Effect played =
                            translate_effect(memory, c, cell.command, cell.info, ignored);
                        auto found = recalled_.find(cell_index(p, r, c));
                        if (found == recalled_.end()) continue;
                        RecalledCell& rc = recalled_cells_[found->second];
                        if (rc.differs_at < 0 && !same(played, rc.written)) {
                            rc.differs_at = size_t(o) < positions.size() ? positions[size_t(o)] : o;
                            rc.on_loop = pass == 1;
                            rc.tracker = played;
                        }
                    }
                }
            }
        }
        for (const RecalledCell& rc : recalled_cells_) {
            const uint8_t cmd = song_grid(song_, rc.pattern).cell(rc.row, rc.channel).command;
            std::string what = command_text(cmd, 0) + " -> " + effect_text(rc.written);
            if (rc.differs_at >= 0) {
                what += "; played at order " + std::to_string(rc.differs_at) +
                        (rc.on_loop ? " when the song loops" : "") + ", a tracker recalls " +
                        effect_text(rc.tracker);
                found_.add(LossKind::memory_recalled_out_of_order, "",
                           cell_place(rc.pattern, rc.row, rc.channel, what));
            } else if (!same(rc.written, rc.alone)) {
                found_.add(LossKind::memory_recalled, "",
                           cell_place(rc.pattern, rc.row, rc.channel, what));
            }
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

    // The orders after the entry that ends the list, as the header holds them.
    void order_list() {
        constexpr int64_t orders_at = s3m_layout::header::orders;
        const int count = int(raw_.u16(s3m_layout::header::order_count));
        const int at = song_.order_positions.count;  // the entry that ended the list
        if (at >= count) return;
        order_end_at_ = at;
        order_end_entry_ = raw_.u8(orders_at + at);
        const std::string key =
            order_end_entry_ == s3m_layout::order_end ? "end mark" : "no such pattern";
        for (int i = at + 1; i < count; ++i) {
            const uint8_t entry = raw_.u8(orders_at + i);
            if (entry < song_.pattern_count) {
                LossPlace place;
                place.order = i;
                place.what = "pattern " + std::to_string(entry);
                found_.add(LossKind::order_list_cut, key, place);
            }
        }
    }

    void instruments(std::vector<std::string>& names) {
        const int64_t size = raw_.size();
        names.assign(size_t(song_.instrument_count), "");
        for (int i = 0; i < song_.instrument_count; ++i) {
            // What follows only from the file's end is told by its one item.
            if (cut_instruments_.count(i) != 0) continue;
            const InstrumentSlot& slot = song_.instruments[i];
            const int64_t h = int64_t(raw_.u16(instrument_table_ + 2 * i)) * s3m_layout::paragraph;
            uint8_t name[28] = {};
            raw_.source.read_at(h + instrument::name, name, sizeof name);
            names[size_t(i)] = printable_text(name, sizeof name);
            const uint8_t type = raw_.u8(h + instrument::type);
            if (type != s3m_layout::sample_type) {
                if (type != 0)
                    found_.add(LossKind::non_sample_instrument, "",
                               instrument_place(i, "type " + std::to_string(type)));
                continue;
            }
            const uint8_t flags = raw_.u8(h + instrument::flags);
            const int32_t length = raw_.s32(h + instrument::length),
                          loop_begin = raw_.s32(h + instrument::loop_begin),
                          loop_end = raw_.s32(h + instrument::loop_end);
            if (raw_.u8(h + instrument::volume) != slot.volume) {
                found_.add(LossKind::volume_clamped, "",
                           instrument_place(i, "volume " +
                                                   std::to_string(raw_.u8(h + instrument::volume)) +
                                                   " -> " + std::to_string(slot.volume)));
            }
            if (raw_.s32(h + instrument::c2spd) != slot.c2spd) {
                found_.add(
                    LossKind::rate_clamped, "",
                    instrument_place(i, "c2spd " + std::to_string(raw_.s32(h + instrument::c2spd)) +
                                            " -> " + std::to_string(slot.c2spd)));
            }
            if (slot.length == 0) {
                if (length != 0)
                    found_.add(LossKind::sample_too_short, "",
                               instrument_place(i, "length " + std::to_string(length)));
                continue;
            }
            if (slot.sixteen_bit) found_.add(LossKind::sample_16bit, "", instrument_place(i, ""));
            if (flags & s3m_layout::stereo_flag)
                found_.add(LossKind::sample_stereo, "", instrument_place(i, ""));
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
            const uint32_t high = raw_.u8(h + instrument::sample_pointer_high),
                           low = raw_.u16(h + instrument::sample_pointer_low);
            const int64_t position = s3m_layout::sample_data_position(high, low, size);
            const int64_t bytes = int64_t(slot.length) * (slot.sixteen_bit ? 2 : 1);
            std::string what;
            if (s3m_layout::sample_pointer_position(high, low) > size) {
                what =
                    "sample data position beyond the file, read from " + std::to_string(position);
            }
            if (position + bytes > size) {
                const int64_t missing = std::min(bytes, position + bytes - size);
                if (!what.empty()) what += "; ";
                what += std::to_string(missing) + " of " + std::to_string(bytes) +
                        " data bytes past the end, silent";
            }
            if (!what.empty()) {
                cut_samples_.push_back(i + 1);
                found_.add(LossKind::file_cut, "", instrument_place(i, what));
            }
        }
    }

    // Title, audibility, why and hint of each group.
    void describe(LossGroup& g) const {
        using A = Audibility;
        auto set = [&](A a, std::string title, std::string why, std::string hint) {
            g.audibility = a;
            g.title = std::move(title);
            g.why = std::move(why);
            g.hint = std::move(hint);
        };
        switch (g.kind) {
            case LossKind::file_cut: {
                std::vector<std::string> parts = cut_sections_;
                if (!cut_samples_.empty())
                    parts.push_back(std::string(cut_samples_.size() == 1
                                                    ? "the sample data of instrument "
                                                    : "the sample data of instruments ") +
                                    number_ranges(cut_samples_));
                if (!cut_patterns_.empty())
                    parts.push_back(
                        std::string(cut_patterns_.size() == 1 ? "pattern " : "patterns ") +
                        number_ranges(cut_patterns_));
                std::string list;
                for (size_t k = 0; k < parts.size(); ++k) {
                    list += (k == 0 ? "" : k + 1 == parts.size() ? " and " : ", ") + parts[k];
                }
                set(A::changes,
                    "the file ends at byte " + std::to_string(raw_.size()) +
                        "; past that end lie " + list,
                    "what the file does not hold is converted as zeros: silent samples, empty "
                    "patterns and instruments",
                    "the file is cut short: save the song again from the tracker, or use a "
                    "complete copy");
                return;
            }
            case LossKind::command_dropped: {
                const uint8_t cmd = g.key.size() == 1 ? command(g.key[0]) : 0;
                set(A::changes,
                    "command " + g.key + " (" + command_name(cmd) +
                        ") has no Quarnel effect and is dropped",
                    command_effect_lost(cmd), command_hint(cmd));
                return;
            }
            case LossKind::s_subcommand_dropped: {
                const unsigned high = unsigned(std::stoul(g.key.substr(1, 1), nullptr, 16));
                const bool seldom = s_subcommand_seldom_played(high);
                set(seldom ? A::may_change : A::changes,
                    "S subcommand " + g.key + " (" + s_subcommand_name(high) +
                        ") is dropped: only S8x, SCx and SDx are carried",
                    s_subcommand_effect_lost(high), s_subcommand_hint(high));
                return;
            }
            case LossKind::q_volume_dropped:
                set(A::changes,
                    "Q keeps its retrigger interval only: the volume change (high nibble) is "
                    "dropped",
                    "the retriggered notes keep one volume instead of rising or fading",
                    "use Q0y or Q8y (no volume change) and shape the volume with the volume "
                    "column or Dxy slides");
                return;
            case LossKind::extra_fine_rounded:
                set(A::changes,
                    "extra-fine portamento EEx/FEx becomes a fine slide by x/4, rounded down",
                    "the pitch slides by less than asked (EE1 to EE3 not at all)",
                    "use extra-fine amounts of 4, 8 or 12 (EE4 = EF1), or fine slides EFx/FFx");
                return;
            case LossKind::memory_recalled:
                set(A::none,
                    "a zero info takes the value remembered for the channel, the value a "
                    "tracker playing the order list recalls there too",
                    "the module holds the value itself where the S3M said \"as before\"; every "
                    "time the order list plays the cell, a tracker has the same one",
                    "nothing to change");
                return;
            case LossKind::memory_recalled_out_of_order:
                set(A::may_change,
                    "a zero info takes the value remembered for the channel in pattern-number "
                    "order, but the order list plays the channel's patterns in another order",
                    "where the song reaches the cell from another pattern than the one before "
                    "it in number, a tracker recalls another value than the module holds",
                    "write the value in the cell instead of 00 (for example D04 rather than "
                    "D00)");
                return;
            case LossKind::rows_after_break:
                set(A::none, "rows after a pattern break are dropped",
                    "a tracker never plays them either: the break leaves the pattern",
                    "nothing to change (delete the rows to tidy the pattern)");
                return;
            case LossKind::channel_above_count:
                set(A::none,
                    "data in channels switched off after the last used one (channels from " +
                        std::to_string(song_.channel_count + 1) + " on) is dropped",
                    "a tracker does not play a channel that is switched off either",
                    "nothing to change; to hear those notes, switch the channel on or move them "
                    "into a used channel");
                return;
            case LossKind::channel_setting_ignored:
                set(A::changes,
                    "channel settings are ignored: every carried channel plays as a sample "
                    "channel",
                    "a muted, AdLib or unused channel that a tracker keeps silent plays in the "
                    "module",
                    "unmute the channel or clear its notes; make AdLib channels sample channels "
                    "(L1 to R8)");
                return;
            case LossKind::mono_song:
                set(A::changes,
                    "the song is marked mono, but the module pans its channels left and right",
                    "a tracker plays the song in mono; the module plays it in stereo",
                    "switch the song to stereo in the tracker and set the channel pans you want");
                return;
            case LossKind::order_list_cut:
                if (g.key == "end mark") {
                    set(A::none,
                        "the order list ends at its end mark (---) at order " +
                            std::to_string(order_end_at_) + "; the orders after it are dropped",
                        "a tracker stops at the end mark too", "nothing to change");
                } else {
                    set(A::changes,
                        "the order list ends at order " + std::to_string(order_end_at_) +
                            ", which names pattern " + std::to_string(order_end_entry_) +
                            " that the song does not have; the orders after it are dropped",
                        "a tracker skips the entry and plays the orders after it",
                        "remove that order entry, or mark the end with ---");
                }
                return;
            case LossKind::jump_renumbered:
                set(A::none,
                    "jumps (B) are renumbered to land on the same entry, since the order list's "
                    "separators (+++) are left out",
                    "the jump plays the same part of the song as in the tracker: the number "
                    "changes with the shorter list, the target does not",
                    "nothing to change");
                return;
            case LossKind::sample_16bit:
                set(A::may_change, "16-bit samples are reduced to 8 bits",
                    "loud samples sound the same; quiet ones and long fades get grainy",
                    "normalize quiet 16-bit samples before converting so the 8 bits are well "
                    "used");
                return;
            case LossKind::sample_stereo:
                set(A::changes, "stereo samples are read as one channel: the left one",
                    "the right channel of the sample is not heard",
                    "mix the sample down to mono in a sample editor");
                return;
            case LossKind::sample_too_short:
                set(A::may_change, "samples shorter than 4 are dropped",
                    "a sample of 1 to 3 samples is at most a click",
                    "lengthen the sample to 4 samples or more, or remove the instrument");
                return;
            case LossKind::loop_switched_off:
                set(A::changes, "loops shorter than 8 samples (or empty) are switched off",
                    "the sample stops where a tracker keeps repeating its loop",
                    "make the loop 8 samples or longer (repeat the loop's cycle)");
                return;
            case LossKind::loop_pulled_inside:
                set(A::may_change, "loop points outside the sample are pulled inside",
                    "players differ on loops past the sample's end; the module loops inside it",
                    "set the loop end to the sample's length or less");
                return;
            case LossKind::volume_clamped:
                set(A::none, "instrument volumes above 64 are clamped to 64",
                    "a tracker plays volumes above 64 as 64 too",
                    "set the instrument's volume to 64 or less");
                return;
            case LossKind::rate_clamped:
                set(A::changes, "playback rates (c2spd) below 1024 Hz are raised to 1024",
                    "the sample plays higher than in the tracker",
                    "resample the sample to 1024 Hz or more and set its C2Spd to match");
                return;
            case LossKind::non_sample_instrument:
                set(A::changes, "non-sample (AdLib) instruments are written silent",
                    "their notes are not heard",
                    "replace the AdLib instrument with a sampled one (record it as a sample)");
                return;
            case LossKind::note_passed_through:
                if (g.key == "254") {
                    set(A::none, "note cuts (^^, note byte 254) are written unchanged",
                        "a Quarnel player takes 254 as the same note cut", "nothing to change");
                } else {
                    set(A::may_change, "notes 240 to 253 are written unchanged",
                        "they are no notes; players differ on what they do",
                        "clear those notes in the tracker (they are most likely damage)");
                }
                return;
            case LossKind::instrument_above_count:
                set(A::may_change,
                    "cells name an instrument above the instrument count (" +
                        std::to_string(song_.instrument_count) + ")",
                    "no instrument answers the number; players differ on what they play",
                    "set those cells to an instrument the song has, or add the instrument");
                return;
        }
    }

    RawS3m raw_;
    const Song& song_;
    int64_t instrument_table_;
    Collector found_;
    std::set<int> channels_with_data_;
    std::vector<int> rows_;  // rows the writer keeps of each pattern
    std::vector<RecalledCell> recalled_cells_;
    std::map<int, size_t> recalled_;  // cell index -> recalled_cells_ index
    std::set<int> cut_instruments_;   // header past the end: nothing else is said of them
    std::vector<std::string> cut_sections_;
    std::vector<int> cut_samples_;  // instrument numbers, from 1
    std::vector<int> cut_patterns_;
    int order_end_at_ = 0;
    uint8_t order_end_entry_ = 0;
};

}  // namespace

const LossGroup* LossReport::find(LossKind kind, const std::string& key) const {
    for (const LossGroup& g : groups) {
        if (g.kind == kind && (key.empty() || g.key == key)) return &g;
    }
    return nullptr;
}

LossReport analyze_losses(Source& s3m, int max_instruments, size_t places_kept) {
    LossReport report;
    auto song = std::make_unique<Song>();
    Console discarded;
    SongReading reading = read_song(s3m, *song, max_instruments, discarded);
    report.failure = reading.failure;
    if (report.failure == Failure::none) report.failure = check_output_limits(*song);
    if (report.failure == Failure::none) {
        report.groups = Analysis(s3m, *song, reading.header.instrument_table, places_kept)
                            .run(report.instrument_names);
    }
    return report;
}

LossReport analyze_losses(std::span<const uint8_t> s3m, int max_instruments, size_t places_kept) {
    MemorySource bytes(s3m);
    return analyze_losses(bytes, max_instruments, places_kept);
}

const char* audibility_heading(Audibility a) {
    switch (a) {
        case Audibility::changes:
            return "Changes the sound";
        case Audibility::may_change:
            return "May change the sound";
        case Audibility::none:
            return "No audible change";
    }
    return "";
}

const char* audibility_key(Audibility a) {
    switch (a) {
        case Audibility::changes:
            return "changes";
        case Audibility::may_change:
            return "may_change";
        case Audibility::none:
            return "none";
    }
    return "";
}

const char* loss_kind_key(LossKind kind) {
    switch (kind) {
        case LossKind::file_cut:
            return "file_cut";
        case LossKind::command_dropped:
            return "command_dropped";
        case LossKind::s_subcommand_dropped:
            return "s_subcommand_dropped";
        case LossKind::q_volume_dropped:
            return "q_volume_dropped";
        case LossKind::extra_fine_rounded:
            return "extra_fine_rounded";
        case LossKind::memory_recalled:
            return "memory_recalled";
        case LossKind::memory_recalled_out_of_order:
            return "memory_recalled_out_of_order";
        case LossKind::rows_after_break:
            return "rows_after_break";
        case LossKind::channel_above_count:
            return "channel_above_count";
        case LossKind::channel_setting_ignored:
            return "channel_setting_ignored";
        case LossKind::mono_song:
            return "mono_song";
        case LossKind::order_list_cut:
            return "order_list_cut";
        case LossKind::jump_renumbered:
            return "jump_renumbered";
        case LossKind::sample_16bit:
            return "sample_16bit";
        case LossKind::sample_stereo:
            return "sample_stereo";
        case LossKind::sample_too_short:
            return "sample_too_short";
        case LossKind::loop_switched_off:
            return "loop_switched_off";
        case LossKind::loop_pulled_inside:
            return "loop_pulled_inside";
        case LossKind::volume_clamped:
            return "volume_clamped";
        case LossKind::rate_clamped:
            return "rate_clamped";
        case LossKind::non_sample_instrument:
            return "non_sample_instrument";
        case LossKind::note_passed_through:
            return "note_passed_through";
        case LossKind::instrument_above_count:
            return "instrument_above_count";
    }
    return "";
}

const char* loss_unit(LossKind kind, uint64_t count) {
    const bool one = count == 1;
    switch (kind) {
        case LossKind::channel_setting_ignored:
            return one ? "channel" : "channels";
        case LossKind::mono_song:
            return one ? "song" : "songs";
        case LossKind::order_list_cut:
            return one ? "order" : "orders";
        case LossKind::sample_16bit:
        case LossKind::sample_stereo:
        case LossKind::sample_too_short:
        case LossKind::loop_switched_off:
        case LossKind::loop_pulled_inside:
        case LossKind::volume_clamped:
        case LossKind::rate_clamped:
        case LossKind::non_sample_instrument:
            return one ? "instrument" : "instruments";
        case LossKind::file_cut:
            return one ? "place" : "places";
        default:
            return one ? "cell" : "cells";
    }
}

}  // namespace s3m2qrn
