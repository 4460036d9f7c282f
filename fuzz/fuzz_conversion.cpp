// libFuzzer target over a whole conversion: source bytes in; console text, exit code and output
// bytes out. The first input byte picks the -maxinstr value (1 to 128), the rest is the S3M file.
//
// Besides the sanitizers' checks it stops on any broken invariant:
// - a failed run printed exactly one error line, the last thing printed, whose exit code is the
//   run's, and produced no output;
// - a successful run printed the progress lines in their order and "All successfully done!",
//   and produced a file that the Quarnel reader accepts without a violation, whose fields and
//   pattern streams are what the reading steps made of the source: notes, instruments (128 to
//   255 written as none), volumes, effects translated with an EffectMemory of its own, rows up
//   to the pattern break and channels below nch only.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "convert/effects.h"
#include "convert/run.h"
#include "convert/writer.h"
#include "core/console.h"
#include "core/failure.h"
#include "core/song.h"
#include "core/source.h"
#include "qrn/reader.h"

#include "fuzz/check.h"

namespace {

using namespace s3m2qrn;

// Outputs above this size (samples that the source mostly does not hold, written as silence)
// are read but not converted here: the tests on hostile headers cover them.
constexpr uint64_t max_checked_output = 2u << 20;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool starts_with(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The lines of a run in their order; a failed run stops somewhere along them.
constexpr const char* run_lines[] = {
    "Processing file \"song.s3m\":",
    "  - title: ",
    "  - orders: ",
    "  - patterns: ",
    "  - instruments: ",
    "  - instruments loaded",
    "  - patterns loaded",
    "Writting output file \"song.qrn\":",
    "  - header written",
    "  - instrument headers written",
    "  - patterns written",
    "  - instruments data written",
    "All successfully done!",
};
constexpr size_t line_count = sizeof run_lines / sizeof run_lines[0];

// The failures a run from memory can end in.
constexpr Failure run_failures[] = {
    Failure::not_scream_tracker,   Failure::channel_count,   Failure::too_many_orders,
    Failure::too_many_instruments, Failure::memory,          Failure::invalid_pattern_data,
    Failure::too_many_patterns,    Failure::sample_too_long,
};

constexpr const char* processing_line = "Processing file \"song.s3m\":\n";

// `title` is what the title line prints; it may hold line feeds and is left out of the lines.
void check_console(const RunResult& run, const uint8_t* title) {
    std::string console = run.console;
    size_t title_at = std::strlen(processing_line) + std::strlen(run_lines[1]);
    if (console.compare(std::strlen(processing_line), std::strlen(run_lines[1]), run_lines[1]) ==
        0) {
        console.erase(title_at, strnlen(reinterpret_cast<const char*>(title), 32));
    }
    std::vector<std::string> lines = lines_of(console);
    // Blank lines stand only after "patterns loaded", "instruments data written", the last line
    // and the error line; the rest must follow the order of a run.
    size_t next = 0, errors = 0;
    std::string error_line;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty()) continue;
        if (starts_with(line, "Error - ")) {
            ++errors;
            error_line = line;
            CHECK(i + 2 == lines.size() && lines[i + 1].empty(),
                  "the error line is not the last line, followed by a blank line", run.console);
            continue;
        }
        CHECK(next < line_count && starts_with(line, run_lines[next]), "line out of order",
              line + "\n" + run.console);
        ++next;
    }
    if (run.exit_code == 0) {
        CHECK(errors == 0, "a successful run printed an error", run.console);
        CHECK(next == line_count, "a successful run did not print every line", run.console);
        CHECK(
            run.console.size() >= 2 && run.console.compare(run.console.size() - 2, 2, "\n\n") == 0,
            "a successful run does not end with a blank line", run.console);
        return;
    }
    CHECK(errors == 1, "a failed run printed other than one error line", run.console);
    CHECK(next < line_count, "a failed run printed the success line", run.console);
    bool known = false;
    for (Failure failure : run_failures) {
        FailureText text = failure_text(failure);
        if (error_line + "\n\n" == text.message) {
            known = true;
            CHECK(run.exit_code == text.exit_code, "exit code does not match the message",
                  run.console + "exit code " + std::to_string(run.exit_code));
        }
    }
    CHECK(known, "unknown error line", error_line);
}

void check_instruments(const Song& song, const QrnModule& module) {
    CHECK(module.instruments.size() == size_t(song.instrument_count), "instrument count");
    for (int i = 0; i < song.instrument_count; ++i) {
        const InstrumentSlot& slot = song.instruments[i];
        const QrnInstrument& ins = module.instruments[size_t(i)];
        CHECK(std::memcmp(ins.name.data(), slot.name, sizeof slot.name) == 0, "instrument name");
        CHECK(ins.length == uint32_t(slot.length), "sample length");
        CHECK(ins.volume == slot.volume, "instrument volume");
        CHECK(ins.rate_word == qrn_layout::rate_word(slot.c2spd), "rate word");
        uint32_t loop_start = slot.loop_on == 1 ? uint32_t(slot.loop_begin) : 0;
        uint32_t loop_length = slot.loop_on == 1 ? uint32_t(slot.loop_end - slot.loop_begin) : 0;
        CHECK(ins.loop_start == loop_start && ins.loop_length == loop_length, "loop fields");
        CHECK(ins.data.size() == ins.length, "sample data size");
        for (int32_t k = 0; k < slot.length; ++k) {
            if (ins.data[size_t(k)] != sample_byte(song, slot, k)) {
                broken("sample data",
                       "instrument " + std::to_string(i) + " byte " + std::to_string(k));
            }
        }
    }
}

std::string where(int pattern, int row, int channel) {
    return "pattern " + std::to_string(pattern) + " row " + std::to_string(row) + " channel " +
           std::to_string(channel);
}

// Each decoded entry against the cell it came from, the effects translated afresh.
void check_patterns(const Song& song, const QrnModule& module) {
    const int nch = song.channel_count;
    CHECK(module.patterns.size() == size_t(song.pattern_count), "pattern count");
    EffectMemory memory = effect_memory_for(song);
    for (int p = 0; p < song.pattern_count; ++p) {
        const QrnPattern& pattern = module.patterns[size_t(p)];
        PatternGrid grid = song_grid(song, p);
        bool end_pattern = false;
        size_t rows = 0;
        for (int r = 0; r < grid_rows && !end_pattern; ++r, ++rows) {
            CHECK(size_t(r) < pattern.rows.size(), "stream ends early", where(p, r, 0));
            const std::vector<QrnEntry>& entries = pattern.rows[size_t(r)].entries;
            size_t e = 0;
            for (int c = 0; c < nch; ++c) {
                PatternCell cell = grid.cell(r, c);
                Effect effect = translate_effect(memory, c, cell.command, cell.info, end_pattern);
                uint8_t instrument = cell.instrument < 128 ? cell.instrument : 0;
                bool has_instrument = cell.note != 0 || instrument != 0;
                bool has_volume =
                    cell.volume_kind == VolumeKind::volume || cell.volume_kind == VolumeKind::pan;
                bool has_effect = effect.code != 0 || effect.parameter != 0;
                if (!has_instrument && !has_volume && !has_effect) continue;

                CHECK(e < entries.size() && entries[e].channel == c, "entry missing",
                      where(p, r, c));
                const QrnEntry& entry = entries[e++];
                CHECK(entry.has_instrument == has_instrument && entry.instrument == instrument,
                      "instrument", where(p, r, c));
                CHECK(entry.has_note == (cell.note != 0) && entry.note == cell.note, "note",
                      where(p, r, c));
                uint8_t volume_byte =
                    cell.volume_kind == VolumeKind::volume ? uint8_t(cell.volume + 1)
                    : cell.volume_kind == VolumeKind::pan  ? uint8_t(cell.volume + 129)
                                                           : 0;
                CHECK(entry.has_volume == has_volume && entry.volume_byte == volume_byte, "volume",
                      where(p, r, c));
                CHECK(entry.has_effect == has_effect && entry.effect == effect.code &&
                          entry.has_parameter == (effect.parameter != 0) &&
                          entry.parameter == effect.parameter,
                      "effect", where(p, r, c));
            }
            CHECK(e == entries.size(), "entries the source does not have", where(p, r, int(e)));
        }
        CHECK(pattern.rows.size() == rows, "rows after the pattern break or the 64th row",
              "pattern " + std::to_string(p));
    }
}

void check_output(const Song& song, const std::vector<uint8_t>& output) {
    QrnModule module = read_quarnel(output);
    if (!module.valid()) {
        const QrnViolation& v = module.violations.front();
        broken("the Quarnel reader found a violation", std::to_string(v.offset) + ": " + v.message);
    }
    CHECK(module.channel_count == song.channel_count, "channel count");
    CHECK(std::memcmp(module.title.data(), song.title, module.title.size()) == 0, "title");
    CHECK(module.initial_speed == uint8_t(song.initial_speed) &&
              module.initial_tempo == uint8_t(song.initial_tempo),
          "speed or tempo");
    for (int k = 0; k < song.channel_count; ++k) {
        CHECK(module.pans[size_t(k)] == qrn_layout::pan_byte(song.channel_pan[k]), "pan byte");
    }
    CHECK(module.orders == std::vector<uint8_t>(song.orders, song.orders + song.order_count),
          "order list");
    check_instruments(song, module);
    check_patterns(song, module);
}

uint64_t output_size_bound(const Song& song) {
    uint64_t bytes = uint64_t(qrn_layout::frame_size) + 33u * uint64_t(song.instrument_count) +
                     uint64_t(song.pattern_count) * grid_rows * (6u * max_channels + 1);
    for (int i = 0; i < song.instrument_count; ++i) {
        bytes += uint64_t(song.instruments[i].length > 0 ? song.instruments[i].length : 0) + 1;
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int max_instruments = 1 + data[0] % instrument_slots;
    std::span<const uint8_t> source(data + 1, size - 1);

    // The source as the reading steps see it, to compare the output with.
    auto song = std::make_unique<Song>();
    Console reading;
    MemorySource memory(source);
    Failure read = read_song(memory, *song, max_instruments, reading).failure;
    if (read == Failure::none && output_size_bound(*song) > max_checked_output) return 0;

    std::vector<uint8_t> output;
    RunResult run = convert_bytes(source, output, max_instruments);
    check_console(run, song->title);
    CHECK(run.console.compare(std::strlen(processing_line), reading.text.size(), reading.text) == 0,
          "the run read the source otherwise than the reading steps", run.console);
    if (run.exit_code != 0) {
        CHECK(output.empty(), "a failed run produced output");
        return 0;
    }
    CHECK(read == Failure::none, "a run converted what the reading steps refuse");
    check_output(*song, output);

    // The same run with -trim: the same console text, a valid module, never a larger one.
    std::vector<uint8_t> trimmed;
    RunResult trimmed_run =
        convert_bytes(source, trimmed, max_instruments, "song.s3m", "song.qrn", true);
    CHECK(trimmed_run.exit_code == 0 && trimmed_run.console == run.console, "-trim changed the run",
          trimmed_run.console);
    CHECK(trimmed.size() <= output.size(), "-trim made the module larger");
    const QrnModule small = read_quarnel(trimmed);
    CHECK(small.valid(), "-trim wrote a module with violations",
          small.violations.empty() ? "" : small.violations.front().message);
    CHECK(small.orders.size() == read_quarnel(output).orders.size(), "-trim dropped order entries");
    return 0;
}
