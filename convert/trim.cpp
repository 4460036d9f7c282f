/*
 * Plans and carries out the trim. plan_trim keeps the patterns an order names, the instruments a
 * kept pattern's cells name, and each sample up to its loop's end. planned_size predicts the
 * result's size from a plan, and trim_module rebuilds the file from the same plan, copying the
 * pattern streams and rewriting only their instrument bytes. Both use sample_data_size's layout,
 * one gap byte between samples and none after the last with data, so their sizes agree.
 * write_trimmed_module writes the whole module into memory, then trims that copy.
 */
#include "convert/trim.h"

#include <algorithm>
#include <cstring>

#include "convert/writer.h"
#include "core/bytes.h"

namespace s3m2qrn {

using namespace qrn_layout;

TrimPlan keep_everything(const QrnModule& module) {
    TrimPlan plan;
    plan.keep_pattern.assign(module.patterns.size(), true);
    plan.keep_instrument.assign(module.instruments.size(), true);
    // Lengths are the module's full sample lengths, so applying no cuts to this plan changes
    // nothing.
    for (const QrnInstrument& ins : module.instruments) plan.length.push_back(ins.length);
    return plan;
}

// patterns needs one flag per module pattern. Instrument 0 means no instrument and is never
// marked.
std::vector<bool> instruments_named(const QrnModule& module, const std::vector<bool>& patterns) {
    std::vector<bool> named(module.instruments.size() + 1, false);
    for (size_t p = 0; p < module.patterns.size(); ++p) {
        if (!patterns[p]) continue;
        for (const QrnRow& row : module.patterns[p].rows) {
            for (const QrnEntry& e : row.entries) {
                if (e.has_instrument && e.instrument != 0 &&
                    e.instrument <= module.instruments.size()) {
                    named[e.instrument] = true;
                }
            }
        }
    }
    return named;
}

uint32_t sample_bytes_read(const QrnInstrument& instrument) {
    // For example, length 5000 with a loop at 1000 of 2000 bytes reads 3000. A loop ending past
    // the data is clamped to the length.
    if (instrument.loop_length == 0) return instrument.length;
    return std::min(instrument.length, instrument.loop_start + instrument.loop_length);
}

TrimPlan plan_trim(const QrnModule& module) {
    TrimPlan plan = keep_everything(module);
    // Cleared and then marked, so only patterns named by an order stay. Order entries naming a
    // missing pattern are skipped.
    std::fill(plan.keep_pattern.begin(), plan.keep_pattern.end(), false);
    for (uint8_t p : module.orders) {
        if (p < plan.keep_pattern.size()) plan.keep_pattern[p] = true;
    }
    const std::vector<bool> named = instruments_named(module, plan.keep_pattern);
    for (size_t i = 0; i < module.instruments.size(); ++i) {
        plan.keep_instrument[i] = named[i + 1];
        // The length is set even for dropped instruments; kept_lengths reads it only for kept
        // ones.
        plan.length[i] = sample_bytes_read(module.instruments[i]);
    }
    const bool any = std::find(plan.keep_instrument.begin(), plan.keep_instrument.end(), true) !=
                     plan.keep_instrument.end();
    // A module with no instruments keeps none.
    if (!any && !plan.keep_instrument.empty()) {
        plan.keep_instrument[0] = true;
        plan.length[0] = 0;
    }
    return plan;
}

namespace {

// The bytes of the sample data: each kept sample, one byte between samples, none after the
// last one that has data (the writer's layout).
uint64_t sample_data_size(const std::vector<uint32_t>& lengths) {
    // A zero-length sample still takes its gap byte but does not move the end. For example, [10,
    // 0, 5] ends at 17: 10, gap, nothing, gap, 5.
    uint64_t at = 0, end = 0;
    for (uint32_t length : lengths) {
        if (length > 0) end = at + length;
        at += uint64_t(length) + 1;
    }
    return end;
}

// The lengths of the kept instruments' samples, in their new order.
std::vector<uint32_t> kept_lengths(const TrimPlan& plan) {
    std::vector<uint32_t> lengths;
    for (size_t i = 0; i < plan.keep_instrument.size(); ++i) {
        if (plan.keep_instrument[i]) lengths.push_back(plan.length[i]);
    }
    return lengths;
}

// New numbers, from 1 for instruments and from 0 for patterns; 0 / -1 for what goes.
std::vector<int> renumbering(const std::vector<bool>& keep, int first) {
    // For example, keep {true, false, true} gives {1, 0, 2} from 1 and {0, -1, 1} from 0.
    std::vector<int> to(keep.size(), first - 1);
    int next = first;
    for (size_t k = 0; k < keep.size(); ++k) {
        if (keep[k]) to[k] = next++;
    }
    return to;
}

}  // namespace

uint64_t planned_size(const QrnModule& module, const TrimPlan& plan) {
    const std::vector<uint32_t> lengths = kept_lengths(plan);
    // Adds the same parts in the same order trim_module appends them: frame, kept headers, kept
    // streams, sample data.
    uint64_t size = uint64_t(frame_size) + uint64_t(instrument_header_size) * lengths.size();
    for (size_t p = 0; p < module.patterns.size(); ++p) {
        if (plan.keep_pattern[p]) size += module.patterns[p].size;
    }
    return size + sample_data_size(lengths);
}

std::vector<uint8_t> trim_module(std::span<const uint8_t> file, const QrnModule& module,
                                 const TrimPlan& plan) {
    const int nch = module.channel_count;
    const std::vector<int> instrument_to = renumbering(plan.keep_instrument, 1);
    const std::vector<int> pattern_to = renumbering(plan.keep_pattern, 0);
    const int nins = int(kept_lengths(plan).size());

    std::vector<uint8_t> out(frame_size, 0);
    // Title, counts, speed, tempo and pans as they were.
    std::copy_n(file.begin(), pans_at + nch, out.begin());
    out[instrument_count_at] = uint8_t(nins);
    for (size_t i = 0, k = 0; i < module.instruments.size(); ++i) {
        if (!plan.keep_instrument[i]) continue;
        put_le16(&out[size_t(pans_at + nch) + 2 * k++], module.instruments[i].rate_word);
    }
    put_le16(&out[order_count_at], uint32_t(module.orders.size()));
    for (size_t k = 0; k < module.orders.size(); ++k) {
        // Under plan_trim every order's pattern is kept, so each order gets its pattern's new
        // number.
        out[orders_at + k] = uint8_t(pattern_to[module.orders[k]]);
    }
    std::memcpy(&out[signature_at], signature, sizeof signature);

    for (size_t i = 0; i < module.instruments.size(); ++i) {
        if (!plan.keep_instrument[i]) continue;
        const QrnInstrument& ins = module.instruments[i];
        const size_t at = out.size();
        // Zero-filled, so a header whose sample keeps no data has loop fields of zero.
        out.resize(at + instrument_header_size, 0);
        std::copy(ins.name.begin(), ins.name.end(), out.begin() + long(at));
        put_be24(&out[at + instrument::length], plan.length[i]);
        out[at + instrument::volume] = ins.volume;
        // A sample that keeps no data keeps no loop either: an empty loop is no loop.
        if (plan.length[i] > 0) {
            put_be24(&out[at + instrument::loop_start], ins.loop_start);
            put_be24(&out[at + instrument::loop_length], ins.loop_length);
        }
    }

    // The pattern table's place depends on the channel count and the kept instrument count, so it
    // comes after nins is known. Each 3-byte slot, indexed by the new pattern number, holds that
    // stream's offset in the new file.
    const size_t table_at = size_t(pattern_table_at(nch, nins));
    for (size_t p = 0; p < module.patterns.size(); ++p) {
        if (!plan.keep_pattern[p]) continue;
        const QrnPattern& pattern = module.patterns[p];
        put_le24(&out[table_at + 3 * size_t(pattern_to[p])], uint32_t(out.size()));
        const size_t at = out.size();
        out.insert(out.end(), file.begin() + pattern.offset,
                   file.begin() + pattern.offset + pattern.size);
        // An instrument number sits in the byte after the channel byte; the note flag stays.
        for (const QrnRow& row : pattern.rows) {
            for (const QrnEntry& e : row.entries) {
                if (!e.has_instrument || e.instrument == 0 ||
                    e.instrument > module.instruments.size()) {
                    continue;
                }
                // The byte after the channel byte holds the has_note bit and the instrument
                // number. The note bit is kept and the number replaced by the instrument's new
                // one.
                uint8_t& b = out[at + (e.offset - pattern.offset) + 1];
                b = uint8_t((b & has_note) | instrument_to[e.instrument - 1]);
            }
        }
    }

    // The sample data starts right after the last kept pattern stream.
    put_le24(&out[sample_offset_at], uint32_t(out.size()));
    const size_t samples_at = out.size();
    // Each kept sample at the place the writer's layout gives it.
    uint64_t at = 0;
    // Zero-filled, so the gap bytes between samples are zero.
    out.resize(samples_at + size_t(sample_data_size(kept_lengths(plan))), 0);
    for (size_t i = 0; i < module.instruments.size(); ++i) {
        if (!plan.keep_instrument[i]) continue;
        const QrnInstrument& ins = module.instruments[i];
        const uint32_t length = plan.length[i];
        const uint8_t* from = file.data() + ins.data_offset;
        // Copies only the kept length from the original data offset; a cut loop tail is simply not
        // copied.
        std::copy(from, from + length, out.begin() + long(samples_at + at));
        at += uint64_t(length) + 1;
    }
    return out;
}

bool trim_module(std::span<const uint8_t> file, std::vector<uint8_t>& out) {
    const QrnModule module = read_quarnel(file);
    if (!module.valid()) return false;
    // Always uses plan_trim's plan; other plans need the three-argument form.
    out = trim_module(file, module, plan_trim(module));
    return true;
}

Failure write_trimmed_module(const Song& song, const std::string& path, Console& console,
                             std::vector<uint8_t>* into_memory) {
    console.print("Writting output file \"%s\":\n", path.c_str());
    // Limits are checked before any file is created, so a failure here leaves nothing on disk.
    Failure limits = check_output_limits(song);
    if (limits != Failure::none) return limits;

    std::unique_ptr<FileSink> sink;
    if (into_memory == nullptr) {
        OutputFile::Error error;
        // The file is created before the module is built, the same step at which the untrimmed
        // writer creates it.
        sink = FileSink::create(path, error);
        if (!sink) {
            console.hint("can't create %s: %s", error.subject.c_str(), std::strerror(error.code));
            return Failure::cant_create_output;
        }
    }
    // The whole module is made in memory (printing the writer's progress), then trimmed.
    std::vector<uint8_t> whole;
    MemorySink memory(whole);
    write_quarnel(song, memory, console);
    std::vector<uint8_t> trimmed;
    // If the written module does not read back as valid, the untrimmed bytes are written instead.
    if (!trim_module(whole, trimmed)) trimmed = whole;  // the writer's modules are all valid
    const size_t whole_size = whole.size(), trimmed_size = trimmed.size();
    if (into_memory != nullptr) {
        *into_memory = std::move(trimmed);
    } else if (!sink->write(trimmed.data(), trimmed.size()) || !sink->close()) {
        console.hint("can't write %s: %s", sink->error().subject.c_str(),
                     std::strerror(sink->error().code));
        return Failure::cant_write_output;  // the sink's destruction removes what it wrote
    }
    // The line is printed only when trimming saved bytes, and release_hints sends it out at once.
    if (trimmed_size < whole_size) {
        console.hint(
            "-trim left out %zu of the module's %zu bytes, which no player reads "
            "(qrninfo --sizes --losses lists them)",
            whole_size - trimmed_size, whole_size);
        console.release_hints();
    }
    return Failure::none;
}

}  // namespace s3m2qrn
