// Trimming a Quarnel module: leaving out what no player ever reads, so that the module takes
// fewer bytes and plays exactly as before. What goes:
//   - patterns no order entry names (every order entry stays: a song may start a sub-song at
//     any order, and a jump names orders by position);
//   - instruments no cell of a kept pattern names;
//   - sample data after a loop's end (a looped sample never plays past it, and the
//     interpolation at the loop's end reads the loop's first bytes, not the bytes after it).
// What stays is renumbered: pattern numbers in the order list, instrument numbers in the cells.
// The pattern streams are taken as written, so the effect parameters the writer recalled from
// earlier patterns (in pattern-number order, removed patterns included) stay as they were.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/console.h"
#include "core/failure.h"
#include "core/song.h"
#include "qrn/reader.h"

namespace s3m2qrn {

struct TrimPlan {
    std::vector<bool> keep_pattern;     // per pattern: an order entry names it
    std::vector<bool> keep_instrument;  // per instrument: a cell of a kept pattern names it
    std::vector<uint32_t> length;       // per instrument: the sample bytes it keeps
};

// The plan that keeps everything, as the module is.
TrimPlan keep_everything(const QrnModule& module);

// What trimming leaves out of a valid module. A module needs one instrument, so when no cell
// names any, the first stays, without its sample data.
TrimPlan plan_trim(const QrnModule& module);

// Instruments that a cell of a kept pattern names, from 1; [0] unused. Numbers above the
// instrument count name nothing and are not counted.
std::vector<bool> instruments_named(const QrnModule& module, const std::vector<bool>& patterns);

// Sample bytes a player reads: up to the loop's end for a looped sample, else all of them.
uint32_t sample_bytes_read(const QrnInstrument& instrument);

// The file size of the module the plan gives, as trim_module writes it.
uint64_t planned_size(const QrnModule& module, const TrimPlan& plan);

// The module the plan gives. `file` holds the whole module that `module` was read from, which
// must be valid (read_quarnel(file).valid()).
std::vector<uint8_t> trim_module(std::span<const uint8_t> file, const QrnModule& module,
                                 const TrimPlan& plan);

// Reads and trims a module in one step. False, leaving `out` alone, when `file` is not a
// valid module.
bool trim_module(std::span<const uint8_t> file, std::vector<uint8_t>& out);

// write_module for s3m2qrn -trim: the same console text, the destination created at the same
// step, and the module written trimmed. A line on standard error says how many bytes went.
Failure write_trimmed_module(const Song& song, const std::string& path, Console& console,
                             std::vector<uint8_t>* into_memory = nullptr);

}  // namespace s3m2qrn
