// The translation of an S3M command and info into a Quarnel effect code and parameter.
#pragma once

#include <cstdint>

#include "convert/s3m_commands.h"
#include "core/song.h"
#include "qrn/effects.h"

namespace s3m2qrn {

// The last nonzero info each channel had for the commands that recall it, one entry per
// channel for each of the converter's recall groups (convert/s3m_commands.h: D, K and L share one,
// E and F one, J one and Q one). Zeroed once before the first pattern is written and carried
// from pattern to pattern in pattern-number order. With `order_positions`, jumps are renumbered
// to the song's order list (see effect_memory_for).
struct EffectMemory {
    int32_t recalled[recall_groups][max_channels];  // by RecallGroup, from volume_slide on
    const OrderPositions* order_positions = nullptr;
};

// The memory a whole song's patterns are translated with: nothing remembered yet, jumps
// renumbered to the song's order list.
inline EffectMemory effect_memory_for(const Song& song) {
    EffectMemory memory{};
    memory.order_positions = &song.order_positions;
    return memory;
}

// Translates one visited cell's command and info on `channel`; raises end_pattern for a
// pattern break (C). (0, 0) means no effect.
Effect translate_effect(EffectMemory& memory, int channel, uint8_t command, uint8_t info,
                        bool& end_pattern);

}  // namespace s3m2qrn
