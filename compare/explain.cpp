#include "compare/explain.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "compare/measure.h"
#include "convert/run.h"
#include "core/console.h"
#include "core/flow.h"
#include "core/song.h"
#include "core/source.h"
#include "s3m/tracker_rules.h"

namespace s3m2qrn {

namespace {

using K = DivergenceKind;

constexpr unsigned bit(K kind) { return 1u << unsigned(kind); }

constexpr unsigned any_difference = bit(K::level) | bit(K::missing) | bit(K::extra) |
                                    bit(K::pitch) | bit(K::timing) | bit(K::pan) | bit(K::notes);
constexpr unsigned loudness = bit(K::level) | bit(K::missing) | bit(K::extra);
constexpr unsigned tone = bit(K::pitch) | bit(K::notes);

// The kinds of difference each kind of loss can cause.
unsigned differences_caused(LossKind kind) {
    switch (kind) {
        case LossKind::file_cut:
        case LossKind::command_dropped:
        case LossKind::s_subcommand_dropped:
        case LossKind::initial_speed_tempo:
        case LossKind::order_list_cut:
        case LossKind::jump_renumbered:
        case LossKind::note_passed_through:
        case LossKind::sample_packed:
            return any_difference;
        case LossKind::memory_shared:
        case LossKind::memory_recalled:
        case LossKind::memory_recalled_out_of_order:
            // the commands that read the shared memory back (D, E, F, I, J, K, L, Q, R and S):
            // volume, pitch, arpeggio, retrigger and delay; none of them pans
            return any_difference & ~bit(K::pan);
        case LossKind::q_volume_dropped:
        case LossKind::fast_volume_slides:
        case LossKind::global_volume_ignored:
        case LossKind::sample_too_short:
            return loudness;
        case LossKind::instrument_above_count:
            // the module plays the cell's note with the channel's instrument (or none) where
            // the tracker plays none or keeps the old one: the note is heard or missed, and a
            // window that holds it beside the row before holds other notes
            return loudness | tone;
        case LossKind::volume_clamped:
            return bit(K::level);
        case LossKind::extra_fine_rounded:
        case LossKind::rate_clamped:
        case LossKind::note_pitch_changed:
        case LossKind::equal_step_pitch:
            // a few cents on a long note: its pitch, and on a chord or noise the peaks the
            // detector takes for notes (and, as far as it can drift, timing: below)
            return tone;
        case LossKind::held_note_drift:
            // a sample running ahead or behind: what it does of its own (a rhythm inside a long
            // loop, a sweep) comes early or late, and a window then holds another stretch of it,
            // whose pitch and peaks differ
            return bit(K::timing) | tone;
        case LossKind::pitch_changed:
            // a sample played at another rate, by semitones: another pitch, and another length
            // (it ends sooner or later) and other cycles, whose pulses on a low wave are heard as
            // note starts
            return any_difference & ~bit(K::pan);
        case LossKind::surround_dropped:
        case LossKind::pan_changed:
        case LossKind::mono_song:
            return bit(K::pan) | bit(K::level);
        case LossKind::channel_setting_ignored:
            return loudness | bit(K::pan);
        case LossKind::playback_flag_ignored:
            return loudness | tone;
        case LossKind::sample_16bit:
            // the low byte lies some 48 dB below the sound: its quiet ends fade out sooner, and
            // where a quiet stretch plays (a fade, a slow note that dwells on a few samples) the
            // rounding reshapes its waveform, whose spectrum then holds other peaks
            return bit(K::level) | bit(K::missing) | bit(K::notes);
        case LossKind::sample_16bit_quiet:
        case LossKind::loop_switched_off:
        case LossKind::loop_pulled_inside:
            return loudness | bit(K::notes);
        case LossKind::sample_stereo:
            return loudness | tone | bit(K::pan);
        case LossKind::non_sample_instrument:
            return bit(K::missing) | bit(K::level);
        case LossKind::lowest_period_cut:
            // the note sounds in one player and not in the other, until the channel's next note;
            // where the window holding it holds the last note's end too, it is a note of a chord
            // one side plays (softtec channel 6: B-8 of the module 2895 cents above the end of
            // the note before)
            return loudness | bit(K::notes);
        case LossKind::slide_in_hertz:
            // the note plays at another pitch until the channel's next note: another tone, and
            // on a sample played slowly (a noise, a drum slid far down) other levels from
            // window to window and its slow cycles, heard as pulses, taken for note starts
            return any_difference & ~bit(K::pan);
        case LossKind::restored_volume_ramped:
            // the louder volume comes in over a tick: the note seems to start later there, and
            // that tick is quieter
            return bit(K::timing) | bit(K::level);
        case LossKind::saved_by_other_tracker:
        case LossKind::rows_after_break:
        // the tracker's copy of the song has the rows as the converter reads them
        // (compare/reference_song.h)
        case LossKind::pattern_ends_early:
        case LossKind::channel_above_count:
            return 0;
    }
    return 0;
}

// Whether what an item of this kind changes stays with the note it acts on while the note
// sounds on (a pitch a slide reached, a volume a slide or retrigger set, the note's own rate)
// rather than being a one-row event.
bool lasts_with_note(LossKind kind) {
    switch (kind) {
        case LossKind::command_dropped:
        case LossKind::s_subcommand_dropped:
        case LossKind::memory_shared:
        case LossKind::memory_recalled:
        case LossKind::memory_recalled_out_of_order:
        case LossKind::q_volume_dropped:
        case LossKind::fast_volume_slides:
        case LossKind::extra_fine_rounded:
        case LossKind::note_pitch_changed:
        case LossKind::equal_step_pitch:
        case LossKind::held_note_drift:
        case LossKind::instrument_above_count:
        case LossKind::lowest_period_cut:
        case LossKind::slide_in_hertz:
            return true;
        default:
            return false;
    }
}

// A note a few cents off plays the swells a long sample holds of its own (waves, a looped
// beat) that much sooner or later each second it sounds on, which is heard as its note starts
// drifting: early in the module where the tracker plays the note lower. Measured on bb3's ocean
// waves, 3.6 cents: 6 ms early at 2.9 s, 22 ms at 11 s. A start off by `ms` needs the note to
// have sounded ms / (the rates' ratio - 1) at least, which the song's time before the
// difference bounds, give or take the block either way that each render's start is found on.
bool drifts_into_timing(const LossPlace& p, const Divergence& d,
                        const ChannelInstruments& instruments) {
    if (d.kind != K::timing || p.cents == 0 || (d.amount < 0) != (p.cents < 0)) return false;
    const double ms_per_second = 1000 * (std::pow(2.0, std::abs(p.cents) / 1200) - 1);
    const double found_within_ms = 2 * onset_block_seconds * 1000;
    const double age = instruments.note_age(p.pattern, p.row, p.channel, d.start_seconds);
    return std::abs(d.amount) <= age * ms_per_second + found_within_ms;
}

bool is_cell(const LossPlace& p) { return p.pattern >= 0 && p.row >= 0 && p.channel >= 0; }

// Whether the item at `p` reaches where `d` is heard.
bool reaches(const LossPlace& p, LossKind kind, const Divergence& d,
             const ChannelInstruments& instruments) {
    if (is_cell(p)) {
        if (p.channel != d.channel) return false;
        const int last_row = d.row + d.rows - 1;
        if (p.pattern == d.pattern) return p.row <= last_row;
        return lasts_with_note(kind) &&
               instruments.holds_note(p.pattern, p.row, p.channel, d.pattern, d.row, last_row);
    }
    if (p.pattern >= 0) return p.pattern == d.pattern;
    if (p.instrument >= 1) return instruments.plays(d.channel, p.instrument);
    if (p.channel >= 0) return p.channel == d.channel;
    return true;  // the song's header, order list or file
}

std::string place_words(const LossPlace& p) {
    if (is_cell(p)) {
        return "pattern " + std::to_string(p.pattern) + " row " + std::to_string(p.row) +
               " channel " + std::to_string(p.channel + 1);
    }
    if (p.pattern >= 0) return "pattern " + std::to_string(p.pattern);
    if (p.instrument >= 1) return "instrument " + std::to_string(p.instrument);
    if (p.channel >= 0) return "channel " + std::to_string(p.channel + 1);
    if (p.order >= 0) return "order " + std::to_string(p.order);
    return "the song";
}

Explanation by_item(const LossGroup& g, const LossPlace* p) {
    Explanation e;
    e.by = ExplainedBy::report;
    e.loss = loss_kind_key(g.kind);
    e.place = p ? place_words(*p) : "the song";
    e.title = g.title;
    if (p && !p->what.empty()) e.title += " (" + p->what + ")";
    e.hint = g.hint;
    return e;
}

}  // namespace

bool ChannelInstruments::plays(int channel, int instrument) const {
    if (channel < 0 || size_t(channel) >= named.size()) return false;
    const std::vector<bool>& of = named[size_t(channel)];
    return instrument >= 0 && size_t(instrument) < of.size() && of[size_t(instrument)];
}

int ChannelInstruments::cell_key(int pattern, int row, int channel) {
    return (pattern * grid_rows + row) * max_channels + channel;
}

double ChannelInstruments::note_age(int pattern, int row, int channel, double seconds) const {
    double latest_start = 0;
    const auto item = notes_at.find(cell_key(pattern, row, channel));
    if (item == notes_at.end()) return seconds;
    for (const int note : item->second) {
        const auto starts = note_starts.find(note);
        if (starts == note_starts.end()) continue;
        for (const double start : starts->second) {
            if (start <= seconds) latest_start = std::max(latest_start, start);
        }
    }
    return seconds - latest_start;
}

bool ChannelInstruments::holds_note(int p, int r, int channel, int later, int from, int to) const {
    const auto item = notes_at.find(cell_key(p, r, channel));
    if (item == notes_at.end()) return false;
    for (int row = std::max(from, 0); row <= to && row < grid_rows; ++row) {
        const auto heard = notes_at.find(cell_key(later, row, channel));
        if (heard == notes_at.end()) continue;
        for (const int note : heard->second) {
            if (std::find(item->second.begin(), item->second.end(), note) != item->second.end()) {
                return true;
            }
        }
    }
    return false;
}

namespace {

// Walks the song as it plays and lists on each cell the note sounding there: a note starts
// on a cell with a note (not one a tone portamento slides to: that note is the old one,
// bent), and stops at a note cut.
void follow_notes(const Song& song, ChannelInstruments& out) {
    constexpr uint8_t note_cut = 254;
    constexpr uint8_t tone_portamento = 'G' - 'A' + 1;
    std::vector<int> sounding(max_channels, -1);
    RowClock clock(song);
    double now = 0;
    flow::walk_song(size_t(song.order_count), [&](flow::Place at, int) {
        const int p = song.orders[at.order], r = at.row;
        const PatternGrid grid = song_grid(song, p);
        flow::RowCommands commands;
        clock.take_row(grid, r, song.channel_count);
        for (int c = 0; c < song.channel_count; ++c) {
            const PatternCell cell = grid.cell(r, c);
            if (cell.command == 'B' - 'A' + 1)
                commands.jump_to(song.order_positions.target(cell.info));
            if (cell.command == 'C' - 'A' + 1) commands.break_to(cell.info);
            if (cell.command == 'S' - 'A' + 1 && (cell.info >> 4) == 0xB)
                commands.loop_command(cell.info & 0x0F);
            const int key = ChannelInstruments::cell_key(p, r, c);
            if (cell.note == note_cut) {
                sounding[size_t(c)] = -1;
            } else if (cell.note != 0 && cell.note < 240 && cell.command != tone_portamento) {
                sounding[size_t(c)] = key;
                out.note_starts[key].push_back(now);
            }
            if (sounding[size_t(c)] < 0) continue;
            std::vector<int>& heard = out.notes_at[key];
            if (std::find(heard.begin(), heard.end(), sounding[size_t(c)]) == heard.end()) {
                heard.push_back(sounding[size_t(c)]);
            }
        }
        now += clock.row_seconds();
        return commands;
    });
}

}  // namespace

ChannelInstruments channel_instruments(std::span<const uint8_t> s3m, int max_instruments) {
    ChannelInstruments out;
    MemorySource source(s3m);
    const auto song = std::make_unique<Song>();
    Console discarded;
    if (read_song(source, *song, max_instruments, discarded).failure != Failure::none) return out;
    out.named.assign(max_channels, std::vector<bool>(instrument_slots + 1, false));
    for (int p = 0; p < song->pattern_count; ++p) {
        const PatternGrid grid = song_grid(*song, p);
        for (int r = 0; r < grid_rows; ++r) {
            for (int c = 0; c < max_channels; ++c) {
                // A cell may name any number up to 255; only the song's slots are played.
                const int instrument = grid.cell(r, c).instrument;
                if (instrument > 0 && instrument <= instrument_slots) {
                    out.named[size_t(c)][size_t(instrument)] = true;
                }
            }
        }
    }
    follow_notes(*song, out);
    return out;
}

Explanation explain_divergence(const Divergence& d, const LossReport& report,
                               const ChannelInstruments& instruments) {
    // The report's item at the very place comes first, also where the renderer makes a choice
    // there: the item says what the module loses, the choice only how the renderer plays what
    // is left (a surround pan the conversion drops is both). A song-wide item does not take a
    // choice's place.
    Explanation e;
    for (const LossGroup& g : report.groups) {
        if (g.audibility == Audibility::none) continue;
        const bool by_kind = (differences_caused(g.kind) & bit(d.kind)) != 0;
        if (g.places.empty()) {
            if (!by_kind || d.renderer_choice) continue;
            return by_item(g, nullptr);
        }
        for (const LossPlace& p : g.places) {
            if ((by_kind || drifts_into_timing(p, d, instruments)) &&
                reaches(p, g.kind, d, instruments)) {
                return by_item(g, &p);
            }
        }
    }
    if (d.renderer_choice) e.by = ExplainedBy::renderer_choice;
    return e;
}

void explain_divergences(std::vector<Divergence>& divergences, std::span<const uint8_t> s3m,
                         int max_instruments) {
    if (divergences.empty()) return;
    const LossReport report = analyze_losses(s3m, max_instruments, all_loss_places);
    const ChannelInstruments instruments = channel_instruments(s3m, max_instruments);
    for (Divergence& d : divergences) {
        d.explanation = explain_divergence(d, report, instruments);
        // Explained by the report, a difference is the conversion's, not the renderer's.
        if (d.explanation.by == ExplainedBy::report) d.renderer_choice = false;
    }
}

ExplanationCounts count_explanations(const std::vector<Divergence>& divergences) {
    ExplanationCounts n;
    for (const Divergence& d : divergences) {
        ++n.differences;
        switch (d.explanation.by) {
            case ExplainedBy::report:
                ++n.report;
                break;
            case ExplainedBy::renderer_choice:
                ++n.renderer_choices;
                break;
            case ExplainedBy::nothing:
                ++n.nothing;
                break;
        }
    }
    return n;
}

}  // namespace s3m2qrn
