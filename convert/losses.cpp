#include "convert/losses.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "convert/effects.h"
#include "convert/loss_kinds.h"
#include "convert/run.h"
#include "convert/s3m_commands.h"
#include "convert/writer.h"
#include "core/bytes.h"
#include "core/console.h"
#include "core/source.h"
#include "core/text.h"
#include "qrn/reader.h"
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
    return c.note == 0 && c.instrument == 0 && c.volume == 0 && c.volume_kind == VolumeKind::none &&
           c.command == 0 && c.info == 0;
}

// The commands whose zero info recalls a remembered one, in the module or in ScreamTracker 3.
bool recalls(uint8_t cmd) {
    const S3mCommand& row = s3m_command(cmd);
    return row.recall != RecallGroup::none || row.st3_memory == St3Memory::shared;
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

// A command value the module has no effect for, whatever its info.
bool command_without_effect(uint8_t cmd) { return s3m_command(cmd).rule == ParameterRule::dropped; }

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

// `text` with its "{}" replaced by `detail`.
std::string with_detail(const char* text, const std::string& detail) {
    std::string out = text;
    if (size_t at = out.find("{}"); at != std::string::npos) out.replace(at, 2, detail);
    return out;
}

// The trackers the tracker-version word names (its high nibble).
const char* tracker_name(uint32_t version) {
    switch (version >> 12) {
        case 0x1:
            return "ScreamTracker 3";
        case 0x2:
            return "Imago Orpheus";
        case 0x3:
            return "Impulse Tracker";
        case 0x4:
            return "Schism Tracker";
        case 0x5:
            return "OpenMPT";
        case 0x6:
            return "BeRoTracker";
        case 0x7:
            return "CreamTracker";
        default:
            return nullptr;
    }
}

// ScreamTracker 3 and OpenMPT (which plays and saves S3M songs by ScreamTracker 3's rules) are
// the reference; the others keep separate effect memories, like Impulse Tracker.
bool plays_like_st3(uint32_t version) {
    const uint32_t tracker = version >> 12;
    return tracker == 0x1 || tracker == 0x5 || tracker_name(version) == nullptr;
}

// The pitch ScreamTracker 3 plays a sample at: a c2spd above 65535 read as 65535 (by
// ScreamTracker 3 itself only), 0 as 8363, and below 1024 as 1024.
uint32_t st3_c2spd(uint32_t c2spd, bool saved_by_st3) {
    if (saved_by_st3) c2spd = std::min<uint32_t>(c2spd, 65535);
    if (c2spd == 0) return 8363;
    return std::max<uint32_t>(c2spd, 1024);
}

// The pitch difference the module's rate word makes against ScreamTracker 3, in cents below
// which nobody hears it.
constexpr double audible_cents = 10.0;

// A 16-bit sample whose 8-bit form keeps less than this ratio of signal to rounding noise, in
// dB, is heard as another sound.
constexpr double quiet_sample_db = 24.0;

// A cell whose zero info the writer replaced (or could have to replace) from its memory, or
// that ScreamTracker 3 fills from its own memory.
struct RecalledCell {
    int pattern, row, channel;
    Effect written;        // what the module holds
    Effect alone;          // what the cell gives with nothing remembered
    int differs_at = -1;   // the first order at which a tracker recalls another value
    bool on_loop = false;  // ... once the song has looped back to its start
    Effect tracker{0, 0};  // what the tracker plays there
    uint8_t tracker_info = 0;
};

// Tremolo's speed and depth, each nibble kept until a nonzero one replaces it.
struct NibbleMemory {
    uint8_t value = 0;
    uint8_t take(uint8_t p) {
        if (p & 0xF0) value = uint8_t((value & 0x0F) | (p & 0xF0));
        if (p & 0x0F) value = uint8_t((value & 0xF0) | (p & 0x0F));
        return value;
    }
};

class Analysis {
public:
    Analysis(Source& s3m, const Song& song, int64_t instrument_table, size_t places_kept)
        : raw_{s3m}, song_(song), instrument_table_(instrument_table), found_(places_kept) {
        version_ = raw_.u16(s3m_layout::header::tracker_version);
    }

    std::vector<LossGroup> run(std::vector<std::string>& names) {
        file_end();
        header();
        patterns();
        st3_playback();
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
            } else if (const int64_t length = raw_.u16(at);
                       !raw_.holds(at + 2, length) && !rows_complete(at + 2, size)) {
                place.what = std::to_string(at + 2 + length - size) + " of " +
                             std::to_string(length) + " packed bytes past the end";
            } else {
                continue;
            }
            cut_patterns_.push_back(p);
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
    }

    // Whether the packed rows from `at` reach the end of their 64th row before `end`. The
    // length word counts its own two bytes in the files ScreamTracker 3 saves, so a song whose
    // last pattern ends the file holds two bytes less than the word read as data alone.
    bool rows_complete(int64_t at, int64_t end) const {
        std::vector<uint8_t> bytes(size_t(std::max<int64_t>(end - at, 0)));
        raw_.source.read_at(at, bytes.data(), bytes.size());
        int rows = 0;
        for (size_t i = 0; i < bytes.size() && rows < grid_rows;) {
            const uint8_t what = bytes[i++];
            if (what == 0) {
                ++rows;
                continue;
            }
            if (what & s3m_layout::entry_note) i += 2;
            if (what & s3m_layout::entry_volume) i += 1;
            if (what & s3m_layout::entry_command) i += 2;
            if (i > bytes.size()) return false;
        }
        return rows == grid_rows;
    }

    // The song header as ScreamTracker 3 reads it: the tracker that saved the song, global
    // volume, initial speed and tempo, and the flags that change how it plays.
    void header() {
        namespace h = s3m_layout::header;
        LossPlace song_place;
        if (const char* name = tracker_name(version_); name != nullptr && version_ >> 12 != 0x1) {
            other_tracker_ = format_text("%s (tracker version %04X)", name, version_);
            song_place.what = format_text("tracker-version word %04X", version_);
            found_.add(LossKind::saved_by_other_tracker, "", song_place);
        }
        const uint8_t global = raw_.u8(h::global_volume);
        // ScreamTracker 3 before 3.20 played a global volume of 0 at full volume.
        const bool silent_meant_full = global == 0 && version_ < 0x1320;
        if (global < 64 && !silent_meant_full) {
            const double db = global == 0 ? -std::numeric_limits<double>::infinity()
                                          : 20.0 * std::log10(global / 64.0);
            if (global == 0 || db <= -1.0) {
                global_volume_ =
                    global == 0
                        ? std::string("0 of 64: the tracker plays the song silent")
                        : format_text("%d of 64: the module plays %.1f dB louder", global, -db);
                song_place.what = format_text("global volume %d", global);
                found_.add(LossKind::global_volume_ignored, "", song_place);
            }
        }
        const int speed = song_.initial_speed, tempo = song_.initial_tempo;
        std::vector<std::string> start;
        if (speed == 0 || speed == 255) start.push_back(format_text("speed %d", speed));
        if (tempo < 33) start.push_back(format_text("tempo %d", tempo));
        if (!start.empty()) {
            start_ = start.size() == 1 ? start[0] : start[0] + " and " + start[1];
            song_place.what = "initial " + start_;
            found_.add(LossKind::initial_speed_tempo, "", song_place);
        }
        const uint32_t flags = raw_.u16(h::flags);
        fast_slides_ = (flags & 0x40) != 0 || version_ == 0x1300;
        fast_slides_why_ =
            (flags & 0x40) != 0 ? "flag 64 of the header" : "saved by ScreamTracker 3.00";
        if (flags & 0x10) flag_names_.push_back("Amiga limits (flag 16)");
        if (flags & 0x01) flag_names_.push_back("the old vibrato of ScreamTracker 2 (flag 1)");
        for (const std::string& name : flag_names_) {
            song_place.what = name;
            found_.add(LossKind::playback_flag_ignored, "", song_place);
        }
    }

    // The patterns as the writer visits them: its own pass gives the rows each stream keeps,
    // and a second pass over the same cells with the same memory tells what each cell became.
    void patterns() {
        const int nch = song_.channel_count;
        EffectMemory writer_memory = effect_memory_for(song_);
        std::vector<uint8_t> stream;
        rows_.assign(size_t(song_.pattern_count), 0);
        written_.assign(size_t(song_.pattern_count) * grid_rows * max_channels, Effect{0, 0});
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
            if (command_without_effect(cmd)) {
                std::string key = cmd <= highest_s3m_command ? std::string(1, char('A' + cmd - 1))
                                                             : shown.substr(0, shown.size() - 2);
                found_.add(LossKind::command_dropped, key, cell_place(p, r, c, shown));
            } else if (cmd == command('S') && !s3m_subcommand(info).carried) {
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
            if (cmd == command('X') && info == 0xA4) {
                found_.add(LossKind::surround_dropped, "", cell_place(p, r, c, shown));
            }
            if (cmd == command('B') && effect.parameter != info) {
                found_.add(LossKind::jump_renumbered, "",
                           cell_place(p, r, c,
                                      shown + ": order " + std::to_string(info) + " -> " +
                                          std::to_string(effect.parameter)));
            }
            if (fast_slides_ && slides_every_tick(effect)) {
                found_.add(LossKind::fast_volume_slides, "",
                           cell_place(p, r, c, shown + " -> " + effect_text(effect)));
            }
            if (info == 0 && recalls(cmd)) {
                EffectMemory fresh{};
                bool ignored = false;
                const Effect alone = translate_effect(fresh, c, cmd, 0, ignored);
                recalled_[cell_index(p, r, c)] = recalled_cells_.size();
                recalled_cells_.push_back({p, r, c, effect, alone});
            }
        }
        written_[size_t(cell_index(p, r, c))] = effect;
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

    // A volume slide of the module that moves on the later ticks of a row (not a fine slide).
    static bool slides_every_tick(Effect e) {
        if (e.code != effect_code::volume_slide && e.code != effect_code::vibrato_volume_slide &&
            e.code != effect_code::tone_portamento_volume_slide)
            return false;
        const uint8_t high = e.parameter >> 4, low = e.parameter & 0x0F;
        if (e.parameter == 0) return false;
        if (low == 0xF && high != 0) return false;
        if (high == 0xF && low != 0) return false;
        return true;
    }

    static int cell_index(int p, int r, int c) { return (p * grid_rows + r) * max_channels + c; }

    // ScreamTracker 3 playing the order list, channel by channel: one remembered info shared by
    // D, E, F, I, J, K, L, Q, R and S, and tremolo's speed and depth. The order list is played
    // from its start twice (a song that loops), each pattern up to the row the writer ends it
    // at; a recalled cell that the tracker plays with another value than the module holds is
    // a difference, certain on the first pass, possible when the song loops. Jumps are not
    // followed.
    void st3_playback() {
        if (recalled_cells_.empty()) return;
        const int nch = song_.channel_count;
        // Where each kept order stands in the S3M list, which a tracker numbers the orders by.
        std::vector<int> positions;
        for (int at = 0; at < song_.order_positions.count; ++at) {
            if (raw_.u8(s3m_layout::header::orders + at) < song_.pattern_count) {
                positions.push_back(at);
            }
        }
        uint8_t shared[max_channels] = {};
        NibbleMemory st3_tremolo[max_channels], module_tremolo[max_channels];
        for (int pass = 0; pass < 2; ++pass) {
            for (int o = 0; o < song_.order_count; ++o) {
                const int p = song_.orders[o];
                const PatternGrid grid = song_grid(song_, p);
                for (int r = 0; r < rows_[size_t(p)]; ++r) {
                    for (int c = 0; c < nch; ++c) {
                        const PatternCell cell = grid.cell(r, c);
                        const S3mCommand& row = s3m_command(cell.command);
                        if (cell.command == 0 || row.st3_memory != St3Memory::shared) continue;
                        const uint8_t info = cell.info != 0 ? cell.info : shared[c];
                        shared[c] = info;
                        EffectMemory fresh{};
                        bool ignored = false;
                        Effect played = translate_effect(fresh, c, cell.command, info, ignored);
                        Effect held = written_[size_t(cell_index(p, r, c))];
                        // Tremolo keeps each nibble of its last nonzero info, in either player.
                        if (played.code == effect_code::tremolo) {
                            played.parameter = st3_tremolo[c].take(played.parameter);
                        }
                        if (held.code == effect_code::tremolo) {
                            held.parameter = module_tremolo[c].take(held.parameter);
                        }
                        auto found = recalled_.find(cell_index(p, r, c));
                        if (found == recalled_.end()) continue;
                        RecalledCell& rc = recalled_cells_[found->second];
                        if (rc.differs_at < 0 && !same(played, held)) {
                            rc.differs_at = size_t(o) < positions.size() ? positions[size_t(o)] : o;
                            rc.on_loop = pass == 1;
                            rc.tracker = played;
                            rc.tracker_info = info;
                        }
                    }
                }
            }
        }
        const bool certain = plays_like_st3(version_);
        for (const RecalledCell& rc : recalled_cells_) {
            const uint8_t cmd = song_grid(song_, rc.pattern).cell(rc.row, rc.channel).command;
            std::string what = command_text(cmd, 0) + " -> " + effect_text(rc.written);
            if (rc.differs_at >= 0) {
                what += "; played at order " + std::to_string(rc.differs_at) +
                        (rc.on_loop ? " when the song loops" : "") + ", a tracker recalls " +
                        effect_text(rc.tracker);
                const LossKind kind =
                    rc.on_loop ? LossKind::memory_recalled_out_of_order : LossKind::memory_shared;
                if (kind == LossKind::memory_shared && shared_fix_.empty()) {
                    shared_fix_ = "write " + command_text(cmd, rc.tracker_info) + " instead of " +
                                  command_text(cmd, 0) + " at pattern " +
                                  std::to_string(rc.pattern) + " row " + std::to_string(rc.row) +
                                  " channel " + std::to_string(rc.channel + 1);
                }
                if (kind == LossKind::memory_shared && !certain) shared_uncertain_ = true;
                found_.add(kind, "", cell_place(rc.pattern, rc.row, rc.channel, what));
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
            pitch(i, uint32_t(raw_.s32(h + instrument::c2spd)), slot);
            if (slot.length == 0) {
                if (length != 0)
                    found_.add(LossKind::sample_too_short, "",
                               instrument_place(i, "length " + std::to_string(length)));
                continue;
            }
            const uint32_t high = raw_.u8(h + instrument::sample_pointer_high),
                           low = raw_.u16(h + instrument::sample_pointer_low);
            const int64_t position = s3m_layout::sample_data_position(high, low, size);
            if (const uint8_t pack = raw_.u8(h + instrument::pack); pack != 0) {
                found_.add(LossKind::sample_packed, pack == 4 ? "ADPCM" : "other",
                           instrument_place(i, "pack byte " + std::to_string(pack)));
            } else if (slot.sixteen_bit) {
                sixteen_bit(i, position, slot);
            }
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

    // The c2spd as the converter raised it, and the pitch the module's rate word plays against
    // the one ScreamTracker 3 plays.
    void pitch(int i, uint32_t c2spd, const InstrumentSlot& slot) {
        const uint32_t tracker = st3_c2spd(c2spd, version_ >> 12 == 0x1);
        const uint32_t module = qrn_layout::rate_of_word(qrn_layout::rate_word(slot.c2spd));
        const double cents = module == 0 ? -std::numeric_limits<double>::infinity()
                                         : 1200.0 * std::log2(double(module) / double(tracker));
        if (std::fabs(cents) >= audible_cents) {
            const std::string how =
                module == 0 ? std::string("the module plays it silent (rate word 0)")
                            : format_text("the module at %u Hz (%+.0f cents)", module, cents);
            found_.add(LossKind::pitch_changed, "",
                       instrument_place(i, format_text("c2spd %d: ScreamTracker 3 plays middle C "
                                                       "at %u Hz, ",
                                                       int32_t(c2spd), tracker) +
                                               how));
        } else if (int32_t(c2spd) != slot.c2spd) {
            found_.add(LossKind::rate_clamped, "",
                       instrument_place(i, "c2spd " + std::to_string(int32_t(c2spd)) + " -> " +
                                               std::to_string(slot.c2spd)));
        }
    }

    // A 16-bit sample as the tracker plays it against its high bytes, which the module keeps:
    // the ratio of the sample's power to the power of what the high bytes leave out.
    void sixteen_bit(int i, int64_t position, const InstrumentSlot& slot) {
        const bool flip = song_.sample_format == s3m_layout::unsigned_samples;
        double signal = 0, noise = 0;
        std::vector<uint8_t> chunk(16384);
        const int64_t bytes = 2 * int64_t(slot.length);
        for (int64_t done = 0; done < bytes;) {
            const size_t n = size_t(std::min<int64_t>(bytes - done, int64_t(chunk.size())));
            const size_t got = raw_.source.read_at(position + done, chunk.data(), n);
            for (size_t k = 0; k + 1 < got; k += 2) {
                const int value =
                    int16_t(uint16_t(chunk[k] | (chunk[k + 1] ^ (flip ? 0x80 : 0)) << 8));
                const int kept = (value >> 8) * 256;
                signal += double(value) * value;
                noise += double(value - kept) * (value - kept);
            }
            if (got < n) break;
            done += int64_t(n);
        }
        const double db = noise == 0 ? 1e9 : 10.0 * std::log10(std::max(signal, 1.0) / noise);
        if (db < quiet_sample_db) {
            found_.add(LossKind::sample_16bit_quiet, "",
                       instrument_place(i, signal == 0 ? std::string("silent")
                                                       : format_text("%.0f dB of signal over the "
                                                                     "lost low bytes",
                                                                     db)));
        } else {
            found_.add(LossKind::sample_16bit, "", instrument_place(i, ""));
        }
    }

    // Title, audibility, why and hint of each group, from the table of kinds.
    void describe(LossGroup& g) const {
        const LossKindRow& row = loss_kind_row(g.kind, g.key);
        g.audibility = row.audibility;
        g.title = with_detail(row.title, detail(g));
        g.why = row.why;
        g.hint = with_detail(row.hint, g.kind == LossKind::memory_shared ? shared_fix_ : "");
        if (g.kind == LossKind::command_dropped) {
            const S3mCommand& command_row = s3m_command(g.key.size() == 1 ? command(g.key[0]) : 0);
            g.why = command_row.lost;
            g.hint = command_row.hint;
        } else if (g.kind == LossKind::s_subcommand_dropped) {
            const uint8_t high = uint8_t(std::stoul(g.key.substr(1, 1), nullptr, 16));
            const S3mSubcommand& sub = s3m_subcommand(uint8_t(high << 4));
            g.why = sub.lost;
            g.hint = sub.hint;
            if (sub.seldom_played) g.audibility = Audibility::may_change;
        } else if (g.kind == LossKind::memory_shared && shared_uncertain_) {
            // The tracker that saved the song keeps separate memories, like the module.
            g.audibility = Audibility::may_change;
            g.why += " (" + other_tracker_ + " saved the song; it keeps separate memories)";
        }
    }

    // What a group's title says of this song.
    std::string detail(const LossGroup& g) const {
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
                return std::to_string(raw_.size()) + "; past that end lie " + list;
            }
            case LossKind::saved_by_other_tracker:
                return other_tracker_;
            case LossKind::command_dropped: {
                const uint8_t cmd = g.key.size() == 1 ? command(g.key[0]) : 0;
                return g.key + " (" + s3m_command(cmd).name + ")";
            }
            case LossKind::s_subcommand_dropped: {
                const uint8_t high = uint8_t(std::stoul(g.key.substr(1, 1), nullptr, 16));
                return g.key + " (" + s3m_subcommand(uint8_t(high << 4)).name + ")";
            }
            case LossKind::fast_volume_slides:
                return fast_slides_why_;
            case LossKind::channel_above_count:
                return std::to_string(song_.channel_count + 1);
            case LossKind::global_volume_ignored:
                return global_volume_;
            case LossKind::initial_speed_tempo:
                return start_;
            case LossKind::playback_flag_ignored: {
                std::string list;
                for (size_t k = 0; k < flag_names_.size(); ++k) {
                    list += (k == 0 ? "" : " and ") + flag_names_[k];
                }
                return list;
            }
            case LossKind::order_list_cut:
                return g.key == "end mark"
                           ? std::to_string(order_end_at_)
                           : std::to_string(order_end_at_) + ", which names pattern " +
                                 std::to_string(order_end_entry_) + " that the song does not have";
            case LossKind::instrument_above_count:
                return std::to_string(song_.instrument_count);
            default:
                return "";
        }
    }

    RawS3m raw_;
    const Song& song_;
    int64_t instrument_table_;
    Collector found_;
    uint32_t version_ = 0;
    std::string other_tracker_;
    std::string global_volume_, start_;
    bool fast_slides_ = false;
    const char* fast_slides_why_ = "";
    std::vector<std::string> flag_names_;
    std::set<int> channels_with_data_;
    std::vector<int> rows_;  // rows the writer keeps of each pattern
    std::vector<RecalledCell> recalled_cells_;
    std::map<int, size_t> recalled_;  // cell index -> recalled_cells_ index
    std::vector<Effect> written_;     // by cell index: the effect the module holds
    std::string shared_fix_;          // "write E04 instead of E00 at ..." for the first place
    bool shared_uncertain_ = false;
    std::set<int> cut_instruments_;  // header past the end: nothing else is said of them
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

}  // namespace s3m2qrn
