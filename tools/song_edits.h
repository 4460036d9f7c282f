// Copies of an S3M song with one known edit each, to calibrate the comparison on real material:
// a comparison of the song with such a copy must find the edit where it was made, and nothing
// else. Each edit is placed where it is heard: on a note the song reaches as it plays (order
// list, jumps and breaks followed), on a channel that sounds, with an instrument that has sound.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace s3m2qrn::song_edits {

enum class EditKind {
    semitone_up,   // one note a semitone higher
    note_removed,  // one note (with its instrument) taken out of its cell
    softer,        // one note 3 dB softer, through the volume column
    tick_later,    // one note a tick later (note delay SD1)
    pan_mirrored,  // one channel's pan mirrored, left for right
    arpeggio,      // an arpeggio (J47) added on one note's row
};
constexpr EditKind all_kinds[] = {EditKind::semitone_up,  EditKind::note_removed,
                                  EditKind::softer,       EditKind::tick_later,
                                  EditKind::pan_mirrored, EditKind::arpeggio};

// "semitone", "removed", "softer", "later", "pan", "arpeggio": the copies' file-name parts.
const char* kind_name(EditKind kind);

// Where an edit is heard: the cell edited (order-list position as the tracker numbers it,
// pattern, row and channel, all from 0) and the last row, in the same order, that it sounds
// in (the row before the channel's next note); a pan edit sounds from its first note to the end
// of the song (last_row -1).
struct EditPlace {
    int order = -1;
    int pattern = -1;
    int row = -1;
    int channel = -1;
    int last_row = -1;
    double seconds = 0;  // when the edited row begins (speed and tempo followed, not delays)
};

struct SongEdit {
    EditKind kind = EditKind::semitone_up;
    EditPlace place;
    std::string what;            // what was changed, for people: "note C-5 -> C#5"
    std::vector<uint8_t> bytes;  // the whole edited song
};

// One edit of each kind the song has a place for; `skipped` says, for each kind it has none,
// why.
struct SongEdits {
    std::vector<SongEdit> edits;
    std::vector<std::string> skipped;
    std::string error;  // the song cannot be read as an S3M: no edit at all
};

SongEdits make_edits(std::span<const uint8_t> song);

}  // namespace s3m2qrn::song_edits
