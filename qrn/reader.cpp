/*
 * Reads a Quarnel module and checks it against the layout, collecting every violation with its
 * file offset instead of stopping at the first. Reader walks the file in a fixed order: frame,
 * instrument headers, pattern streams, then sample data. Each step relies on the counts and
 * offsets the earlier steps stored in the shared QrnModule, and a file shorter than its frame or
 * headers stops the walk early. StreamDecoder decodes each pattern stream between its start and
 * the next section. Finally, finish sorts the violations by offset and caps their number; the
 * Source overload keeps only a head of the file in memory.
 */
#include "qrn/reader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/text.h"
#include "qrn/effects.h"
#include "qrn/layout.h"

namespace s3m2qrn {

using namespace qrn_layout;

namespace {

void add(std::vector<QrnViolation>& violations, uint64_t offset, std::string message) {
    violations.push_back({offset, std::move(message)});
}

// The reading of one whole file.
class Reader {
public:
    // `head` holds the file from its start: all of it, or (with `rest`) at least everything
    // before the sample data, which `rest` supplies byte by byte where it is checked.
    Reader(std::span<const uint8_t> head, uint64_t size, Source* rest, QrnModule& module)
        : file_(head), size_(size), rest_(rest), m_(module) {
        // The size is recorded even when reading stops at the frame.
        m_.file_size = size;
    }

    void read() {
        if (size_ < uint64_t(frame_size)) {
            add(m_.violations, size_,
                format_text("the file is %zu bytes long, shorter than the frame of %d bytes",
                            size_t(size_), frame_size));
            // The frame is read from a zero-padded copy so that read_frame can index every frame
            // field. file_ is cleared afterwards, since it points into the local copy. Nothing
            // past the frame is read, so instruments keep only their rate words.
            std::vector<uint8_t> padded(file_.begin(), file_.end());
            padded.resize(frame_size, 0);
            file_ = padded;
            read_frame();
            file_ = {};
            return;
        }
        // read_frame must run first: it fills the counts, the pattern offsets and the sample-data
        // offset that the later steps use.
        read_frame();
        // When the file ends inside the headers, neither patterns nor sample data are read.
        if (!read_instrument_headers()) return;
        read_patterns();
        read_sample_data();
    }

private:
    // Bytes inside file_ come from memory. Past it, only a Source-backed reader fetches them, one
    // at a time, and any offset at or past the file size reads as 0.
    uint8_t byte(uint64_t at) const {
        if (at < file_.size()) return file_[at];
        uint8_t b = 0;
        if (rest_ != nullptr && at < size_) rest_->read_at(int64_t(at), &b, 1);
        return b;
    }
    void violation(uint64_t at, std::string message) { add(m_.violations, at, std::move(message)); }

    // The first byte in [from, to) that is not 0, reported as `what`.
    void expect_zeros(uint64_t from, uint64_t to, const char* what) {
        // Only the first nonzero byte is reported, so a long run of such bytes yields one
        // violation.
        for (uint64_t at = from; at < to; ++at) {
            if (byte(at) != 0) {
                violation(at, format_text("byte %u %s is not 0", unsigned(byte(at)), what));
                return;
            }
        }
    }

    // With 2 instruments this gives 1087 + 2 * 33 = 1153, where pattern 0 must begin.
    uint32_t headers_end() const {
        return uint32_t(frame_size + instrument_header_size * m_.instrument_count);
    }

    void read_frame() {
        // file_ holds at least frame_size bytes here, real or padded, so every fixed frame field
        // can be indexed directly.
        std::copy_n(file_.begin() + title_at, title_size, m_.title.begin());
        m_.channel_count = file_[channel_count_at];
        m_.instrument_count = file_[instrument_count_at];
        m_.initial_speed = file_[initial_speed_at];
        m_.initial_tempo = file_[initial_tempo_at];
        if (m_.channel_count < min_channels || m_.channel_count > max_channels) {
            violation(channel_count_at, format_text("channel count %d is outside %d to %d",
                                                    m_.channel_count, min_channels, max_channels));
        }
        if (m_.instrument_count == 0)
            violation(instrument_count_at,
                      "instrument count 0: a module has at least 1 instrument");

        // Positions here depend on the counts. With 4 channels and 2 instruments, the pans fill
        // 24..27, the rate words 28..31, and the pattern table starts at 32.
        const uint32_t nch = m_.channel_count, nins = m_.instrument_count;
        m_.pans.assign(file_.begin() + pans_at, file_.begin() + pans_at + nch);
        const uint32_t rates_at = uint32_t(rate_words_at(int(nch)));
        m_.instruments.resize(nins);
        for (uint32_t i = 0; i < nins; ++i) {
            uint32_t at = rates_at + 2 * i;
            m_.instruments[i].rate_word = uint16_t(get_le16(&file_[at]));
            // The instrument is still read when its word is too large; only a violation is
            // recorded.
            if (m_.instruments[i].rate_word > highest_rate_word) {
                violation(
                    at, format_text(
                            "instrument %u: rate word %u is above %u (a rate below 1024 Hz)", i + 1,
                            unsigned(m_.instruments[i].rate_word), unsigned(highest_rate_word)));
            }
        }

        // The pattern count is not stored: entries are counted while a whole one fits before
        // the order count and is not 0. With 8-bit counts the table always begins before 950.
        uint32_t at = uint32_t(pattern_table_at(int(nch), int(nins)));
        // A table at 32 holds at most (950 - 32) / 3 = 306 entries. A zero entry ends it, so a
        // pattern can never be placed at offset 0.
        while (at + 3 <= uint32_t(order_count_at) && get_le24(&file_[at]) != 0) {
            m_.pattern_offsets.push_back(get_le24(&file_[at]));
            at += 3;
        }
        // Any nonzero byte after the terminating zero entry, or in a partial entry before 950, is
        // caught here.
        expect_zeros(at, order_count_at, "between the pattern offset table and the order count");
        const size_t npat = m_.pattern_offsets.size();

        uint32_t nord = get_le16(&file_[order_count_at]);
        if (nord > uint32_t(max_orders)) {
            violation(order_count_at, format_text("order count %u is above %d", nord, max_orders));
            // Clamping keeps the orders inside the frame, since orders_at + max_orders is the
            // signature's position.
            nord = max_orders;
        }
        m_.orders.assign(file_.begin() + orders_at, file_.begin() + orders_at + nord);
        for (uint32_t i = 0; i < nord; ++i) {
            // Orders are checked against the counted table, so an order naming a pattern past the
            // first zero entry is a violation.
            if (m_.orders[i] >= npat) {
                violation(orders_at + i,
                          format_text("order %u names pattern %d, but there are %zu patterns", i,
                                      m_.orders[i], npat));
            }
        }
        expect_zeros(orders_at + nord, signature_at, "after the order list");

        if (std::memcmp(&file_[signature_at], signature, 4) != 0) {
            violation(signature_at, "signature is not \"S3MP\"");
        }
        // Stored here but checked in read_patterns, which needs headers_end.
        m_.sample_data_offset = get_le24(&file_[sample_offset_at]);
    }

    bool read_instrument_headers() {
        const uint32_t nins = m_.instrument_count;
        // The instrument count alone fixes where the headers end. With 255 instruments that is
        // 1087 + 255 * 33 = 9502, within the head the Source overload keeps.
        if (size_ < headers_end()) {
            violation(
                size_,
                format_text("the file ends at %zu, inside the instrument headers, which end at %u",
                            size_t(size_), headers_end()));
            return false;
        }
        for (uint32_t i = 0; i < nins; ++i) {
            const uint32_t at = frame_size + instrument_header_size * i;
            const uint8_t* h = &file_[at];
            QrnInstrument& ins = m_.instruments[i];
            std::copy_n(h, ins.name.size(), ins.name.begin());
            ins.length = get_be24(h + instrument::length);
            ins.reserved = h[instrument::reserved];
            ins.volume = h[instrument::volume];
            ins.loop_start = get_be24(h + instrument::loop_start);
            ins.loop_length = get_be24(h + instrument::loop_length);
            if (ins.reserved != 0)
                violation(at + instrument::reserved,
                          format_text("instrument %u: reserved byte is %u, not 0", i + 1,
                                      unsigned(ins.reserved)));
            if (ins.volume > max_volume)
                violation(at + instrument::volume,
                          format_text("instrument %u: volume %u is above %d", i + 1,
                                      unsigned(ins.volume), max_volume));
            // Loop rules: with no loop length there must be no loop start, a loop is at least
            // shortest_loop long, and start plus length stays within the sample. For example,
            // length 100, start 96 and loop 8 make 104 and are reported.
            if (ins.loop_length == 0) {
                if (ins.loop_start != 0) {
                    violation(at + instrument::loop_start,
                              format_text("instrument %u: loop start %u without a loop length",
                                          i + 1, ins.loop_start));
                }
            } else if (ins.loop_length < uint32_t(shortest_loop)) {
                violation(at + instrument::loop_length,
                          format_text("instrument %u: loop length %u is below %d", i + 1,
                                      ins.loop_length, shortest_loop));
            } else if (uint64_t(ins.loop_start) + ins.loop_length > ins.length) {
                violation(at + instrument::loop_start,
                          format_text("instrument %u: loop %u + %u runs past the sample length %u",
                                      i + 1, ins.loop_start, ins.loop_length, ins.length));
            }
        }
        return true;
    }

    void read_patterns() {
        const size_t npat = m_.pattern_offsets.size();
        const uint32_t table_at = uint32_t(pattern_table_at(m_.channel_count, m_.instrument_count));
        const uint64_t size = size_;
        const uint32_t s = m_.sample_data_offset;
        // The sample data may begin anywhere from the end of the headers up to the file size
        // itself; at the file size they are empty.
        const bool s_fits = s >= headers_end() && s <= size;
        if (!s_fits) {
            violation(sample_offset_at,
                      format_text("sample-data offset %u lies outside %u to the file size %llu", s,
                                  headers_end(), static_cast<unsigned long long>(size)));
        } else if (npat == 0 && s != headers_end()) {
            violation(
                sample_offset_at,
                format_text("sample-data offset %u: with no patterns the sample data begin at %u",
                            s, headers_end()));
        }

        // Where each stream begins, and whether it can be read from there.
        std::vector<bool> usable(npat, true);
        // A stream is decoded only if it starts within [headers_end, size). A start below the
        // headers is skipped without a message of its own in this loop.
        for (size_t p = 0; p < npat; ++p) {
            const uint32_t at = table_at + uint32_t(3 * p), offset = m_.pattern_offsets[p];
            if (p == 0 && offset != headers_end()) {
                violation(
                    at, format_text(
                            "pattern 0 begins at %u, not right after the instrument headers at %u",
                            offset, headers_end()));
            }
            if (p > 0 && offset <= m_.pattern_offsets[p - 1]) {
                violation(at, format_text("pattern %zu begins at %u, not after pattern %zu at %u",
                                          p, offset, p - 1, m_.pattern_offsets[p - 1]));
            }
            if (offset < headers_end() || offset >= size) {
                if (offset >= size) {
                    violation(at, format_text(
                                      "pattern %zu begins at %u, past the end of the file at %llu",
                                      p, offset, static_cast<unsigned long long>(size)));
                }
                usable[p] = false;
            }
        }

        // Every pattern keeps its offset even when skipped, so listings show one line per table
        // entry.
        m_.patterns.resize(npat);
        for (size_t p = 0; p < npat; ++p) {
            m_.patterns[p].offset = m_.pattern_offsets[p];
            if (!usable[p]) continue;
            const uint32_t start = m_.pattern_offsets[p];
            // The next section: the next stream, or the sample data after the last one.
            const uint32_t next = p + 1 < npat ? m_.pattern_offsets[p + 1] : s;
            // The next section bounds this stream only if it lies after the start and within the
            // file, and, for the last pattern, only if the sample offset passed its check.
            // Otherwise the stream may run to the file's end, capped at 32 bits.
            const bool next_known = next > start && next <= size && (p + 1 < npat || s_fits);
            const uint32_t limit =
                next_known ? next : uint32_t(std::min<uint64_t>(size, UINT32_MAX));
            // The decoder's violations are gathered apart and then appended through violation,
            // after the ones already found.
            std::vector<QrnViolation> found;
            m_.patterns[p] =
                decode_pattern_stream(file_, start, limit, m_.channel_count, int(p), found);
            for (QrnViolation& v : found) violation(v.offset, std::move(v.message));
            const uint32_t end = start + m_.patterns[p].size;
            // Only a stream that ended on its own, after grid_rows rows or a pattern break rather
            // than cut or given up, must fill its section. For example, next 1200 and end 1190
            // report 10 bytes.
            if (next_known && end < next && m_.patterns[p].complete) {
                violation(
                    end, format_text(
                             "pattern %zu: %u bytes follow its stream, which ends after %zu rows%s",
                             p, next - end, m_.patterns[p].rows.size(),
                             ends_with_break(m_.patterns[p]) ? " with a pattern break" : ""));
            }
        }
    }

    // Only the last decoded row is examined, since a break there is what stopped the stream short
    // of its section.
    static bool ends_with_break(const QrnPattern& pattern) {
        if (pattern.rows.empty()) return false;
        for (const QrnEntry& e : pattern.rows.back().entries) {
            if (e.has_effect && e.effect == effect_code::pattern_break) return true;
        }
        return false;
    }

    void read_sample_data() {
        const uint64_t size = size_;
        const uint32_t s = m_.sample_data_offset;
        // An offset out of range was already reported in read_patterns.
        if (s < headers_end() || s > size) return;  // reported with the patterns
        // Samples lie in instrument order, each followed by one skipped byte, so at moves by
        // length + 1. A 100-byte sample at 2000 puts the next one at 2101 and leaves byte 2100 to
        // be checked.
        uint64_t at = s;
        uint64_t end = s;  // end of the last sample with data
        for (size_t i = 0; i < m_.instruments.size(); ++i) {
            QrnInstrument& ins = m_.instruments[i];
            // Gap bytes are checked only when an instrument with data follows them. Gaps left by
            // empty instruments, which still advance at by 1, are checked together with the next
            // gap.
            if (ins.length > 0 && end < at) {
                // The skipped byte after the previous instrument lies before this one's data.
                for (uint64_t gap = end; gap < at && gap < size; ++gap) {
                    if (const uint8_t value = byte(gap); value != 0) {
                        violation(
                            gap,
                            format_text("byte %u between the sample data of instruments is not 0",
                                        unsigned(value)));
                    }
                }
            }
            // Every instrument gets a data offset, empty ones included.
            ins.data_offset = uint32_t(std::min<uint64_t>(at, UINT32_MAX));
            if (ins.length > 0) {
                const uint64_t data_end = at + ins.length;
                const uint64_t held = at < size ? std::min(data_end, size) - at : 0;
                // Only a reader that holds the whole file keeps the sample bytes.
                if (rest_ == nullptr) {
                    // Without a Source the whole file is in file_, so the bytes that exist are
                    // copied even when the sample is cut short by the file's end.
                    ins.data.assign(file_.begin() + long(std::min(at, size)),
                                    file_.begin() + long(std::min(at, size) + held));
                }
                if (data_end > size) {
                    violation(size,
                              format_text("instrument %zu: its %u bytes of sample data from %llu "
                                          "run past the end of the file at %llu",
                                          i + 1, ins.length, static_cast<unsigned long long>(at),
                                          static_cast<unsigned long long>(size)));
                    // Nothing can be placed after a sample that overruns the file, so no trailing
                    // bytes are reported.
                    return;
                }
                end = data_end;
            }
            at += uint64_t(ins.length) + 1;
        }
        // The file must end exactly at the last sample's data, so a skipped byte after the last
        // sample counts among the extra bytes.
        if (size > end) {
            violation(end, format_text("%llu bytes follow the last byte of sample data",
                                       static_cast<unsigned long long>(size - end)));
        }
    }

    // The bytes in memory: the whole file, or its head in the Source overload.
    std::span<const uint8_t> file_;
    // The real file size, which may exceed file_.size().
    uint64_t size_;
    // Null when file_ is the whole file. It decides whether bytes past the head can be fetched and
    // whether sample data are copied.
    Source* rest_;
    // The module being filled; every step writes into it and reads back what the earlier steps
    // stored.
    QrnModule& m_;
};

}  // namespace

namespace {

// Decodes one pattern stream as decode_pattern_stream describes: rows of entries, each entry
// in named steps, and a fault for every byte a player could not make sense of.
class StreamDecoder {
public:
    // The limit is clamped to the bytes in memory, so next() never indexes past file_.
    StreamDecoder(std::span<const uint8_t> file, uint32_t offset, uint32_t limit, int channel_count,
                  int pattern, std::vector<QrnViolation>& violations)
        : file_(file),
          offset_(offset),
          limit_(uint32_t(std::min<uint64_t>(limit, file.size()))),
          at_(offset),
          channel_count_(channel_count),
          pattern_(pattern),
          violations_(violations) {}

    QrnPattern decode() {
        QrnPattern result;
        result.offset = offset_;
        // Rows stop at grid_rows, at a cut, or once faults reach the limit.
        for (; row_ < grid_rows && !cut_ && !given_up(); ++row_) {
            // A row is appended before it is read, so a row stopped halfway still appears with the
            // entries decoded before the stop. The row holding a pattern break is kept, and it
            // ends the stream.
            const bool pattern_break = read_row(result.rows.emplace_back());
            note_where_decoding_stopped();
            if (pattern_break) break;
        }
        result.complete = !cut_ && !given_up();
        // The size counts every byte consumed, including those of an entry interrupted by a cut.
        result.size = at_ - offset_;
        return result;
    }

private:
    // Once this many faults are found, reading stops, so one damaged stream adds a bounded number
    // of violations.
    bool given_up() const { return faults_ >= max_stream_violations; }

    void fault(uint32_t where, const std::string& what) {
        // Only faults count toward giving up; the cut and give-up notes are added without
        // counting.
        add(violations_, where, format_text("pattern %d row %d: %s", pattern_, row_, what.c_str()));
        ++faults_;
    }

    // The next byte of the stream, or none when the stream would pass the limit.
    bool next(uint8_t& b) {
        // Reaching the limit sticks: cut_ stays set, so every later read fails and ends the entry,
        // the row and the stream.
        if (at_ >= limit_) {
            cut_ = true;
            return false;
        }
        b = file_[at_++];
        return true;
    }

    // Reads the row's entries up to its end; true when one of them is a pattern break.
    bool read_row(QrnRow& row) {
        bool pattern_break = false;
        int last_channel = -1;
        while (!given_up()) {
            uint8_t b = 0;
            // A 0 byte ends the row.
            if (!next(b) || b == 0) break;
            QrnEntry e;
            if (!read_entry(b, last_channel, e)) break;
            if (e.has_effect && e.effect == effect_code::pattern_break) pattern_break = true;
            row.entries.push_back(e);
            // A row with an entry for the last channel has no 0 terminator. With 4 channels,
            // channel byte 0x23 (channel 3, instrument follows) closes the row after its fields.
            last_channel = e.channel;
            // An entry for the last channel ends its row.
            if (e.channel == channel_count_ - 1) break;
        }
        return pattern_break;
    }

    // The entry whose channel byte `b` was just read; false when the stream is cut inside it.
    bool read_entry(uint8_t b, int last_channel, QrnEntry& e) {
        // The position of the channel byte, which at_ has just passed.
        e.offset = at_ - 1;
        e.channel = b & entry_channel;
        check_channel_byte(b, e, last_channel);
        // Fields come in the fixed order instrument, volume, effect. The && chain stops at the
        // first field a cut interrupts, and the partial entry is then not pushed.
        return (!(b & entry_instrument) || read_instrument(e)) &&
               (!(b & entry_volume) || read_volume(e)) && (!(b & entry_effect) || read_effect(e));
    }

    void check_channel_byte(uint8_t b, const QrnEntry& e, int last_channel) {
        // These faults are recorded but the entry is still decoded, so the bytes after it are read
        // in step.
        if (e.channel >= channel_count_) {
            fault(e.offset, format_text("channel %d is not below the channel count %d", e.channel,
                                        channel_count_));
        }
        // Channels must strictly increase within a row; -1 lets channel 0 start one.
        if (int(e.channel) <= last_channel) {
            fault(e.offset, format_text("channel %d follows channel %d in the same row", e.channel,
                                        last_channel));
        }
        if ((b & (entry_instrument | entry_volume | entry_effect)) == 0) {
            fault(e.offset, "channel byte announces nothing");
        }
    }

    bool read_instrument(QrnEntry& e) {
        uint8_t i = 0;
        if (!next(i)) return false;
        e.has_instrument = true;
        // The low 7 bits hold the instrument and the high bit announces a note. For example, 0x81
        // is instrument 1 with a note byte next, and 0x80 is a note with no instrument.
        e.instrument = i & ~has_note;
        e.has_note = (i & has_note) != 0;
        if (e.has_note) {
            if (!next(e.note)) return false;
            // at_ - 1 is the position of the byte just read.
            if (e.note == 0) fault(at_ - 1, "note byte is 0");
        } else if (e.instrument == 0) {
            fault(at_ - 1, "instrument byte holds neither an instrument nor a note");
        }
        return true;
    }

    bool read_volume(QrnEntry& e) {
        if (!next(e.volume_byte)) return false;
        e.has_volume = true;
        const uint8_t v = e.volume_byte;
        // Kind none means the byte lies in neither range.
        if (volume_column(v).kind == VolumeKind::none) {
            fault(at_ - 1, format_text("volume byte %d is outside 1 to 65 and 129 to 193", v));
        }
        return true;
    }

    bool read_effect(QrnEntry& e) {
        uint8_t code = 0;
        if (!next(code)) return false;
        e.has_effect = true;
        // 0x8D decodes as effect 13, pattern break, with a parameter byte next; 0x0D is the same
        // effect with no parameter.
        e.effect = code & ~has_parameter;
        e.has_parameter = (code & has_parameter) != 0;
        if (e.effect > effect_code::highest) {
            fault(at_ - 1,
                  format_text("effect code %d is above %d", e.effect, effect_code::highest));
        }
        if (e.has_parameter) {
            if (!next(e.parameter)) return false;
            // A parameter byte present must be nonzero. An effect byte must carry a nonzero code
            // or a parameter, so a lone 0x00 is a fault.
            if (e.parameter == 0) fault(at_ - 1, "parameter byte is 0");
        } else if (e.effect == 0) {
            fault(at_ - 1, "effect byte holds neither an effect code nor a parameter");
        }
        return true;
    }

    // After a row: says where the stream was cut, or that decoding gave up on it.
    void note_where_decoding_stopped() {
        // Called after every row, but at most one note results, because decode stops as soon as
        // cut_ or the fault limit is set. The cut note names the file's end when the limit reached
        // the size of the span held, and otherwise the next section.
        if (cut_) {
            add(violations_, limit_,
                format_text("pattern %d: stream cut at %u in row %d, where %s", pattern_, limit_,
                            row_,
                            limit_ >= file_.size() ? "the file ends" : "the next section begins"));
        } else if (given_up()) {
            add(violations_, at_,
                format_text("pattern %d: decoding given up in row %d after %zu faults", pattern_,
                            row_, faults_));
        }
    }

    std::span<const uint8_t> file_;
    uint32_t offset_;
    uint32_t limit_;
    uint32_t at_;
    int channel_count_;
    int pattern_;
    std::vector<QrnViolation>& violations_;
    // Also the row number that faults name.
    int row_ = 0;
    // Counts only this stream's faults.
    size_t faults_ = 0;
    bool cut_ = false;
};

}  // namespace

QrnPattern decode_pattern_stream(std::span<const uint8_t> file, uint32_t offset, uint32_t limit,
                                 int channel_count, int pattern,
                                 std::vector<QrnViolation>& violations) {
    // One decoder per stream, so no position, row or fault count carries over between patterns.
    return StreamDecoder(file, offset, limit, channel_count, pattern, violations).decode();
}

namespace {

void finish(QrnModule& module) {
    // The sort is stable, so violations at the same offset keep the order in which they were
    // found.
    std::stable_sort(
        module.violations.begin(), module.violations.end(),
        [](const QrnViolation& a, const QrnViolation& b) { return a.offset < b.offset; });
    // The list is cut after sorting, so the lowest offsets remain, and one entry at the last kept
    // offset says how many were dropped. With N + 5 found, N are kept and "5 more violations are
    // not listed" is added.
    if (module.violations.size() > max_listed_violations) {
        size_t more = module.violations.size() - max_listed_violations;
        module.violations.resize(max_listed_violations);
        module.violations.push_back({module.violations.back().offset,
                                     format_text("%zu more violations are not listed", more)});
    }
}

}  // namespace

QrnModule read_quarnel(std::span<const uint8_t> file) {
    QrnModule module;
    // The whole file with no Source, so the reader copies the sample data.
    Reader(file, file.size(), nullptr, module).read();
    finish(module);
    return module;
}

QrnModule read_quarnel(Source& file) {
    // Every offset of the format is 24 bits wide and a stream holds at most 64 rows (a damaged
    // one a few faulty entries more), so nothing but sample data lies past this.
    constexpr int64_t longest_stream = 2 * grid_rows * (max_channels * max_entry_size + 1);
    // A negative size is clamped to 0.
    const int64_t size = std::max<int64_t>(file.size(), 0);
    // Every offset fits in 24 bits, so any stream begins below 1 << 24 and ends within
    // longest_stream after that. Only sample data can lie past this head.
    std::vector<uint8_t> head(size_t(std::min<int64_t>(size, (int64_t(1) << 24) + longest_stream)));
    file.read_at(0, head.data(), head.size());
    QrnModule module;
    // With the real size and the Source, the reader fetches bytes past the head one at a time and
    // keeps no sample data.
    Reader(head, uint64_t(size), &file, module).read();
    finish(module);
    return module;
}

}  // namespace s3m2qrn
