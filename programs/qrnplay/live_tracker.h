// A/B listening in live playback: the tracker's playback of the S3M song (libopenmpt, by the
// rules of the tracker that saved it, or of ScreamTracker 3.20), ready to take over from the
// module at any row, as loud as the module, with the notes that already sound there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "compare/reference_player.h"
#include "play/controls.h"
#include "programs/qrnplay/live_place.h"
#include "qrn/reader.h"

namespace s3m2qrn {

// What the tracker plays, made once per song (and per save).
struct TrackerSong {
    std::shared_ptr<const ReferencePlayer> player;
    std::vector<uint8_t> bytes;     // the copy of the song it plays (reference_song)
    std::vector<int> module_order;  // at each S3M order-list position: the module's order, or -1
    std::vector<int> position;      // at each of the module's orders: its S3M position
    float gain = 1;                 // on the tracker's samples: as loud as the module
    std::string words;              // "libopenmpt 0.6.9, Scream Tracker 3.20's rules"
};

// The song's loudness the same on both sides: the module's level over the first seconds of the
// song over the tracker's there (1 when either is silent).
float equal_loudness_gain(const QrnModule& module, TrackerPlayback& tracker, uint32_t rate);

// The tracker's song of the S3M song `s3m`, whose module is `module`; null with `why` filled
// when the player cannot play it.
std::shared_ptr<const TrackerSong> make_tracker_song(
    std::span<const uint8_t> s3m, const QrnModule& module, bool as_st3,
    const std::shared_ptr<const ReferencePlayer>& player, std::string& why);

// A switch starts the other side silently from the pattern's start, so that the notes sounding
// at the row switched to sound there, but plays no more of the song than this to get there (a
// slow song's pattern can last minutes).
constexpr double longest_lead_seconds = 20;

// The tracker's side of live playback, on the renderer's thread.
class TrackerSide {
public:
    // Starts playing `song` at the row `row` of the module's order `order`; false (and not
    // playing) when the stream cannot be opened.
    bool start(std::shared_ptr<const TrackerSong> song, size_t order, int row,
               const PlayControls& controls, uint32_t rate);
    void stop() { stream_.reset(); }
    bool playing() const { return stream_ != nullptr; }

    // Mute, solo and the loops, as the module's renderer takes them.
    void apply(const PlayControls& controls);
    // Goes to the row as the renderer's seek does: the notes stop.
    void seek(size_t order, int row);
    // Up to `frames` frames, interleaved left, right; fewer once the song has ended.
    size_t render(int16_t* out, size_t frames);
    // Where the tracker is, in the module's orders.
    LivePlace place(const QrnModule& module) const;
    float level(int channel) const { return stream_ ? stream_->level(channel) : 0; }

private:
    int position_of(size_t order) const;
    // The row loop: back to its first row once the song has left its rows (having reached
    // them), as the renderer does; true when it went back.
    bool keep_to_loop_rows(bool ended);

    std::shared_ptr<const TrackerSong> song_;
    std::unique_ptr<TrackerPlayback> stream_;
    uint32_t rate_ = 44100;
    bool loop_pattern_ = false;
    int loop_position_ = -1;     // the S3M position whose pattern loops
    RowLoop loop_rows_;          // in the module's orders
    bool rows_entered_ = false;  // playback has reached the looped rows since the last seek
    std::vector<float> scratch_;
};

}  // namespace s3m2qrn
