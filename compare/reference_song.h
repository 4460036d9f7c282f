// The copy of an S3M song that libopenmpt plays for a comparison.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace s3m2qrn {

// ScreamTracker 3.20's tracker-version word: libopenmpt then plays by its rules.
constexpr uint16_t st3_version_word = 0x1320;

struct ReferenceSong {
    std::vector<uint8_t> bytes;
    uint16_t version_word = 0;  // the copy's tracker-version word
};

// The song as it is, or with `as_st3` marked as saved by ScreamTracker 3.20 (its version word,
// a click-removal count and Sound Blaster sample addresses where the song has none). Every sample
// that does not loop gets silence after its end: where a one-shot sample ends, libopenmpt's mixer
// holds its last value and fades it out over a few thousand frames, which ScreamTracker 3 does
// not and which must not count as a difference. An odd-length order list padded with 255 gets
// the pad counted, where the converter reads it too. A song too short to hold its header is
// returned as it is.
ReferenceSong reference_song(std::span<const uint8_t> s3m, bool as_st3);

// The song whose losses report explains the differences: with `as_st3`, the song marked as
// saved by ScreamTracker 3.20 (its version word alone), whose rules the tracker then plays by,
// so that what another tracker would have played otherwise explains nothing; else the song
// as it is.
std::vector<uint8_t> explained_song(std::span<const uint8_t> s3m, bool as_st3);

}  // namespace s3m2qrn
