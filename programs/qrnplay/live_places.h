// The places of an S3M song where its conversion changes the sound (the losses report's items
// of that kind), found in the song so that live playback can go to each on a key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "compare/compare.h"

namespace s3m2qrn {

struct SoundPlace {
    size_t order = 0;   // the module's order that plays it first
    int position = 0;   // that order's position in the S3M's order list, as the tracker numbers it
    int pattern = 0;    // as the S3M numbers it
    int row = 0;        // 0 for a place that is a whole order
    int rows = 1;       // the rows it spans from `row`: a difference's, or 64 for a whole order
    int channel = -1;   // from 0; -1 for none
    std::string what;   // the place and what is there: "order 3 pattern 2 row 0 channel 8: X44"
    std::string title;  // the report's item: what is lost
    std::string hint;   // what to change in the song
    // The comparison's differences heard here that this item explains ("pitch: 46 cents
    // higher in the module, for 0.04 s (1 row)"); a difference of its own when `title` is
    // what explains it.
    std::vector<std::string> heard;
    bool difference = false;  // a difference the comparison heard, not a place of the report
};

struct SoundPlaces {
    uint64_t count = 0;               // the report's places that change the sound
    std::vector<SoundPlace> located;  // those in the patterns played, in the song's order
    // The comparison's differences, once it is done (nothing before), and how many of them
    // are heard at a place of the report that explains them.
    std::optional<size_t> differences;
    size_t differences_at_places = 0;
};

// The places of the song `s3m` converted with `max_instruments`.
SoundPlaces sound_places(std::span<const uint8_t> s3m, int max_instruments);

// Adds the differences of the comparison `heard` of the song `s3m`: one that the report's item
// at a place explains is shown with that place, any other becomes a place of its own.
void add_heard(SoundPlaces& places, const CompareResult& heard, std::span<const uint8_t> s3m);

// The bottom line: "3 places change the sound: n next", then what the comparison heard or how
// far it is (`comparing`: "comparing 42 %", or nothing).
std::string places_line(const SoundPlaces& places, const std::string& comparing = "");

// The lines of the place `index` of `located`: where and what, then what to change, then the
// differences heard there; or, for no place, the bottom line.
std::vector<std::string> place_lines(const SoundPlaces& places, int index,
                                     const std::string& comparing = "");

}  // namespace s3m2qrn
