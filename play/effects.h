// The channel effects: what a cell's note, instrument and volume do, and how each effect code
// changes its channel (or the song's speed, tempo and flow) on the first and the later ticks
// of a row, as ScreamTracker 3 plays the S3M command the code was translated from.
#pragma once

#include <cstddef>
#include <vector>

#include "core/flow.h"
#include "play/channel.h"
#include "qrn/reader.h"

namespace s3m2qrn::play {

// What effects change beyond their channel: the speed and tempo, and the jump or break that
// takes effect after the row.
struct SongFlow {
    int speed = 6, tempo = 125;
    flow::RowCommands row;
};

// What an effect sees besides its channel.
struct EffectContext {
    const std::vector<Sample>& samples;  // by instrument number - 1
    SongFlow& flow;
    int tick;  // 0 on a row's first tick
};

// Period of a note for a sample played at c2spd Hz at C-4; 0 for none.
int period_of(int note, uint32_t c2spd);

// Clears the offsets that vibrato, tremolo and arpeggio give a single tick.
void begin_tick(Channel& channel);

// The row's cell on its channel, on the row's first tick: the note, instrument and volume
// (held back to a later tick by SDx) and the first tick of the effect.
void start_cell(Channel& channel, const QrnEntry& cell, EffectContext& context);

// The channel's effect on a tick after the first.
void later_tick_effect(Channel& channel, EffectContext& context);

}  // namespace s3m2qrn::play
