/*
 * Measures what converting an S3M drops or changes, by running one Analysis over the song the
 * converter has read. Each step reports into a Collector, which counts every place and keeps only
 * the first few of each (kind, key) group. When the run ends, each group gets its words from the
 * table of kinds. The order of steps matters: patterns() fills channels_with_data_, written_ and
 * recalled_cells_, which channels() and st3_playback() read afterwards. analyze_losses reads the
 * song and checks the output limits first, and runs the analysis only if neither fails.
 */
#include "convert/losses.h"

#include <cmath>
#include <limits>
#include <memory>

#include "convert/losses_analysis.h"
#include "convert/run.h"
#include "convert/writer.h"
#include "core/console.h"
#include "core/text.h"
#include "qrn/reader.h"
#include "s3m/reader.h"

namespace s3m2qrn::loss_analysis {

namespace {

// A set-panning info (X00 to X80, carried unchanged) as the module plays it, on the 0..256
// scale: the values 8n + 4 are the module's own words for the tracker's sixteen pan positions n
// (S8n), spread over the whole field; the others are exact. Above X80 nothing changes.
int module_pan_of_x(uint8_t info) {
    // Above X80 the module's and the tracker's pan are the same, so no pan_changed is reported.
    if (info > 0x80) return tracker_pan_of_x(info);
    // Example: X7C gives n = 15, and (15 * 256 + 8) / 15 = 256, the far right; X04 gives n = 0 and
    // 8 / 15 = 0. The sixteen positions thus span the whole 0..256 field.
    if (info % 8 == 4) return (info / 8 * 256 + 8) / 15;
    return tracker_pan_of_x(info);
}

}  // namespace

// The steps run in this order because patterns() must come before channels(), st3_playback() and
// the steps that use what playback records.
std::vector<LossGroup> Analysis::run(std::vector<std::string>& names) {
    file_end();
    header();
    patterns();
    st3_playback();
    channels();
    order_list();
    instruments(names);
    equal_step_pitches();
    slides_in_hertz();
    held_note_drifts();
    // The Collector's map yields the groups ordered by kind, then by key.
    std::vector<LossGroup> groups = found_.take();
    for (LossGroup& g : groups) describe(g);
    return groups;
}

// The song header as ScreamTracker 3 reads it: the tracker that saved the song, global
// volume, initial speed and tempo, and the flags that change how it plays.
void Analysis::header() {
    // One place is reused for every song-wide loss: only `what` changes, and the cell fields stay
    // -1.
    LossPlace song_place;
    if (rules_.tracker != nullptr && !rules_.saved_by_st3) {
        other_tracker_ = format_text("%s (tracker version %04X)", rules_.tracker, rules_.version);
        song_place.what = format_text("tracker-version word %04X", rules_.version);
        found_.add(LossKind::saved_by_other_tracker, "", song_place);
    }
    const int global = int(header_.global_volume());
    // A global volume of 0 is no loss when the saving tracker's rules read it as full volume.
    const bool silent_meant_full = global == 0 && rules_.silent_global_volume_is_full;
    if (global < 64 && !silent_meant_full) {
        const double db = global == 0 ? -std::numeric_limits<double>::infinity()
                                      : 20.0 * std::log10(global / 64.0);
        // Only a change of at least 1 dB is reported. Example: 57 gives 20 * log10(57 / 64) =
        // -1.01 dB and is listed; 58 gives -0.86 dB and is not.
        if (global == 0 || db <= -1.0) {
            global_volume_ =
                global == 0 ? std::string("0 of 64: the tracker plays the song silent")
                            : format_text("%d of 64: the module plays %.1f dB louder", global, -db);
            song_place.what = format_text("global volume %d", global);
            found_.add(LossKind::global_volume_ignored, "", song_place);
        }
    }
    const int speed = song_.initial_speed, tempo = song_.initial_tempo;
    std::vector<std::string> start;
    if (speed == 0 || speed == 255) start.push_back(format_text("speed %d", speed));
    if (tempo < st3_lowest_tempo) start.push_back(format_text("tempo %d", tempo));
    if (!start.empty()) {
        // At most two parts are ever pushed, so joining them with "and" covers every case.
        start_ = start.size() == 1 ? start[0] : start[0] + " and " + start[1];
        song_place.what = "initial " + start_;
        found_.add(LossKind::initial_speed_tempo, "", song_place);
    }
    if (rules_.amiga_limits) flag_names_.push_back("Amiga limits (flag 16)");
    // The old vibrato is judged where a vibrato plays (st3_playback): a song without one
    // sounds the same either way.
    for (const std::string& name : flag_names_) {
        song_place.what = name;
        found_.add(LossKind::playback_flag_ignored, "", song_place);
    }
}

// The patterns as the writer visits them: its own pass gives the rows each stream keeps,
// and a second pass over the same cells with the same memory tells what each cell became.
void Analysis::patterns() {
    const int nch = song_.channel_count;
    // The writer's memory runs on from pattern to pattern, as the writer's does. Each pattern's
    // copy is taken before encoding, so the second pass starts from the same state.
    EffectMemory writer_memory = effect_memory_for(song_);
    std::vector<uint8_t> stream;
    rows_.assign(size_t(song_.pattern_count), 0);
    // Sized for the full grid and every channel, so cell_index can address any cell, including
    // those outside what the stream keeps.
    written_.assign(size_t(song_.pattern_count) * grid_rows * max_channels, Effect{0, 0});
    for (int p = 0; p < song_.pattern_count; ++p) {
        const PatternGrid grid = song_grid(song_, p);
        EffectMemory memory = writer_memory;
        stream.clear();
        encode_pattern_stream(grid, nch, writer_memory, stream);
        std::vector<QrnViolation> ignored;
        // Decoding the encoded stream shows how many rows it actually keeps; violations are not
        // needed here.
        const int rows = int(
            decode_pattern_stream(stream, 0, uint32_t(stream.size()), nch, p, ignored).rows.size());
        rows_[size_t(p)] = rows;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < nch; ++c) carried_cell(p, r, c, grid.cell(r, c), memory);
            // Cells above the channel count are counted only in the kept rows. Cells after the
            // break are counted in every channel below, so no cell falls in both groups.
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

void Analysis::carried_cell(int p, int r, int c, const PatternCell& cell, EffectMemory& memory) {
    // Any non-empty cell marks its channel, so channels() can tell that an unused channel holds
    // data.
    if (!empty_cell(cell)) channels_with_data_.insert(c);
    bool end_pattern = false;
    // This moves the running memory forward cell by cell, in the writer's order.
    const Effect effect = translate_effect(memory, c, cell.command, cell.info, end_pattern);
    const uint8_t cmd = cell.command, info = cell.info;
    const std::string shown = command_text(cmd, info);
    if (cmd != 0) {
        if (command_without_effect(cmd)) {
            // The key is the letter for S3M commands; for other command values it is the shown
            // text without its two info digits.
            std::string key = cmd <= highest_s3m_command ? std::string(1, char('A' + cmd - 1))
                                                         : shown.substr(0, shown.size() - 2);
            found_.add(LossKind::command_dropped, key, cell_place(p, r, c, shown));
        } else if (cmd == command('S') && !s3m_subcommand(info).carried) {
            // Example: "S34" becomes key "S3x", so every info of one subcommand falls in one
            // group.
            std::string key = shown.substr(0, shown.size() - 1) + "x";
            found_.add(LossKind::s_subcommand_dropped, key, cell_place(p, r, c, shown));
        }
        // A volume nibble of 0 or 8 changes nothing, so dropping it loses nothing.
        if (cmd == command('Q') && (info & 0xF0) != 0 && (info & 0xF0) != 0x80) {
            found_.add(LossKind::q_volume_dropped, "",
                       cell_place(p, r, c, shown + " -> " + effect_text(effect)));
        }
        // Only an x that is not a multiple of 4 loses anything. Example: EE5 becomes a fine slide
        // of 5 / 4 = 1, dropping the remaining 1.
        if ((cmd == command('E') || cmd == command('F')) && (info & 0xF0) == 0xE0 &&
            (info & 0x03) != 0) {
            found_.add(LossKind::extra_fine_rounded, "",
                       cell_place(p, r, c, shown + " -> " + effect_text(effect)));
        }
        if (cmd == command('X') && info == 0xA4) {
            found_.add(LossKind::surround_dropped, "", cell_place(p, r, c, shown));
        }
        if (cmd == command('X') && module_pan_of_x(info) != tracker_pan_of_x(info)) {
            found_.add(LossKind::pan_changed, "",
                       cell_place(p, r, c,
                                  format_text("%s: a tracker pans at %d of 256, the module at %d",
                                              shown.c_str(), tracker_pan_of_x(info),
                                              module_pan_of_x(info))));
        }
        // B's parameter differs from its info only when separators removed from the order list
        // have shifted the position numbers.
        if (cmd == command('B') && effect.parameter != info) {
            found_.add(LossKind::jump_renumbered, "",
                       cell_place(p, r, c,
                                  shown + ": order " + std::to_string(info) + " -> " +
                                      std::to_string(effect.parameter)));
        }
        if (rules_.fast_slides && slides_every_tick(effect)) {
            found_.add(LossKind::fast_volume_slides, "",
                       cell_place(p, r, c, shown + " -> " + effect_text(effect)));
        }
        // Translating with an empty memory gives what the zero info yields on its own.
        // st3_playback later compares this with what the tracker recalls.
        if (info == 0 && recalls(cmd)) {
            EffectMemory fresh{};
            bool ignored = false;
            const Effect alone = translate_effect(fresh, c, cmd, 0, ignored);
            recalled_[cell_index(p, r, c)] = recalled_cells_.size();
            recalled_cells_.push_back({p, r, c, effect, alone});
        }
    }
    // Recorded for every cell, empty ones too, so later steps can look up any cell index.
    written_[size_t(cell_index(p, r, c))] = effect;
    if (cell.note == 254) {
        // Note cut 254 has its own key, apart from the other bytes 240 to 253.
        found_.add(LossKind::note_passed_through, "254", cell_place(p, r, c, "note cut ^^"));
    } else if (cell.note >= 240) {
        found_.add(LossKind::note_passed_through, "240-253",
                   cell_place(p, r, c, "note byte " + std::to_string(cell.note)));
    }
    if (cell.instrument > song_.instrument_count) {
        std::string what = "instrument " + std::to_string(cell.instrument);
        // Instruments above 127 are written as none rather than carried unchanged.
        if (cell.instrument > 127) what += ", written as none";
        found_.add(LossKind::instrument_above_count, "", cell_place(p, r, c, what));
    }
}

// A volume slide of the module that moves on the later ticks of a row (not a fine slide).
bool Analysis::slides_every_tick(Effect e) {
    if (e.code != effect_code::volume_slide && e.code != effect_code::vibrato_volume_slide &&
        e.code != effect_code::tone_portamento_volume_slide)
        return false;
    // A fine slide moves only on the first tick, so it never counts here.
    return volume_slide_steps(e.parameter).later_ticks != 0;
}

// Channel settings of the carried channels that the module cannot honour.
void Analysis::channels() {
    for (int c = 0; c < song_.channel_count; ++c) {
        const uint32_t setting = header_.channel_setting(c);
        std::string what;
        // Settings 0 to 15 are ordinary sample channels and report nothing; setting 255 is
        // reported only when the channel holds notes or effects.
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
    // Bit 7 of the master volume byte is the stereo flag.
    if ((header_.master_volume() & 0x80) == 0) {
        LossPlace place;
        place.what = "the stereo bit of the master volume byte is clear";
        found_.add(LossKind::mono_song, "", place);
    }
}

// The orders after the entry that ends the list, as the header holds them.
void Analysis::order_list() {
    constexpr int64_t orders_at = s3m_layout::header::orders;
    const int count = int(header_.order_count());
    // If the list that was read ran to the header's count, nothing follows it and nothing is cut.
    const int at = song_.order_positions.count;  // the entry that ended the list
    if (at >= count) return;
    order_end_at_ = at;
    order_end_entry_ = raw_.u8(orders_at + at);
    // The key separates a list ended by the end mark from one ended by an entry naming no pattern.
    const std::string key =
        order_end_entry_ == s3m_layout::order_end ? "end mark" : "no such pattern";
    for (int i = at + 1; i < count; ++i) {
        const uint8_t entry = raw_.u8(orders_at + i);
        // Only entries naming an existing pattern are listed, so trailing separators and end marks
        // add nothing.
        if (entry < song_.pattern_count) {
            LossPlace place;
            place.order = i;
            place.what = "pattern " + std::to_string(entry);
            found_.add(LossKind::order_list_cut, key, place);
        }
    }
}

}  // namespace s3m2qrn::loss_analysis

namespace s3m2qrn {

using loss_analysis::Analysis;

const LossGroup* LossReport::find(LossKind kind, const std::string& key) const {
    for (const LossGroup& g : groups) {
        // An empty key matches the first group of the kind, which is its lowest key.
        if (g.kind == kind && (key.empty() || g.key == key)) return &g;
    }
    return nullptr;
}

LossReport analyze_losses(Source& s3m, int max_instruments, size_t places_kept) {
    LossReport report;
    auto song = std::make_unique<Song>();
    // Messages from reading are discarded; only the failure is kept.
    Console discarded;
    SongReading reading = read_song(s3m, *song, max_instruments, discarded);
    report.failure = reading.failure;
    if (report.failure == Failure::none) report.failure = check_output_limits(*song);
    // The Analysis keeps a reference to the song, which stays alive until run() returns.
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
