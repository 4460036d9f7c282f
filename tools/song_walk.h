// The song as it plays, read for editing: every pattern's packed entries, the instruments
// that sound and for how long, and the rows the song reaches in the order it plays them (the
// player's own walk: order list, jumps, breaks and pattern loops followed).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "s3m/layout.h"
#include "s3m/views.h"

namespace s3m2qrn::song_edits {

constexpr uint8_t command_of(char letter) { return uint8_t(letter - 'A' + 1); }
constexpr int channels = 32;

// One pattern's packed entries, in the order they are stored, with their rows.
struct Pattern {
    bool present = false;
    int64_t at = 0;       // where its length word is
    uint32_t length = 0;  // the length word
    int rows = 0;         // rows its entries end
    // The bytes its entries and row ends take: what follows, up to the length word's end (a
    // tracker may count the word itself), is not its own.
    int64_t used = 0;
    std::vector<std::pair<int, PackedEntry>> entries;
    // The entry of each row and channel: an index into `entries`, or -1 (the last one wins).
    std::array<std::array<int, channels>, s3m_layout::packed_rows> cell{};
};

struct Instrument {
    bool sounds = false;  // a sample with data and some volume
    int volume = 0;
    // How long it is heard at middle C: until its level stays 20 dB below its loudest (a loop
    // that is heard: for ever). A drum's short burst carries no pitch an edit could move.
    double seconds = 0;
};

// One row as the song plays it.
struct Step {
    int order = 0;
    int pattern = 0;
    int row = 0;
    int speed = 6;       // ticks of this row
    int tempo = 125;     // its tempo
    double seconds = 0;  // when it begins, jumps followed and pattern delays left out
};

// The song as read for editing.
struct Song {
    std::span<const uint8_t> bytes;
    S3mHeaderView header;
    std::vector<uint8_t> orders;
    std::vector<Instrument> instruments;
    std::vector<Pattern> patterns;
    int64_t pattern_table = 0;
    int64_t panning_table = 0;
    std::vector<Step> played;
};

// The entry of a row the song plays, on a channel, or none.
inline const PackedEntry* entry_at(const Song& s, const Step& step, int channel) {
    const Pattern& p = s.patterns[size_t(step.pattern)];
    const int index = p.cell[size_t(step.row)][size_t(channel)];
    return index < 0 ? nullptr : &p.entries[size_t(index)].second;
}

// A note that plays (not a note-off or an empty note).
inline bool plays_note(const PackedEntry& e) {
    return e.has_note && e.note < 254 && (e.note & 0x0F) < 12;
}

// The song, walked; `error` says why there is none.
std::optional<Song> read_song(std::span<const uint8_t> bytes, std::string& error);

}  // namespace s3m2qrn::song_edits
