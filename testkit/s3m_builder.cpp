/*
 * Writes S3M module bytes for tests. S3mInstrument factories and S3mPattern cells describe the
 * content, S3mPattern::pack turns cells into the packed row stream, and S3mBuilder::build places
 * the header, order list, parapointers, optional panning table, instrument headers, pattern data
 * and sample data. layout_of works out every offset first, and build reuses it, so the stored
 * parapointers and the places where bytes are copied agree. Tests can call layout_of on the same
 * builder to find bytes to alter. Headers and data start on 16-byte boundaries because
 * parapointers store offset / 16.
 */
#include "testkit/s3m_builder.h"

#include <algorithm>
#include <cstring>

namespace s3m2qrn::testing {

namespace {

// Stores the low byte first. Both f[at] and f[at + 1] must already exist, because the vector is
// indexed, not grown.
void put16(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    f[at] = uint8_t(v);
    f[at + 1] = uint8_t(v >> 8);
}

// Writes the low half at `at` and the high half at at + 2, each little-endian; put16 keeps only
// the low 16 bits of each value it gets.
void put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    put16(f, at, v);
    put16(f, at + 2, v >> 16);
}

// Rounds up to the next multiple of 16: 97 becomes 112, while 112 and 0 stay as they are.
size_t align16(size_t n) { return (n + 15) / 16 * 16; }

}  // namespace

// An 8-bit sample is one byte, so the byte count is the length; flags stay 0, so the sample is not
// 16-bit.
S3mInstrument S3mInstrument::sample8(std::string name, std::vector<uint8_t> bytes) {
    S3mInstrument ins;
    ins.name = std::move(name);
    ins.length = int32_t(bytes.size());
    ins.data = std::move(bytes);
    return ins;
}

// Length counts samples, not bytes, so the data is twice as long. Each sample goes through
// uint16_t so that a negative value keeps its bits: -2 becomes 0xFFFE, stored as FE FF.
S3mInstrument S3mInstrument::sample16(std::string name, const std::vector<int16_t>& samples) {
    S3mInstrument ins;
    ins.name = std::move(name);
    ins.length = int32_t(samples.size());
    ins.flags = 4;
    for (int16_t s : samples) {
        ins.data.push_back(uint8_t(uint16_t(s)));
        ins.data.push_back(uint8_t(uint16_t(s) >> 8));
    }
    return ins;
}

// Length stays 0 and data stays empty, so build still writes an 80-byte header and gives the
// instrument a sample offset, but copies no bytes there.
S3mInstrument S3mInstrument::none(std::string name) {
    S3mInstrument ins;
    ins.name = std::move(name);
    ins.type = 0;
    return ins;
}

// Row must be 0..63 and channel 0..31, because cells_ is indexed without checks; a second call on
// the same cell replaces the first.
S3mPattern& S3mPattern::note(int row, int channel, uint8_t note, uint8_t instrument) {
    cells_[size_t(row)][size_t(channel)].note = std::pair{note, instrument};
    return *this;
}

S3mPattern& S3mPattern::volume(int row, int channel, uint8_t volume) {
    cells_[size_t(row)][size_t(channel)].volume = volume;
    return *this;
}

S3mPattern& S3mPattern::command(int row, int channel, uint8_t command, uint8_t info) {
    cells_[size_t(row)][size_t(channel)].command = std::pair{command, info};
    return *this;
}

// For each of the 64 rows, each non-empty cell gives a byte holding its channel number plus flags:
// 0x20 when note and instrument follow, 0x40 for volume, 0x80 for command and info. The fields
// follow in that order, and a 0 ends the row. A note alone on row 0, channel 3 packs as 0x23,
// note, instrument, then 0; an empty pattern packs as 64 zero bytes.
std::vector<uint8_t> S3mPattern::pack() const {
    std::vector<uint8_t> out;
    for (const auto& row : cells_) {
        for (size_t c = 0; c < row.size(); ++c) {
            const Cell& cell = row[c];
            uint8_t what = uint8_t(c);
            if (cell.note) what |= 0x20;
            if (cell.volume) what |= 0x40;
            if (cell.command) what |= 0x80;
            // No flag was added, so the cell is empty. Skipping it also keeps an empty channel 0
            // from writing a 0 that would read as the row's end.
            if (what == c) continue;
            out.push_back(what);
            if (cell.note) {
                out.push_back(cell.note->first);
                out.push_back(cell.note->second);
            }
            if (cell.volume) out.push_back(*cell.volume);
            if (cell.command) {
                out.push_back(cell.command->first);
                out.push_back(cell.command->second);
            }
        }
        out.push_back(0);
    }
    return out;
}

// Even channels get i/2 and odd ones get 8 + i/2, so four channels give 0, 8, 1, 9; unused slots
// hold 255.
std::array<uint8_t, 32> S3mBuilder::default_channels(int used) {
    std::array<uint8_t, 32> settings;
    settings.fill(255);
    for (int i = 0; i < used; ++i) settings[size_t(i)] = uint8_t(i % 2 == 0 ? i / 2 : 8 + i / 2);
    return settings;
}

// Packs now: later changes to the S3mPattern do not reach the builder.
S3mBuilder& S3mBuilder::add_pattern(const S3mPattern& pattern) {
    patterns.emplace_back(pattern.pack());
    return *this;
}

// The layout is a 96-byte header, then the orders, one pad byte after an odd-length order list,
// 2-byte instrument parapointers, 2-byte pattern parapointers and a 32-byte panning table. Then
// come headers, pattern data and sample data, each on a 16-byte boundary. With one order, one
// instrument and one absent pattern, instrument parapointers sit at 98, pattern parapointers at
// 100, the header at 112, and the sample data at 192.
S3mLayout layout_of(const S3mBuilder& b) {
    S3mLayout layout;
    size_t at = 96 + b.orders.size();
    if (b.orders.size() % 2 == 1 && b.pad_odd_orders) ++at;
    layout.instrument_parapointers = at;
    at += 2 * b.instruments.size();
    layout.pattern_parapointers = at;
    at += 2 * b.patterns.size();
    if (b.panning_table) at += 32;
    for (size_t i = 0; i < b.instruments.size(); ++i) {
        at = align16(at);
        layout.instrument_headers.push_back(at);
        at += 80;
    }
    for (const auto& pattern : b.patterns) {
        at = align16(at);
        // An absent pattern records offset 0, which build stores as parapointer 0, and it takes no
        // space.
        layout.pattern_data.push_back(pattern ? at : 0);
        if (pattern) at += 2 + pattern->size();
    }
    for (const S3mInstrument& ins : b.instruments) {
        at = align16(at);
        layout.sample_data.push_back(at);
        at += ins.data.size();
    }
    return layout;
}

// The file ends at the furthest byte any region reaches, so there is no trailing padding. It
// starts zero-filled, so gaps and fields left unset read as 0.
std::vector<uint8_t> S3mBuilder::build() const {
    S3mLayout layout = layout_of(*this);
    size_t end = layout.instrument_parapointers + 2 * instruments.size() + 2 * patterns.size() +
                 (panning_table ? 32 : 0);
    for (size_t i = 0; i < instruments.size(); ++i) {
        end = std::max(end, layout.instrument_headers[i] + 80);
        end = std::max(end, layout.sample_data[i] + instruments[i].data.size());
    }
    for (size_t p = 0; p < patterns.size(); ++p) {
        if (patterns[p]) end = std::max(end, layout.pattern_data[p] + 2 + patterns[p]->size());
    }
    std::vector<uint8_t> f(end, 0);

    std::memcpy(f.data(), title.data(), std::min<size_t>(title.size(), 28));
    f[28] = 0x1A;
    f[29] = 16;
    // A count set by the test may differ from the list sizes, so tests can write headers that
    // disagree with the data; sizes above 65535 are truncated by the cast.
    put16(f, 32, order_count.value_or(uint16_t(orders.size())));
    put16(f, 34, instrument_count.value_or(uint16_t(instruments.size())));
    put16(f, 36, pattern_count.value_or(uint16_t(patterns.size())));
    put16(f, 40, 0x1320);  // tracker version
    put16(f, 42, sample_format);
    std::memcpy(&f[44], "SCRM", 4);
    f[48] = 64;  // global volume
    f[49] = initial_speed;
    f[50] = initial_tempo;
    f[51] = 0xB0;  // master volume, stereo
    f[53] = default_pan;
    std::copy(channel_settings.begin(), channel_settings.end(), f.begin() + 64);
    std::copy(orders.begin(), orders.end(), f.begin() + 96);
    // This is the same pad byte layout_of reserved at 96 + orders.size().
    if (orders.size() % 2 == 1 && pad_odd_orders) f[96 + orders.size()] = 255;

    // Division by 16 is exact because layout_of aligned every header and data offset.
    for (size_t i = 0; i < instruments.size(); ++i) {
        put16(f, layout.instrument_parapointers + 2 * i,
              uint32_t(layout.instrument_headers[i] / 16));
    }
    for (size_t p = 0; p < patterns.size(); ++p) {
        put16(f, layout.pattern_parapointers + 2 * p, uint32_t(layout.pattern_data[p] / 16));
    }
    if (panning_table) {
        std::copy(panning_table->begin(), panning_table->end(),
                  f.begin() + long(layout.pattern_parapointers + 2 * patterns.size()));
    }
    for (size_t i = 0; i < instruments.size(); ++i) {
        const S3mInstrument& ins = instruments[i];
        size_t h = layout.instrument_headers[i];
        f[h] = ins.type;
        // The paragraph is 24 bits: the high byte goes at h + 13 and the low 16 bits at h + 14, so
        // offset 0x123450 gives 0x01 and 0x2345. An override changes only the stored pointer; the
        // data is still copied to sample_data[i].
        uint32_t paragraph = ins.data_paragraph.value_or(uint32_t(layout.sample_data[i] / 16));
        f[h + 13] = uint8_t(paragraph >> 16);
        put16(f, h + 14, paragraph & 0xFFFF);
        put32(f, h + 16, uint32_t(ins.length));
        put32(f, h + 20, uint32_t(ins.loop_begin));
        put32(f, h + 24, uint32_t(ins.loop_end));
        f[h + 28] = ins.volume;
        f[h + 31] = ins.flags;
        put32(f, h + 32, uint32_t(ins.c2spd));
        std::memcpy(&f[h + 48], ins.name.data(), std::min<size_t>(ins.name.size(), 28));
        std::memcpy(&f[h + 76], "SCRS", 4);
        std::copy(ins.data.begin(), ins.data.end(), f.begin() + long(layout.sample_data[i]));
    }
    for (size_t p = 0; p < patterns.size(); ++p) {
        if (!patterns[p]) continue;
        size_t at = layout.pattern_data[p];
        // The length word counts only the packed bytes, not its own two bytes.
        put16(f, at, uint32_t(patterns[p]->size()));
        std::copy(patterns[p]->begin(), patterns[p]->end(), f.begin() + long(at + 2));
    }
    return f;
}

}  // namespace s3m2qrn::testing
