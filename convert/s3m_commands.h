// The S3M command letters, one row each: the Quarnel effect a command becomes, the memory the
// converter recalls a zero info from, the memory ScreamTracker 3 recalls it from, and the words
// the losses report uses. The effect translation and the losses analysis both read this table.
#pragma once

#include <array>
#include <cstdint>

namespace s3m2qrn {

// The converter's memories: one entry per channel for each group, kept in pattern-number order.
enum class RecallGroup : uint8_t {
    none,
    volume_slide,
    portamento,
    arpeggio,
    retrigger
};
constexpr int recall_groups = 4;  // the groups that hold entries (all but none)

// How ScreamTracker 3 remembers a command's info. D, E, F, I, J, K, L, Q, R and S share one
// entry per channel: a zero info recalls the last nonzero info any of them had. G, H/U and O
// keep their own.
enum class St3Memory : uint8_t {
    none,
    shared,
    tone_portamento,
    vibrato,
    offset
};

// How the command's (resolved) info becomes the Quarnel parameter.
enum class ParameterRule : uint8_t {
    dropped,     // no Quarnel effect: (0, 0)
    info,        // the code with the info unchanged
    portamento,  // E and F: fine, extra-fine or ordinary slides
    special,     // S: S8x panning, SCx note cut, SDx note delay; the rest dropped
    retrigger,   // Q: extended 0x9y, the volume change dropped
};

struct S3mCommand {
    char letter;   // 'A' to 'Z'; '#' for a value that names no command
    uint8_t code;  // the Quarnel effect code (for E and F: the ordinary slide's)
    ParameterRule rule;
    RecallGroup recall;
    St3Memory st3_memory;
    bool renumbers_order;  // B: the target is renumbered to the written order list
    bool ends_pattern;     // C: the writer ends the pattern after this row
    const char* name;      // "volume slide"
    const char* lost;      // dropped commands: what the module plays without it
    const char* hint;      // dropped commands: what to write in the song instead
};

constexpr uint8_t highest_s3m_command = 26;  // Z

// Row 0 is no command; rows 1 to 26 are the letters A to Z.
extern const std::array<S3mCommand, highest_s3m_command + 1> s3m_commands;

// The row of a command value; values 0 and above 26 give the row of no command.
inline const S3mCommand& s3m_command(uint8_t command) {
    return s3m_commands[command <= highest_s3m_command ? command : 0];
}

// The S3M subcommands of S (the info's high nibble): name, what is heard without it, and what
// to write instead where the module has no effect for it.
struct S3mSubcommand {
    const char* name;
    bool carried;        // S8x, SCx, SDx
    bool seldom_played;  // most players of S3M songs ignore it too
    const char* lost;
    const char* hint;
};
extern const std::array<S3mSubcommand, 16> s3m_subcommands;
inline const S3mSubcommand& s3m_subcommand(uint8_t info) { return s3m_subcommands[info >> 4]; }

}  // namespace s3m2qrn
