// What explains each difference the comparison hears: the losses analysis of the same song
// (the report `qrninfo --losses` prints) says what the conversion changes, kind by kind and
// place by place; an item explains a difference when that kind of loss can cause that kind of
// difference, where it is heard.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "compare/divergence.h"
#include "convert/losses.h"

namespace s3m2qrn {

// The instruments each channel names somewhere in the song's patterns (numbered from 1, as the
// report numbers them): an instrument's item reaches the channels that play it.
struct ChannelInstruments {
    std::vector<std::vector<bool>> named;  // [channel][instrument]
    bool plays(int channel, int instrument) const;

    // The notes each cell hears as the song plays (its flow followed): a note is named by the
    // cell it starts on and sounds on down its channel, into the patterns after, until the
    // channel's next note or a cut. A row the song plays twice may hear two.
    std::unordered_map<int, std::vector<int>> notes_at;  // by cell_key
    // When each note starts, in seconds into the song (a row lasting speed x 2.5 / tempo s,
    // as the A and T commands the song meets set them), each time the song plays it.
    std::unordered_map<int, std::vector<double>> note_starts;  // by the note's cell_key
    static int cell_key(int pattern, int row, int channel);
    // How long before `seconds` the latest note sounding at the cell (pattern, row, channel)
    // started: the song's whole time before it where no start is known.
    double note_age(int pattern, int row, int channel, double seconds) const;
    // Whether some note sounding at pattern `p` row `r` on `channel` still sounds on one of
    // the rows `from` to `to` of pattern `later`.
    bool holds_note(int p, int r, int channel, int later, int from, int to) const;
};

ChannelInstruments channel_instruments(std::span<const uint8_t> s3m, int max_instruments);

// The one rule: whether some item of `report` can cause `d`, and which (the first in the
// report's order). A renderer's choice on the difference's cell comes first; an item of a kind
// that changes nothing explains nothing; a cell's item explains a difference on its channel
// that begins or lasts in the same pattern at or after the cell's row (a command's effect
// carries on down the channel) and, for a kind whose change stays with the note it acts on (a
// pitch or volume the note keeps), one in a later pattern while that note still sounds; a channel's
// item one on its channel; an instrument's item one on a channel that plays the instrument; the
// song's items (header, order list, the file's end) one anywhere. Each loss kind causes only the
// kinds of difference its table allows.
Explanation explain_divergence(const Divergence& d, const LossReport& report,
                               const ChannelInstruments& instruments);

// Fills each difference's explanation from the losses analysis of `s3m`, the song whose
// conversion the comparison heard (or whose tracker playing it compared with another module).
void explain_divergences(std::vector<Divergence>& divergences, std::span<const uint8_t> s3m,
                         int max_instruments);

// How many of them each explains.
struct ExplanationCounts {
    size_t differences = 0, report = 0, renderer_choices = 0, nothing = 0;
};
ExplanationCounts count_explanations(const std::vector<Divergence>& divergences);

}  // namespace s3m2qrn
