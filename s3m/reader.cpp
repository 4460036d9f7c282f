#include "s3m/reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "core/text.h"
#include "s3m/layout.h"
#include "s3m/views.h"

namespace s3m2qrn {

using namespace s3m_layout;

namespace {

// Keeps the leading orders that name a pattern. The separator 254 is skipped unless it names
// a pattern itself; any other entry that names no pattern ends the list. Records for each
// position before that entry how many entries were kept before it, for the jumps.
int32_t truncate_orders(uint8_t* orders, int32_t count, int32_t pattern_count,
                        OrderPositions& positions) {
    int32_t kept = 0;
    int32_t i = 0;
    for (; i < count; ++i) {
        positions.kept_before[i] = uint8_t(kept);
        if (orders[i] < pattern_count) {
            orders[kept++] = orders[i];
        } else if (orders[i] != order_separator) {
            break;
        }
    }
    positions.count = i;
    positions.kept = kept;
    return kept;
}

}  // namespace

OrderPositions s3m_order_positions(std::span<const uint8_t> s3m) {
    OrderPositions positions;
    MemorySource source(s3m);
    const S3mHeaderView view = S3mHeaderView::read(source);
    const uint32_t count = view.order_count();
    if (!view.signature_matches() || count < 1 || count > uint32_t(max_orders)) return positions;
    uint8_t orders[max_orders]{};
    source.read_at(header::orders, orders, count);
    truncate_orders(orders, int32_t(count), int32_t(view.pattern_count()), positions);
    return positions;
}

Failure read_s3m_header(SourceReader& source, Song& song, int max_instruments, Console& console,
                        HeaderInfo& info) {
    info.source_size = source.size();

    const S3mHeaderView view = S3mHeaderView::read(source);
    if (!view.signature_matches()) return Failure::not_scream_tracker;

    std::memcpy(song.title, view.title(), header::title_size);
    console.print("  - title: %s\n", printable_text(song.title, sizeof song.title).c_str());

    song.order_count = int32_t(view.order_count());
    song.instrument_count = int32_t(view.instrument_count());
    song.pattern_count = int32_t(view.pattern_count());
    console.print("  - orders: %d\n", song.order_count);
    console.print("  - patterns: %d\n", song.pattern_count);
    console.print("  - instruments: %d\n", song.instrument_count);

    song.sample_format = int32_t(view.sample_format());
    song.initial_speed = int32_t(view.initial_speed());
    song.initial_tempo = int32_t(view.initial_tempo());
    info.default_pan = uint8_t(view.default_pan());

    song.channel_count = 0;
    for (int i = 0; i < max_channels; ++i) {
        uint32_t setting = view.channel_setting(i);
        song.channel_pan[i] = 128;
        if (setting != unused_channel) {
            song.channel_count = i + 1;
            song.channel_pan[i] = setting <= last_left_channel ? 64 : 192;
        }
    }
    if (song.channel_count == 0) return Failure::channel_count;
    if (song.channel_count < 4) song.channel_count = 4;

    if (song.order_count < 1 || song.order_count > max_orders) return Failure::too_many_orders;
    source.seek(header::orders);
    source.read(song.orders, size_t(song.order_count));
    // A pad byte of 255 after an odd-length order list belongs to it.
    if (song.order_count % 2 == 1 && source.peek_u8() == order_pad) source.seek(source.tell() + 1);
    info.instrument_table = source.tell();
    song.order_count =
        truncate_orders(song.orders, song.order_count, song.pattern_count, song.order_positions);

    if (song.instrument_count < 1 || song.instrument_count > max_instruments) {
        return Failure::too_many_instruments;
    }
    return Failure::none;
}

namespace {

// Reads `bytes` bytes of sample data from the source and leaves the sample at `data` as 8-bit
// signed values: the high byte of each 16-bit sample, and unsigned data flipped to signed.
// 16-bit data pass through a small buffer, so only the 8-bit result is ever written to the
// store; 16 KB, since every fresh page it would take costs more than the reads it saves.
// Returns how many samples the source supplied.
size_t read_sample_data(SourceReader& source, uint8_t* data, size_t bytes, bool sixteen_bit,
                        bool unsigned_data) {
    const uint8_t flip = unsigned_data ? 0x80 : 0x00;
    if (!sixteen_bit) {
        size_t supplied = source.read(data, bytes);
        if (flip != 0) {
            for (size_t k = 0; k < supplied; ++k) data[k] ^= flip;
        }
        return supplied;
    }
    uint8_t chunk[16384];
    size_t supplied = 0;
    for (size_t done = 0; done < bytes;) {
        size_t n = std::min(bytes - done, sizeof chunk);
        size_t got = source.read(chunk, n);
        for (size_t k = 0; k < got / 2; ++k) data[supplied + k] = chunk[2 * k + 1] ^ flip;
        supplied += got / 2;
        done += n;
        if (got < n) break;
    }
    return supplied;
}

// Reads one instrument header into `slot` and, for a sample, appends its data to the store.
Failure read_instrument(SourceReader& source, int64_t source_size, Song& song,
                        InstrumentSlot& slot) {
    int64_t header = int64_t(source.u16()) * paragraph;
    int64_t after_parapointer = source.tell();

    const S3mSampleHeaderView view = S3mSampleHeaderView::read(source, header);
    std::memcpy(slot.name, view.name(), sizeof slot.name);

    slot.c2spd = standard_c2spd;
    if (view.type() == sample_type) {
        // A rate the source does not supply keeps the default of 8363.
        slot.c2spd = view.c2spd(standard_c2spd);
        if (slot.c2spd < lowest_c2spd) slot.c2spd = lowest_c2spd;

        slot.volume = int32_t(view.volume());
        if (slot.volume > 64) slot.volume = 64;

        slot.length = view.length();
        if (slot.length < 4) slot.length = 0;
        slot.loop_begin = view.loop_begin();
        if (slot.loop_begin >= slot.length) slot.loop_begin = slot.length - 1;
        slot.loop_end = view.loop_end();
        if (slot.loop_end < 4) slot.loop_end = 0;
        if (slot.loop_end > slot.length) slot.loop_end = slot.length;

        const uint32_t flags = view.flags();
        slot.loop_on = (flags & loop_flag) != 0;
        int32_t loop_span = int32_t(uint32_t(slot.loop_end) - uint32_t(slot.loop_begin));
        if (slot.loop_end <= slot.loop_begin || loop_span < 8) slot.loop_on = false;
        slot.sixteen_bit = (flags & sixteen_bit_flag) != 0;

        if (slot.length > 0) {
            // Refused before any memory is reserved for it: the output cannot hold it anyway.
            if (slot.length > max_sample_length) return Failure::sample_too_long;
            int32_t bytes = slot.sixteen_bit ? 2 * slot.length : slot.length;
            if (!budget_take(song, bytes)) return Failure::memory;

            int64_t position = sample_data_position(view.sample_pointer_high(),
                                                    view.sample_pointer_low(), source_size);
            source.seek(position);

            // Only the bytes the source holds take room: samples it does not supply are
            // silence, which sample_byte gives and the writer writes without a copy. So a
            // header that claims a long sample in a short file cannot make the store large.
            int32_t held = int32_t(std::clamp<int64_t>(source_size - position, 0, bytes));
            if (!store_reserve(song, held)) return Failure::memory;
            slot.data_offset = song.store.used;
            song.store.used += held;
            slot.held =
                int32_t(read_sample_data(source, song.store.data + slot.data_offset, size_t(held),
                                         slot.sixteen_bit, song.sample_format == unsigned_samples));
            slot.has_data = true;
        }
    }
    source.seek(after_parapointer);
    return Failure::none;
}

}  // namespace

Failure read_s3m_instruments(SourceReader& source, int64_t source_size, Song& song,
                             Console& console) {
    for (int i = 0; i < song.instrument_count; ++i) {
        Failure failure = read_instrument(source, source_size, song, song.instruments[i]);
        if (failure != Failure::none) return failure;
    }
    console.print("  - instruments loaded\n");
    return Failure::none;
}

uint8_t translate_note(uint8_t note) {
    if (note == 255) return 0;
    if (note >= 240) return note;
    return uint8_t((note & 0x0F) + 12 * (note >> 4) + 12);
}

VolumeEntry classify_volume(uint8_t v) {
    if (v <= 64) return {v, VolumeKind::volume};
    if (v >= 128 && v <= 192) return {uint8_t(v - 128), VolumeKind::pan};
    return {64, VolumeKind::volume};
}

void unpack_pattern(const uint8_t* packed, size_t length, uint8_t* grid) {
    // A field group that would reach past the packed bytes ends the pattern: nothing beyond
    // them is read.
    walk_packed_rows(std::span<const uint8_t>(packed, length), [&](int row, const PackedEntry& e) {
        uint8_t* cell = grid + row * row_size + e.channel * cell_size;
        if (e.has_note) {
            cell[0] = translate_note(e.note);
            cell[1] = e.instrument;
        }
        if (e.has_volume) {
            VolumeEntry v = classify_volume(e.volume);
            cell[2] = v.volume;
            cell[3] = uint8_t(v.kind);
        }
        if (e.has_command) {
            cell[4] = e.command;
            cell[5] = e.info;
        }
    });
}

Failure read_s3m_patterns(SourceReader& source, Song& song, Console& console, bool keep_grids) {
    int32_t block = song.pattern_count * grid_size;
    // Grids that are not kept still count against the store's limit.
    if (!budget_take(song, block)) return Failure::memory;
    if (keep_grids) {
        if (!store_reserve(song, block)) return Failure::memory;
        song.grid_offset = song.store.used;
        song.store.used += block;
    }

    std::vector<uint8_t> packed;
    for (int p = 0; p < song.pattern_count; ++p) {
        uint8_t* grid = nullptr;
        if (keep_grids) {
            grid = song.store.data + song.grid_offset + size_t(p) * grid_size;
            std::memset(grid, 0, grid_size);
        }
        int64_t parapointer = source.u16();
        if (parapointer == 0) continue;
        int64_t after_parapointer = source.tell();

        source.seek(parapointer * paragraph);
        uint32_t length = source.u16();
        if (length > max_packed_pattern) return Failure::invalid_pattern_data;
        if (grid != nullptr) {
            packed.resize(length);
            // Where the source ends, the packed data end.
            size_t got = source.read(packed.data(), length);
            unpack_pattern(packed.data(), got, grid);
        }
        source.seek(after_parapointer);
    }
    console.print("  - patterns loaded\n\n");
    return Failure::none;
}

void read_s3m_panning(SourceReader& source, uint8_t default_pan, Song& song) {
    if (default_pan != panning_table_marker) return;
    uint8_t table[max_channels] = {};
    source.read(table, sizeof table);
    for (int i = 0; i < max_channels; ++i) {
        if (table[i] & pan_given) song.channel_pan[i] = (table[i] & pan_value) * 16 + 8;
    }
}

}  // namespace s3m2qrn
