// The places of an S3M song where its conversion changes the sound (the losses report's items
// of that kind), found in the song so that live playback can go to each on a key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace s3m2qrn {

struct SoundPlace {
    size_t order = 0;   // the module's order that plays it first
    int position = 0;   // that order's position in the S3M's order list, as the tracker numbers it
    int pattern = 0;    // as the S3M numbers it
    int row = 0;        // 0 for a place that is a whole order
    int channel = -1;   // from 0; -1 for none
    std::string what;   // the place and what is there: "order 3 pattern 2 row 0 channel 8: X44"
    std::string title;  // the report's item: what is lost
    std::string hint;   // what to change in the song
};

struct SoundPlaces {
    uint64_t count = 0;               // the report's places that change the sound
    std::vector<SoundPlace> located;  // those in the patterns played, in the song's order
};

// The places of the song `s3m` converted with `max_instruments`.
SoundPlaces sound_places(std::span<const uint8_t> s3m, int max_instruments);

// The bottom line: "3 places change the sound: n next".
std::string places_line(const SoundPlaces& places);

// The lines of the place `index` of `located`: where and what, then what to change.
std::vector<std::string> place_lines(const SoundPlaces& places, int index);

}  // namespace s3m2qrn
