/*
 * Turns a Song into a Quarnel module through a Sink. check_output_limits first refuses what the
 * 24-bit fields and the pattern table cannot hold. write_quarnel then writes the header frame, the
 * instrument headers, one encoded stream per pattern and the sample data, in that order. It seeks
 * back at the end to fill in the pattern offsets and the sample-data offset, which are known only
 * once those parts are written. One EffectMemory carries over from pattern to pattern, so each
 * cell's translation depends on every cell encoded before it.
 */
#include "convert/writer.h"

#include <algorithm>
#include <cstring>

#include "core/bytes.h"
#include "qrn/cell.h"

namespace s3m2qrn {

using namespace qrn_layout;

Failure check_output_limits(const Song& song) {
    // Checked before the samples, so a song that breaks both limits reports too_many_patterns.
    if (!pattern_table_fits(song)) return Failure::too_many_patterns;
    // The loop length is taken in 64 bits, so a loop end below its begin gives a negative length
    // and fails here instead of wrapping: begin 10, end 4 gives -6.
    auto fits = [](int64_t v) { return v >= 0 && v <= int64_t(max_field); };
    for (int i = 0; i < song.instrument_count; ++i) {
        const InstrumentSlot& slot = song.instruments[i];
        if (!fits(slot.length)) return Failure::sample_too_long;
        if (slot.loop_on &&
            (!fits(slot.loop_begin) || !fits(int64_t(slot.loop_end) - slot.loop_begin))) {
            return Failure::sample_too_long;
        }
    }
    return Failure::none;
}

namespace {

// A slot's sample: the bytes held in the store, then silence up to its length.
bool write_sample(const Song& song, const InstrumentSlot& slot, Sink& sink) {
    if (slot.held > 0 && !sink.write(song.store.data + slot.data_offset, size_t(slot.held))) {
        return false;
    }
    // A shared block of zeros, 64 KiB, written as many times as the padding needs.
    static const uint8_t silence[65536] = {};
    // Padding runs only while held is below length: length 100000 with held 30000 leaves 70000,
    // written as 65536 and then 4464.
    for (int32_t left = slot.length - slot.held; left > 0; left -= int32_t(sizeof silence)) {
        if (!sink.write(silence, std::min(size_t(left), sizeof silence))) return false;
    }
    return true;
}

// Encodes the entry of one cell at `at`, if it has anything to encode; returns the byte after
// it, which is `at` itself for a cell that gives no entry.
uint8_t* encode_cell(const PatternCell& cell, int channel, Effect effect, uint8_t* at) {
    QrnEntry e;
    e.channel = uint8_t(channel);
    // The instrument byte has 7 bits for the number; a larger one (a damaged source) is dropped.
    e.instrument = cell.instrument < 0x80 ? cell.instrument : 0;
    e.has_note = cell.note != 0;
    e.note = cell.note;
    // A note always carries the instrument field, even when the number is 0.
    e.has_instrument = e.has_note || e.instrument != 0;
    e.volume_byte = volume_byte({cell.volume_kind, cell.volume});
    e.has_volume = e.volume_byte != 0;
    e.effect = effect.code;
    e.parameter = effect.parameter;
    e.has_parameter = effect.parameter != 0;
    // An effect entry is made when either the code or the parameter is nonzero, so a parameter
    // with code 0 still gets one.
    e.has_effect = effect.code != 0 || effect.parameter != 0;
    return encode_entry(e, at);
}

}  // namespace

size_t encode_pattern_stream(PatternGrid grid, int channel_count, EffectMemory& memory,
                             uint8_t* out) {
    uint8_t* at = out;
    bool end_pattern = false;
    for (int row = 0; row < grid_rows; ++row) {
        // The last channel in this row that produced an entry; -1 while none has.
        int last_written = -1;
        for (int channel = 0; channel < channel_count; ++channel) {
            PatternCell cell = grid.cell(row, channel);
            // Effects are translated in row order, channel by channel, because memory changes with
            // every call.
            Effect effect = translate_effect(memory, channel, cell.command, cell.info, end_pattern);
            uint8_t* next = encode_cell(cell, channel, effect, at);
            if (next != at) last_written = channel;
            at = next;
        }
        // An entry for the last channel ends its row by itself.
        if (last_written != channel_count - 1) *at++ = 0;
        // Once a cell sets end_pattern, the rest of its row is still encoded and terminated, and
        // no later row is.
        if (end_pattern) break;
    }
    return size_t(at - out);
}

void encode_pattern_stream(PatternGrid grid, int channel_count, EffectMemory& memory,
                           std::vector<uint8_t>& out) {
    size_t start = out.size();
    // The vector grows by the worst case first, so the raw encoder cannot overrun, then shrinks to
    // the stream's real length.
    out.resize(start + max_stream_size);
    out.resize(start + encode_pattern_stream(grid, channel_count, memory, out.data() + start));
}

bool write_pattern_stream(PatternGrid grid, int channel_count, EffectMemory& memory, Sink& sink) {
    // Room for the longest stream on the stack, for each pattern written.
    uint8_t stream[max_stream_size];
    return sink.write(stream, encode_pattern_stream(grid, channel_count, memory, stream));
}

bool write_quarnel(const Song& song, Sink& sink, Console& console) {
    const int nch = song.channel_count;
    const int nins = song.instrument_count;
    const int npat = song.pattern_count;

    // Title, counts, speed, tempo, pans and rate words: the frame up to the pattern table.
    std::vector<uint8_t> head(size_t(pattern_table_at(song)), 0);
    std::memcpy(head.data() + title_at, song.title, title_size);
    head[channel_count_at] = uint8_t(nch);
    head[instrument_count_at] = uint8_t(nins);
    head[initial_speed_at] = uint8_t(song.initial_speed);
    head[initial_tempo_at] = uint8_t(song.initial_tempo);
    // One pan byte per channel, from pans_at on; the rate words come after them, so their position
    // depends on nch.
    for (int k = 0; k < nch; ++k) head[size_t(pans_at) + size_t(k)] = pan_byte(song.channel_pan[k]);
    for (int i = 0; i < nins; ++i) {
        put_le16(&head[size_t(rate_words_at(nch)) + 2 * size_t(i)],
                 rate_word(song.instruments[i].c2spd));
    }
    uint8_t order_count[2];
    put_le16(order_count, uint32_t(song.order_count));
    // After the head, the order count, order list and signature go to fixed positions by seeking;
    // the chain stops at the first failed call.
    bool ok = sink.write(head.data(), head.size()) && sink.seek(order_count_at) &&
              sink.write(order_count, 2) && sink.write(song.orders, size_t(song.order_count)) &&
              sink.seek(signature_at) && sink.write(reinterpret_cast<const uint8_t*>(signature), 4);
    if (!ok) return false;
    console.print("  - header written\n");

    // The sample-data offset is filled in at the end.
    if (!sink.seek(frame_size)) return false;
    for (int i = 0; i < nins; ++i) {
        const InstrumentSlot& slot = song.instruments[i];
        uint8_t header[instrument_header_size] = {};
        std::memcpy(header + instrument::name, slot.name, instrument::name_size);
        put_be24(header + instrument::length, uint32_t(slot.length));
        header[instrument::volume] = uint8_t(slot.volume);
        // With the loop off, both loop fields stay zero.
        if (slot.loop_on) {
            put_be24(header + instrument::loop_start, uint32_t(slot.loop_begin));
            put_be24(header + instrument::loop_length, uint32_t(slot.loop_end - slot.loop_begin));
        }
        if (!sink.write(header, sizeof header)) return false;
    }
    console.print("  - instrument headers written\n");

    // Built once and shared by every pattern in pattern order, matching the order the streams are
    // written in.
    EffectMemory memory = effect_memory_for(song);
    std::vector<uint8_t> table(3 * size_t(npat));
    for (int p = 0; p < npat; ++p) {
        // Each entry is the absolute file position where that pattern's stream begins, three bytes
        // little-endian.
        put_le24(&table[3 * size_t(p)], uint32_t(sink.tell()));
        if (!write_pattern_stream(song_grid(song, p), nch, memory, sink)) return false;
    }
    console.print("  - patterns written\n");

    // Sample data starts right after the last pattern stream.
    uint64_t sample_data_at = sink.tell();
    for (int i = 0; i < nins; ++i) {
        if (!write_sample(song, song.instruments[i], sink)) return false;
        // One byte between samples; after the last sample it is never written.
        if (!sink.skip(1)) return false;
    }
    console.print("  - instruments data written\n\n");

    // Back-patch the pattern offsets and the sample-data offset.
    uint8_t sample_offset[3];
    // Stored as three little-endian bytes, like the pattern offsets.
    put_le24(sample_offset, uint32_t(sample_data_at));
    return sink.seek(uint64_t(pattern_table_at(song))) && sink.write(table.data(), table.size()) &&
           sink.seek(sample_offset_at) && sink.write(sample_offset, 3) && sink.close();
}

Failure write_module(const Song& song, const std::string& path, Console& console,
                     std::vector<uint8_t>* into_memory) {
    console.print("Writting output file \"%s\":\n", path.c_str());
    Failure limits = check_output_limits(song);
    if (limits != Failure::none) return limits;

    if (into_memory != nullptr) {
        // This path creates no file: the whole module is written into into_memory.
        MemorySink sink(*into_memory);
        write_quarnel(song, sink, console);
        return Failure::none;
    }
    OutputFile::Error error;
    std::unique_ptr<FileSink> sink = FileSink::create(path, error);
    if (!sink) {
        // The hint waits in pending_hints until the console releases it, beside the failure's own
        // message.
        console.hint("can't create %s: %s", error.subject.c_str(), std::strerror(error.code));
        return Failure::cant_create_output;
    }
    if (!write_quarnel(song, *sink, console)) {
        console.hint("can't write %s: %s", sink->error().subject.c_str(),
                     std::strerror(sink->error().code));
        return Failure::cant_write_output;  // the sink's destruction removes what it wrote
    }
    return Failure::none;
}

}  // namespace s3m2qrn
