// The losses analysis inside: one Analysis per song, its steps written across losses.cpp (the
// header, the patterns as the writer carries them, channels and order list),
// losses_playback.cpp (ScreamTracker 3 playing the song as it flows), losses_file.cpp (the
// file's end and the instruments) and losses_text.cpp (what the report says of each group).
// Only those files include this.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "convert/effects.h"
#include "convert/loss_kinds.h"
#include "convert/losses.h"
#include "convert/s3m_commands.h"
#include "core/flow.h"
#include "core/play_rules.h"
#include "core/song.h"
#include "core/source.h"
#include "s3m/tracker_rules.h"
#include "s3m/views.h"

namespace s3m2qrn::loss_analysis {

constexpr uint8_t command(char letter) { return uint8_t(letter - 'A' + 1); }

// A cell's S3M command as a tracker shows it: letter and info, "D04".
std::string command_text(uint8_t cmd, uint8_t info);

// A Quarnel effect as words and code: "volume slide 04 (code 10)".
std::string effect_text(Effect e);

// "1 to 3, 5": numbers, consecutive ones as ranges.
std::string number_ranges(const std::vector<int>& numbers);

// `text` with its "{}" replaced by `detail`.
std::string with_detail(const char* text, const std::string& detail);

inline bool same(Effect a, Effect b) { return a.code == b.code && a.parameter == b.parameter; }

inline bool empty_cell(const PatternCell& c) {
    return c.note == 0 && c.instrument == 0 && c.volume == 0 && c.volume_kind == VolumeKind::none &&
           c.command == 0 && c.info == 0;
}

// The commands whose zero info recalls a remembered one, in the module or in ScreamTracker 3.
inline bool recalls(uint8_t cmd) {
    const S3mCommand& row = s3m_command(cmd);
    return row.recall != RecallGroup::none || row.st3_memory == St3Memory::shared;
}

// A command value the module has no effect for, whatever its info.
inline bool command_without_effect(uint8_t cmd) {
    return s3m_command(cmd).rule == ParameterRule::dropped;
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

inline LossPlace cell_place(int pattern, int row, int channel, std::string what = "") {
    LossPlace p;
    p.pattern = pattern;
    p.row = row;
    p.channel = channel;
    p.what = std::move(what);
    return p;
}

inline LossPlace instrument_place(int index, std::string what) {
    LossPlace p;
    p.instrument = index + 1;
    p.what = std::move(what);
    return p;
}

// The pitch difference the module's rate word makes against ScreamTracker 3, in cents below
// which nobody hears it.
constexpr double audible_cents = 10.0;

// A note that a tracker tuning in equal steps plays this far from ScreamTracker 3's period
// of it, in cents, or further, is listed: the period table's C, C#, D#, A# and B lie within
// 1.5 cents of the equal steps, which nobody hears, its E to A 3 to 4 cents sharp, which a
// long note or a chord lets be heard as a slow beat.
constexpr double equal_step_cents_heard = 2.0;

// A held note whose sample runs this far ahead of or behind the tracker's by the note's end,
// in milliseconds, is listed: about where a listener starts to hear two parts that should
// sound together as one coming early or late.
constexpr double held_note_drift_heard_ms = 10.0;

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

class Analysis {
public:
    Analysis(Source& s3m, const Song& song, int64_t instrument_table, size_t places_kept)
        : raw_{s3m},
          header_(S3mHeaderView::read(s3m)),
          rules_(rules_of(header_)),
          song_(song),
          instrument_table_(instrument_table),
          found_(places_kept) {}

    std::vector<LossGroup> run(std::vector<std::string>& names);

private:
    // What the file's end leaves out: the sections of the song that lie (partly) past it.
    void file_end();

    // Whether the packed rows from `at` reach the end of their 64th row before `end`. The
    // length word counts its own two bytes in the files ScreamTracker 3 saves, so a song whose
    // last pattern ends the file holds two bytes less than the word read as data alone.
    bool rows_complete(int64_t at, int64_t end) const;
    // A pattern the file holds whose counted bytes (`length` after the word at `at`) end before
    // its 64th row does: the converter reads no further and plays the rest empty.
    void counted_rows(int pattern, int64_t at, int64_t length);

    // The song header as ScreamTracker 3 reads it: the tracker that saved the song, global
    // volume, initial speed and tempo, and the flags that change how it plays.
    void header();

    // The patterns as the writer visits them: its own pass gives the rows each stream keeps,
    // and a second pass over the same cells with the same memory tells what each cell became.
    void patterns();

    void carried_cell(int p, int r, int c, const PatternCell& cell, EffectMemory& memory);

    // A volume slide of the module that moves on the later ticks of a row (not a fine slide).
    static bool slides_every_tick(Effect e);

    static int cell_index(int p, int r, int c) { return (p * grid_rows + r) * max_channels + c; }

    // ScreamTracker 3 playing the song as it flows (jumps, breaks and pattern loops followed),
    // channel by channel: one remembered info shared by D, E, F, I, J, K, L, Q, R and S, and
    // tremolo's speed and depth. The song is played twice: once to its end, then on from where
    // it loops. A recalled cell that the tracker plays with another value than the module
    // holds is a difference, certain on the first pass, possible when the song loops.
    void st3_playback();

    // What ScreamTracker 3 remembers of each channel.
    struct St3Channels {
        uint8_t shared[max_channels] = {};
        uint8_t instrument[max_channels] = {};  // the last instrument a cell named
        NibbleMemory st3_tremolo[max_channels], module_tremolo[max_channels];
        // The note sounding on each channel (0 for none) and its instrument, and the pattern
        // it was last met in.
        int sounding_note[max_channels] = {};
        int sounding_instrument[max_channels] = {};
        int sounding_pattern[max_channels] = {};
        // The held_notes_ entry of the note sounding on each channel (-1 for none).
        int held[max_channels] = {};
        RowClock clock;  // the speed and tempo the row plays at
        // The volume of the note playing on each channel, as far as known (a volume slide
        // counts as 0); -1 for none. For restored volumes.
        int volume[max_channels] = {};
        // For slides in Hz: the info E and F last set (the two share it, apart from the other
        // commands).
        uint8_t slide_info[max_channels] = {};
        int slide_pattern[max_channels] = {};  // the pattern of the channel's last step
    };

    // A row of a channel as it moves the pitch, for a song saved by a tracker that slides in
    // Hz: a note starts (note nonzero; -1 ends the note, or leaves its pitch unknown), or
    // `ticks` steps of `step` periods (up for a lower pitch) slide it.
    struct SlideStep {
        int channel, instrument, note, step, ticks;
        LossPlace place;
    };

    // A place where a note sounds: where it starts, and the first row of each later pattern
    // it sounds on into.
    struct SoundingNote {
        int instrument, note;
        LossPlace place;
    };

    // A note from where it starts to where the next note or a note cut takes its channel, and
    // how long it sounds meanwhile, in seconds, as the song first plays.
    struct HeldNote {
        int instrument, note;
        LossPlace place;
        double seconds = 0;
    };

    // One row as the tracker plays it: each cell's recalled info against the module's, and the
    // row's flow commands.
    flow::RowCommands st3_row(flow::Place at, int pass, St3Channels& st3);

    // What a cell asks of the song's flow, as the tracker reads it: B names a position of the
    // S3M order list, which the song's own list numbers without its separators.
    void flow_command(const PatternCell& cell, flow::RowCommands& commands) const;

    void report_recalled_cells();

    // A note as the tracker meets it with the channel's instrument: each place of each note of
    // each instrument, judged once the instruments' rates are read.
    void note_met(const PatternCell& cell, int p, int r, int c, St3Channels& st3);

    // Where each note sounds, for a song saved by a tracker that tunes notes in equal steps.
    void note_sounds(const PatternCell& cell, int p, int r, int c, St3Channels& st3);

    // The row's speed and tempo (A and T), its length with a pattern delay (SEx), and what
    // each channel's held note sounds of it, on the song's first pass.
    void hold_notes(const PatternGrid& grid, int p, int r, St3Channels& st3);

    // An instrument without a note (nor a volume) on a channel whose note plays quieter
    // restores the instrument's louder volume, which the tracker that saved the song may
    // slide up to.
    void restored_volume(const PatternCell& cell, int p, int r, int c, St3Channels& st3);

    // The notes that the tracker which saved the song tuned in equal steps audibly apart from
    // ScreamTracker 3's periods, which the module keeps, at each place they sound.
    void equal_step_pitches();

    // How a cell moves the channel's pitch, as a slide_steps_ entry.
    void slide_step(const PatternCell& cell, int p, int r, int c, St3Channels& st3);

    // The pitch slides of a song saved by a tracker that slides in Hz which end audibly apart
    // from ScreamTracker 3's (slide_in_hertz): each note's slides run in both, and the rows
    // where the two pitches have come apart are listed.
    void slides_in_hertz();

    // The held notes whose samples the module plays a few cents apart from the tracker, less
    // than anybody hears as a pitch, for so long that they drift audibly ahead or behind by
    // their end.
    void held_note_drifts();

    // Each note met of an instrument whose c2spd the module keeps within hearing: the period
    // the tracker computes against the module's, apart where they round apart audibly.
    void note_pitches(int i, uint32_t tracker_c2spd, uint32_t module_c2spd);

    // Each note met of an instrument (whose c2spd the tracker reads as `c2spd`) that comes to
    // ScreamTracker 3's lowest period or below, in a song whose tracker cuts such notes.
    void lowest_periods(int i, uint32_t c2spd);

    // Channel settings of the carried channels that the module cannot honour.
    void channels();

    // The orders after the entry that ends the list, as the header holds them.
    void order_list();

    void instruments(std::vector<std::string>& names);

    // The c2spd as the converter raised it, and the pitch the module's rate word plays against
    // the one ScreamTracker 3 plays.
    void pitch(int i, uint32_t c2spd, const InstrumentSlot& slot);

    // A 16-bit sample as the tracker plays it against its high bytes, which the module keeps:
    // the ratio of the sample's power to the power of what the high bytes leave out.
    void sixteen_bit(int i, int64_t position, const InstrumentSlot& slot);

    // Title, audibility, why and hint of each group, from the table of kinds.
    void describe(LossGroup& g) const;

    // What a group's title says of this song.
    std::string detail(const LossGroup& g) const;

    S3mBytes raw_;
    S3mHeaderView header_;
    TrackerRules rules_;
    const Song& song_;
    int64_t instrument_table_;
    Collector found_;
    std::string other_tracker_;
    std::string global_volume_, start_;
    std::vector<std::string> flag_names_;
    std::set<int> channels_with_data_;
    std::vector<int> rows_;  // rows the writer keeps of each pattern
    std::vector<RecalledCell> recalled_cells_;
    // (instrument, note) -> every place the song plays it, in the order met: a note that
    // plays apart does so wherever it sounds.
    std::map<std::pair<int, int>, std::vector<LossPlace>> notes_met_;
    std::set<std::tuple<int, int, int>> note_cells_met_;  // (instrument, note, cell index)
    std::vector<SoundingNote> sounding_notes_;
    std::vector<SlideStep> slide_steps_;     // in playing order, the song's first pass
    std::set<int> sounding_cells_;           // cell indexes of sounding_notes_
    std::set<int> restored_cells_;           // cell indexes listed as restored_volume_ramped
    std::map<int, uint32_t> tracker_c2spd_;  // instrument (from 1) -> c2spd as a tracker plays it
    std::map<int, uint32_t> module_c2spd_;   // instrument (from 1) -> the rate its word holds
    std::vector<HeldNote> held_notes_;
    std::map<int, LossPlace> old_vibratos_;  // cell index -> an H, U or K the old vibrato changes
    std::map<int, size_t> recalled_;         // cell index -> recalled_cells_ index
    std::vector<Effect> written_;            // by cell index: the effect the module holds
    std::string shared_fix_;  // "write E04 instead of E00 at ..." for the first place
    bool shared_uncertain_ = false;
    std::set<int> cut_instruments_;  // header past the end: nothing else is said of them
    std::vector<std::string> cut_sections_;
    std::vector<int> cut_samples_;  // instrument numbers, from 1
    std::vector<int> cut_patterns_;
    int order_end_at_ = 0;
    uint8_t order_end_entry_ = 0;
};

}  // namespace s3m2qrn::loss_analysis
