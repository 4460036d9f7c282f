// Reading a Quarnel module back: every field of the file, every pattern stream decoded into
// rows of entries, and every fault a reader can find, each with the file offset it is found at.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/source.h"
#include "qrn/cell.h"
#include "qrn/layout.h"

namespace s3m2qrn {

struct QrnRow {
    std::vector<QrnEntry> entries;
};

struct QrnPattern {
    uint32_t offset = 0;       // absolute file offset of the stream (from the table)
    uint32_t size = 0;         // bytes the stream takes when decoded
    std::vector<QrnRow> rows;  // decoded rows, at most 64
    bool complete = true;      // false when decoding stopped early: cut off, or too damaged
};

struct QrnInstrument {
    std::array<uint8_t, 22> name{};
    uint32_t length = 0;  // 24-bit BE
    uint8_t reserved = 0;
    uint8_t volume = 0;
    uint32_t loop_start = 0;   // 24-bit BE
    uint32_t loop_length = 0;  // 24-bit BE
    uint16_t rate_word = 0;
    uint32_t data_offset = 0;   // absolute offset of this instrument's sample bytes
    std::vector<uint8_t> data;  // the sample bytes, as far as the file holds them (not read
                                // from a Source)
};

struct QrnViolation {
    uint64_t offset = 0;  // file offset the violation is found at
    std::string message;
};

struct QrnModule {
    std::array<uint8_t, 20> title{};
    uint8_t channel_count = 0, instrument_count = 0, initial_speed = 0, initial_tempo = 0;
    std::vector<uint8_t> pans;              // one per channel
    std::vector<uint32_t> pattern_offsets;  // the table as a reader counts it
    std::vector<QrnPattern> patterns;       // one per table entry
    std::vector<uint8_t> orders;
    std::vector<QrnInstrument> instruments;
    uint32_t sample_data_offset = 0;
    uint64_t file_size = 0;
    std::vector<QrnViolation> violations;  // empty for a valid file, sorted by offset
    bool valid() const { return violations.empty(); }
};

// Parses and validates a whole file. Never crashes, whatever the bytes. At most
// max_listed_violations violations are kept; one more entry then says that others were left out.
QrnModule read_quarnel(std::span<const uint8_t> file);
// The same for a file read where it is needed: it holds at most the first 16 MB (what lies
// before the sample data) and reads single bytes after that, so a huge file costs no more.
// Its instruments' `data` stay empty.
QrnModule read_quarnel(Source& file);
constexpr size_t max_listed_violations = 1000;
constexpr size_t max_stream_violations = 64;

// Decodes one pattern stream from `offset` on, the way a player reads it knowing nch alone: rows
// end at a 0 byte or after the entry of channel nch - 1, the stream after 64 rows or after the
// row with a pattern break (effect code 13). No byte at or past `limit` is read; a stream that
// needs one gets a violation at `limit`. Decoding gives up after max_stream_violations faults.
// `pattern` numbers the stream in the messages.
QrnPattern decode_pattern_stream(std::span<const uint8_t> file, uint32_t offset, uint32_t limit,
                                 int channel_count, int pattern,
                                 std::vector<QrnViolation>& violations);

// Playback rate in Hz (the sample's c2spd) that a rate word stands for, rounded; 0 for word 0.
using qrn_layout::rate_of_word;

}  // namespace s3m2qrn
