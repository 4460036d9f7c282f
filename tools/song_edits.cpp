#include "tools/song_edits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <set>

#include "s3m/layout.h"
#include "s3m/views.h"
#include "tools/song_walk.h"

namespace s3m2qrn::song_edits {

namespace {

namespace l = s3m_layout;

// A note's sound must last this many rows for an edit of its pitch or level to be heard.
constexpr int shortest_span = 2;
// Edits are placed in the song's first seconds where they can be.
constexpr double early_seconds = 30;

// An edit placed on a note: the step it plays at and the step of the channel's next note.
struct NotePlace {
    size_t step = 0;
    int channel = 0;
    int span = 0;  // rows from the note to the channel's next note, in the same order
    int score = 0;
};

bool channel_enabled(const Song& s, int channel) { return s.header.channel_setting(channel) < 16; }

// How many orders of the walk play each pattern.
std::vector<int> orders_playing(const Song& s) {
    std::set<std::pair<int, int>> seen;
    std::vector<int> count(s.patterns.size(), 0);
    for (const Step& step : s.played) {
        if (seen.insert({step.pattern, step.order}).second) ++count[size_t(step.pattern)];
    }
    return count;
}

// Commands whose info 0 takes the remembered info, which an added command would change.
bool uses_memory(const PackedEntry& e) {
    static constexpr char letters[] = "DEFGHIJKLOQRSU";
    for (const char* c = letters; *c != 0; ++c) {
        if (e.command == command_of(*c)) return e.info == 0;
    }
    return false;
}

// Commands that set the memory shared by the others (ScreamTracker 3's one memory).
bool sets_shared_memory(const PackedEntry& e) {
    static constexpr char letters[] = "DEFIJKLQRS";
    for (const char* c = letters; *c != 0; ++c) {
        if (e.command == command_of(*c)) return e.info != 0;
    }
    return false;
}

// True when a command added at `from` changes nothing after its own row: every command of the
// channel that reads the memory comes after one that sets it again.
bool memory_safe_after(const Song& s, size_t from, int channel) {
    for (size_t i = from + 1; i < s.played.size(); ++i) {
        const PackedEntry* e = entry_at(s, s.played[i], channel);
        if (e == nullptr || !e->has_command) continue;
        if (uses_memory(*e)) return false;
        if (sets_shared_memory(*e)) return true;
    }
    return true;
}

// Per channel, as the walk reaches each step: the instrument and the volume in force.
struct ChannelState {
    int instrument = 0;
    int volume = 64;
};

// Every note the edits of one note could take, with what each needs to know.
struct NoteCandidate {
    NotePlace place;
    PackedEntry entry;
    int instrument = 0;
    int volume = 0;
    bool next_resets_volume = false;  // the next note gives an instrument (or a volume)
    bool next_gives_instrument = false;
    bool memory_safe = false;
    int speed = 6;
};

// The channel's next note after `i` in the same order, or none (0 span).
void find_next_note(const Song& s, size_t i, int channel, NoteCandidate& c) {
    const Step& at = s.played[i];
    for (size_t j = i + 1; j < s.played.size(); ++j) {
        const Step& step = s.played[j];
        if (step.order != at.order || step.row != s.played[j - 1].row + 1) return;
        const PackedEntry* e = entry_at(s, step, channel);
        // An instrument without a note (255) only sets the volume: the edited note, or the
        // silence where it was removed, goes on.
        if (e == nullptr || !e->has_note || e->note == 255) continue;
        // A note that slides from the edited one carries the edit on.
        if (e->has_command && (e->command == command_of('G') || e->command == command_of('L'))) {
            return;
        }
        c.place.span = step.row - at.row;
        c.next_gives_instrument = e->instrument > 0;
        c.next_resets_volume = e->instrument > 0 || e->has_volume;
        return;
    }
}

std::vector<NoteCandidate> note_candidates(const Song& s) {
    std::vector<NoteCandidate> out;
    const std::vector<int> orders = orders_playing(s);
    std::array<ChannelState, channels> state{};
    for (size_t i = 0; i < s.played.size(); ++i) {
        const Step& step = s.played[i];
        for (int ch = 0; ch < channels; ++ch) {
            const PackedEntry* e = entry_at(s, step, ch);
            if (e == nullptr) continue;
            ChannelState& st = state[size_t(ch)];
            const bool gives_instrument =
                e->has_note && e->instrument > 0 && size_t(e->instrument) <= s.instruments.size();
            if (gives_instrument) {
                st.instrument = e->instrument;
                st.volume = s.instruments[size_t(e->instrument - 1)].volume;
            }
            if (e->has_volume && e->volume <= 64) st.volume = e->volume;
            if (!plays_note(*e) || e->has_command || !channel_enabled(s, ch)) continue;
            if (st.instrument == 0 || !s.instruments[size_t(st.instrument - 1)].sounds) continue;
            // A semitone up must stay a note ScreamTracker 3 has (up to B-7).
            if (e->note >= 0x7B) continue;
            NoteCandidate c;
            c.place = {i, ch, 0, 0};
            c.entry = *e;
            c.instrument = st.instrument;
            c.volume = st.volume;
            c.speed = step.speed;
            find_next_note(s, i, ch, c);
            if (c.place.span < shortest_span) continue;
            c.memory_safe = memory_safe_after(s, i, ch);
            const Instrument& ins = s.instruments[size_t(c.instrument - 1)];
            // Middle C is C-4, at the instrument's c2spd.
            const int semitones = (c.entry.note >> 4) * 12 + (c.entry.note & 0x0F) - 48;
            const double heard = ins.seconds / std::pow(2.0, semitones / 12.0);
            const double span = c.place.span * step.speed * 2.5 / step.tempo;
            // Notes heard through their rows (or a quarter second) are heard best, then early
            // notes (they keep the comparisons that find them short), in a part the song plays
            // once, loud.
            c.place.score = (orders[size_t(step.pattern)] == 1 ? 1000 : 0) +
                            (step.seconds <= early_seconds ? 2000 : 0) +
                            std::min(c.place.span, 8) * 10 + c.volume / 4 +
                            (heard >= std::min(span, 0.25) ? 4000 : 0);
            out.push_back(c);
        }
    }
    return out;
}

// The packed bytes of a pattern's entries, rows ended by 0 bytes.
std::vector<uint8_t> pack(const Pattern& p) {
    std::vector<uint8_t> out;
    size_t next = 0;
    for (int row = 0; row < p.rows; ++row) {
        for (; next < p.entries.size() && p.entries[next].first == row; ++next) {
            const PackedEntry& e = p.entries[next].second;
            if (!e.has_note && !e.has_volume && !e.has_command) continue;
            out.push_back(uint8_t(e.channel | (e.has_note ? l::entry_note : 0) |
                                  (e.has_volume ? l::entry_volume : 0) |
                                  (e.has_command ? l::entry_command : 0)));
            if (e.has_note) out.insert(out.end(), {e.note, e.instrument});
            if (e.has_volume) out.push_back(e.volume);
            if (e.has_command) out.insert(out.end(), {e.command, e.info});
        }
        out.push_back(0);
    }
    return out;
}

void put16(std::vector<uint8_t>& bytes, int64_t at, uint32_t value) {
    bytes[size_t(at)] = uint8_t(value);
    bytes[size_t(at) + 1] = uint8_t(value >> 8);
}

// The song with one pattern's entries replaced: in place when they fit where the pattern was,
// else appended at the end of the file (a paragraph boundary) and pointed to.
bool write_pattern(const Song& s, int index, const Pattern& edited, std::vector<uint8_t>& out,
                   std::string& error) {
    out.assign(s.bytes.begin(), s.bytes.end());
    const std::vector<uint8_t> packed = pack(edited);
    const Pattern& old = s.patterns[size_t(index)];
    // The length word keeps what it counted beyond the entries (its own 2 bytes, for some).
    const int64_t beyond = std::max<int64_t>(0, int64_t(old.length) - old.used);
    if (int64_t(packed.size()) <= old.used) {
        put16(out, old.at, uint32_t(int64_t(packed.size()) + beyond));
        std::fill(out.begin() + old.at + 2, out.begin() + old.at + 2 + old.used, uint8_t(0));
        std::copy(packed.begin(), packed.end(), out.begin() + old.at + 2);
        return true;
    }
    const int64_t at = (int64_t(out.size()) + l::paragraph - 1) / l::paragraph * l::paragraph;
    if (at / l::paragraph > 0xFFFF) {
        error = "no room for the edited pattern below 1 MiB";
        return false;
    }
    out.resize(size_t(at), 0);
    out.push_back(0);
    out.push_back(0);
    put16(out, at, uint32_t(packed.size()));
    out.insert(out.end(), packed.begin(), packed.end());
    put16(out, s.pattern_table + 2 * index, uint32_t(at / l::paragraph));
    return true;
}

std::string note_text(uint8_t note) {
    static constexpr const char* names[] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                            "F#", "G-", "G#", "A-", "A#", "B-"};
    return std::string(names[note & 0x0F]) + std::to_string(note >> 4);
}

uint8_t semitone_above(uint8_t note) {
    return (note & 0x0F) == 11 ? uint8_t((note & 0xF0) + 0x10) : uint8_t(note + 1);
}

// The volume 3 dB below `volume`, as the volume column holds it.
uint8_t three_db_softer(int volume) {
    return uint8_t(std::lround(volume * std::pow(10.0, -3.0 / 20)));
}

bool candidate_fits(EditKind kind, const NoteCandidate& c) {
    switch (kind) {
        case EditKind::semitone_up:
            return true;
        case EditKind::note_removed:
            return c.next_gives_instrument;
        case EditKind::softer:
            return c.next_resets_volume && c.volume >= 24;
        case EditKind::tick_later:
        case EditKind::arpeggio:
            // An added command must leave the memory of the commands after it as it was, and
            // a row of 3 ticks or more has room for a delay or an arpeggio to be heard.
            return c.memory_safe && c.speed >= 3;
        case EditKind::pan_mirrored:
            return false;
    }
    return false;
}

// The cell's new entry for an edit of one note, and what changed.
std::string edit_entry(EditKind kind, const NoteCandidate& c, PackedEntry& e) {
    switch (kind) {
        case EditKind::semitone_up:
            e.note = semitone_above(e.note);
            return "note " + note_text(c.entry.note) + " -> " + note_text(e.note);
        case EditKind::note_removed:
            e.has_note = e.has_volume = false;
            return "note " + note_text(c.entry.note) + " removed";
        case EditKind::softer:
            e.has_volume = true;
            e.volume = three_db_softer(c.volume);
            return "volume " + std::to_string(c.volume) + " -> " + std::to_string(e.volume);
        case EditKind::tick_later:
            e.has_command = true;
            e.command = command_of('S');
            e.info = 0xD1;
            return "note " + note_text(c.entry.note) + " delayed a tick (SD1)";
        case EditKind::arpeggio:
            e.has_command = true;
            e.command = command_of('J');
            e.info = 0x47;
            return "arpeggio J47 on note " + note_text(c.entry.note);
        case EditKind::pan_mirrored:
            break;
    }
    return "";
}

// The note to edit: the best of those that fit, the earliest of equals.
const NoteCandidate* pick(EditKind kind, const std::vector<NoteCandidate>& candidates) {
    const NoteCandidate* best = nullptr;
    for (const NoteCandidate& c : candidates) {
        if (!candidate_fits(kind, c)) continue;
        if (best == nullptr || c.place.score > best->place.score) best = &c;
    }
    return best;
}

std::optional<SongEdit> edit_note(const Song& s, EditKind kind,
                                  const std::vector<NoteCandidate>& candidates, std::string& why) {
    const NoteCandidate* c = pick(kind, candidates);
    if (c == nullptr) {
        why = "no note the edit would be heard on";
        return std::nullopt;
    }
    const Step& step = s.played[c->place.step];
    Pattern edited = s.patterns[size_t(step.pattern)];
    PackedEntry& e =
        edited.entries[size_t(edited.cell[size_t(step.row)][size_t(c->place.channel)])].second;
    SongEdit edit;
    edit.kind = kind;
    edit.what = edit_entry(kind, *c, e);
    // Every edit of a note is heard until the channel's next note: a note a tick later, or one
    // whose arpeggio moved on through its sample faster, plays the rest of its sample late.
    edit.place = {
        step.order,  step.pattern, step.row, c->place.channel, step.row + c->place.span - 1,
        step.seconds};
    if (!write_pattern(s, step.pattern, edited, edit.bytes, why)) return std::nullopt;
    return edit;
}

// The channel's pan as ScreamTracker 3 starts it, 0 (left) to 15.
int start_pan(const Song& s, int channel) {
    if (s.header.default_pan() == l::panning_table_marker &&
        size_t(s.panning_table + channel) < s.bytes.size()) {
        const uint8_t p = s.bytes[size_t(s.panning_table + channel)];
        if (p & l::pan_given) return p & l::pan_value;
    }
    return s.header.channel_setting(channel) <= l::last_left_channel ? 3 : 12;
}

bool sets_pan(const PackedEntry& e) {
    if (e.has_volume && e.volume >= 128 && e.volume <= 192) return true;
    if (!e.has_command) return false;
    return e.command == command_of('X') || (e.command == command_of('S') && (e.info >> 4) == 8);
}

std::optional<SongEdit> edit_pan(const Song& s, std::string& why) {
    if ((s.header.master_volume() & 0x80) == 0) {
        why = "a mono song: no pan is heard";
        return std::nullopt;
    }
    // Per channel: its first note with sound, how many notes it plays, whether it pans.
    struct Use {
        size_t first = 0;
        int notes = 0;
        bool pans = false;
    };
    std::array<Use, channels> use{};
    std::array<int, channels> instrument{};
    for (size_t i = 0; i < s.played.size(); ++i) {
        for (int ch = 0; ch < channels; ++ch) {
            const PackedEntry* e = entry_at(s, s.played[i], ch);
            if (e == nullptr) continue;
            Use& u = use[size_t(ch)];
            if (sets_pan(*e)) u.pans = true;
            if (e->has_note && e->instrument > 0) instrument[size_t(ch)] = e->instrument;
            const int ins = instrument[size_t(ch)];
            if (!plays_note(*e) || ins == 0 || size_t(ins) > s.instruments.size() ||
                !s.instruments[size_t(ins - 1)].sounds) {
                continue;
            }
            if (u.notes++ == 0) u.first = i;
        }
    }
    int best = -1;
    for (int ch = 0; ch < channels; ++ch) {
        const Use& u = use[size_t(ch)];
        if (!channel_enabled(s, ch) || u.pans || u.notes == 0) continue;
        if (std::abs(2 * start_pan(s, ch) - 15) < 7) continue;  // too near the middle
        if (best < 0 || u.notes > use[size_t(best)].notes) best = ch;
    }
    if (best < 0) {
        why = "no channel that sounds, pans away from the middle and keeps its pan";
        return std::nullopt;
    }
    SongEdit edit;
    edit.kind = EditKind::pan_mirrored;
    edit.bytes.assign(s.bytes.begin(), s.bytes.end());
    const int pan = start_pan(s, best);
    if (s.header.default_pan() == l::panning_table_marker &&
        size_t(s.panning_table + best) < s.bytes.size()) {
        edit.bytes[size_t(s.panning_table + best)] = uint8_t(l::pan_given | (15 - pan));
    } else {
        edit.bytes[size_t(l::header::channel_settings + best)] ^= 8;  // left and right sides
    }
    edit.what = "pan " + std::to_string(pan) + " -> " + std::to_string(15 - pan);
    const Step& first = s.played[use[size_t(best)].first];
    edit.place = {first.order, first.pattern, first.row, best, -1, first.seconds};
    return edit;
}

}  // namespace

const char* kind_name(EditKind kind) {
    switch (kind) {
        case EditKind::semitone_up:
            return "semitone";
        case EditKind::note_removed:
            return "removed";
        case EditKind::softer:
            return "softer";
        case EditKind::tick_later:
            return "later";
        case EditKind::pan_mirrored:
            return "pan";
        case EditKind::arpeggio:
            return "arpeggio";
    }
    return "";
}

SongEdits make_edits(std::span<const uint8_t> song) {
    SongEdits out;
    const std::optional<Song> s = read_song(song, out.error);
    if (!s) return out;
    const std::vector<NoteCandidate> candidates = note_candidates(*s);
    for (EditKind kind : all_kinds) {
        std::string why;
        std::optional<SongEdit> edit = kind == EditKind::pan_mirrored
                                           ? edit_pan(*s, why)
                                           : edit_note(*s, kind, candidates, why);
        if (edit) {
            out.edits.push_back(std::move(*edit));
        } else {
            out.skipped.push_back(std::string(kind_name(kind)) + ": " + why);
        }
    }
    return out;
}

}  // namespace s3m2qrn::song_edits
