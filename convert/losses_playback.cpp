#include "convert/losses_analysis.h"

#include <algorithm>
#include <iterator>

namespace s3m2qrn::loss_analysis {

// ScreamTracker 3 playing the song as it flows (jumps, breaks and pattern loops followed),
// channel by channel: one remembered info shared by D, E, F, I, J, K, L, Q, R and S, and
// tremolo's speed and depth. The song is played twice: once to its end, then on from where
// it loops. A recalled cell that the tracker plays with another value than the module
// holds is a difference, certain on the first pass, possible when the song loops.
void Analysis::st3_playback() {
    St3Channels st3;
    std::fill(std::begin(st3.volume), std::end(st3.volume), -1);
    st3.clock = RowClock(song_);
    std::fill(std::begin(st3.held), std::end(st3.held), -1);
    flow::walk_song(
        size_t(song_.order_count), [&](flow::Place at, int pass) { return st3_row(at, pass, st3); },
        2);
    report_recalled_cells();
    if (!old_vibratos_.empty()) {
        flag_names_.push_back("the old vibrato of ScreamTracker 2 (flag 1)");
        for (auto& [index, place] : old_vibratos_) {
            found_.add(LossKind::playback_flag_ignored, "", std::move(place));
        }
    }
}

// One row as the tracker plays it: each cell's recalled info against the module's, and the
// row's flow commands.
flow::RowCommands Analysis::st3_row(flow::Place at, int pass, St3Channels& st3) {
    const int p = song_.orders[at.order], r = at.row;
    const PatternGrid grid = song_grid(song_, p);
    flow::RowCommands commands;
    st3.clock.take_row(grid, r, song_.channel_count);
    for (int c = 0; c < song_.channel_count; ++c) {
        const PatternCell cell = grid.cell(r, c);
        flow_command(cell, commands);
        note_met(cell, p, r, c, st3);
        if (rules_.equal_steps) note_sounds(cell, p, r, c, st3);
        if (rules_.slides_in_hertz && pass == 0) slide_step(cell, p, r, c, st3);
        if (rules_.ramps_restored_volume != nullptr) restored_volume(cell, p, r, c, st3);
        // The old vibrato of the header's flag 1 swings twice as deep, on the cells that play
        // a vibrato.
        if (rules_.st2_vibrato && r < rows_[size_t(p)] &&
            (cell.command == command('H') || cell.command == command('U') ||
             cell.command == command('K'))) {
            old_vibratos_.try_emplace(
                cell_index(p, r, c),
                cell_place(p, r, c, command_text(cell.command, cell.info) + ": the old vibrato"));
        }
        const S3mCommand& row = s3m_command(cell.command);
        // Every nonzero info sets the channel's one memory, whatever its command (A, B, G, H,
        // T, X... too), before the command runs: the tracker's player stores the row's info as
        // the channel's last before it looks at the command, and D, E, F, I, J, K, L, Q, R and S
        // read it back for a zero info. G keeps its own speed and H and U their own vibrato,
        // which they neither read from nor keep apart from it. (So ScreamTracker 3's player as
        // 8bitbubsy's st3play reconstructs it, and libopenmpt, which updates its S3M memory from
        // every nonzero parameter.)
        if (cell.info != 0) st3.shared[c] = cell.info;
        if (cell.command == 0 || row.st3_memory != St3Memory::shared) continue;
        const uint8_t info = st3.shared[c];
        EffectMemory fresh{};
        bool ignored = false;
        Effect played = translate_effect(fresh, c, cell.command, info, ignored);
        // Rows past the writer's end of its pattern are not in the module.
        Effect held = r < rows_[size_t(p)] ? written_[size_t(cell_index(p, r, c))] : Effect{};
        // Tremolo keeps each nibble of its last nonzero info, in either player.
        if (played.code == effect_code::tremolo) {
            played.parameter = st3.st3_tremolo[c].take(played.parameter);
        }
        if (held.code == effect_code::tremolo) {
            held.parameter = st3.module_tremolo[c].take(held.parameter);
        }
        auto found = recalled_.find(cell_index(p, r, c));
        if (found == recalled_.end() || r >= rows_[size_t(p)]) continue;
        RecalledCell& rc = recalled_cells_[found->second];
        if (rc.differs_at < 0 && !same(played, held)) {
            // Numbered as the tracker numbers its order list, separators counted.
            rc.differs_at = song_.order_positions.position_of(int(at.order));
            rc.on_loop = pass == 1;
            rc.tracker = played;
            rc.tracker_info = info;
        }
    }
    if (pass == 0) hold_notes(grid, p, r, st3);
    return commands;
}

// What a cell asks of the song's flow, as the tracker reads it: B names a position of the
// S3M order list, which the song's own list numbers without its separators.
void Analysis::flow_command(const PatternCell& cell, flow::RowCommands& commands) const {
    if (cell.command == command('B')) commands.jump_to(song_.order_positions.target(cell.info));
    if (cell.command == command('C')) commands.break_to(cell.info);
    if (cell.command == command('S') && (cell.info >> 4) == 0xB)
        commands.loop_command(cell.info & 0x0F);
}

void Analysis::note_met(const PatternCell& cell, int p, int r, int c, St3Channels& st3) {
    if (r >= rows_[size_t(p)]) return;  // not in the module
    if (cell.instrument != 0) st3.instrument[c] = cell.instrument;
    if (cell.note == 0 || cell.note >= 240 || st3.instrument[c] == 0) return;
    const int instrument = st3.instrument[c];
    if (note_cells_met_.insert({instrument, int(cell.note), cell_index(p, r, c)}).second) {
        notes_met_[{instrument, int(cell.note)}].push_back(cell_place(p, r, c));
    }
}

void Analysis::note_sounds(const PatternCell& cell, int p, int r, int c, St3Channels& st3) {
    if (r >= rows_[size_t(p)]) return;  // not in the module
    constexpr int note_cut = 254;
    const int instrument = st3.instrument[c];
    std::string what;
    if (cell.note == note_cut) {
        st3.sounding_note[c] = 0;
    } else if (cell.note != 0 && cell.note < 240 && instrument != 0) {
        st3.sounding_note[c] = cell.note;
        st3.sounding_instrument[c] = instrument;
        what = "starts";
    } else if (st3.sounding_note[c] != 0 && st3.sounding_pattern[c] != p) {
        what = "sounds on";
    }
    st3.sounding_pattern[c] = p;
    if (what.empty() || !sounding_cells_.insert(cell_index(p, r, c)).second) return;
    sounding_notes_.push_back(
        {st3.sounding_instrument[c], st3.sounding_note[c], cell_place(p, r, c, what)});
}

void Analysis::hold_notes(const PatternGrid& grid, int p, int r, St3Channels& st3) {
    constexpr int note_cut = 254;
    int plays = 1;  // times the row plays
    for (int c = 0; c < song_.channel_count; ++c) {
        const PatternCell cell = grid.cell(r, c);
        if (cell.command == command('S') && (cell.info >> 4) == 0xE) plays = 1 + (cell.info & 0x0F);
    }
    const double seconds = plays * st3.clock.row_seconds();
    for (int c = 0; c < song_.channel_count; ++c) {
        const PatternCell cell = grid.cell(r, c);
        int& held = st3.held[c];
        if (cell.note == note_cut) {
            held = -1;
        } else if (cell.note != 0 && cell.note < 240 && st3.instrument[c] != 0 &&
                   cell.command != command('G')) {
            // A tone portamento bends the held note to the cell's; any other note starts anew.
            held = int(held_notes_.size());
            held_notes_.push_back({st3.instrument[c], cell.note, cell_place(p, r, c)});
        }
        if (held >= 0) held_notes_[size_t(held)].seconds += seconds;
    }
}

void Analysis::restored_volume(const PatternCell& cell, int p, int r, int c, St3Channels& st3) {
    if (r >= rows_[size_t(p)]) return;  // not in the module
    constexpr int note_cut = 254, none = -1;
    int& volume = st3.volume[c];
    const int instrument = st3.instrument[c];
    const int restored = instrument >= 1 && instrument <= song_.instrument_count
                             ? song_.instruments[instrument - 1].volume
                             : 0;
    const int before = cell.note == 0 ? volume : none;
    if (cell.note == note_cut) {
        volume = none;
    } else if ((cell.note != 0 && cell.note < 240 && instrument != 0) ||
               (cell.instrument != 0 && volume != none)) {
        // A note of the instrument, or the instrument alone on a playing note, restores its
        // volume.
        volume = restored;
    }
    if (cell.volume_kind == VolumeKind::volume && volume != none) volume = cell.volume;
    if (cell.command == command('D') && volume != none) volume = 0;
    // Listed where the instrument alone raises the playing note's volume.
    if (cell.note != 0 || cell.instrument == 0 || cell.volume_kind == VolumeKind::volume ||
        before == none || before >= restored) {
        return;
    }
    if (!restored_cells_.insert(cell_index(p, r, c)).second) return;
    found_.add(
        LossKind::restored_volume_ramped, "",
        cell_place(p, r, c,
                   "instrument " + std::to_string(cell.instrument) + " without a note: volume " +
                       std::to_string(before) + " to " + std::to_string(restored)));
}

void Analysis::report_recalled_cells() {
    const bool certain = rules_.shared_memory;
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
                              command_text(cmd, 0) + " at pattern " + std::to_string(rc.pattern) +
                              " row " + std::to_string(rc.row) + " channel " +
                              std::to_string(rc.channel + 1);
            }
            if (kind == LossKind::memory_shared && !certain) shared_uncertain_ = true;
            found_.add(kind, "", cell_place(rc.pattern, rc.row, rc.channel, what));
        } else if (!same(rc.written, rc.alone)) {
            found_.add(LossKind::memory_recalled, "",
                       cell_place(rc.pattern, rc.row, rc.channel, what));
        }
    }
}

}  // namespace s3m2qrn::loss_analysis
