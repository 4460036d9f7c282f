// libFuzzer target over what reads a Quarnel module that comes from elsewhere: the reader,
// qrninfo's summary, pattern view, verdict and JSON, and the renderer. Seven control bytes
// come first, then the module's bytes:
//   byte 0  the render: bits 0-1 the rate (44100, 8000, 22050, 192000 Hz), bits 2-3 the size of
//           the pieces it is asked for (4096, 1000, 333 or 1 frames), bit 4 a mono render
//           beside the stereo one, bit 5 twice the frames
//   byte 1  the player's controls: bit 0 loop the pattern, bit 1 loop the song, bit 2 seek
//           first, bits 4-5 mute (1), solo (2) or mute and solo (3) one channel
//   byte 2  that channel (b & 31)
//   byte 3  the order to seek to, modulo the order count + 1 (one past the list ends the song)
//   byte 4  the row to seek to (b & 63)
//   byte 5  the pattern view: 0 every pattern, n pattern (n - 1) modulo the pattern count
//   byte 6  the view's channels: 0 all of them, else first (b & 31) modulo the channel count,
//           last first + 5 x (b >> 5)
//
// Besides the sanitizers' checks it stops on any broken invariant:
// - the summary lists the patterns and instruments the module has, the verdict its violations;
// - the pattern view shows each pattern with the rows the module holds, one column a channel
//   of the view, and for a valid module each cell as its entry: a valid pattern has 64 rows or
//   ends with a pattern break;
// - the JSON parses back and holds the module's counts;
// - a valid module renders the frames asked for until the song ends, and nothing after; a song
//   looped by the listener never ends; no value of the mix is infinite or not a number (no
//   floating-point exception is raised); a module without sample data is silent, and so is
//   a song whose only soloed channel is muted; the mono render is the average of the stereo
//   one; the position is a row of the order list; a seek goes to the row asked for; a channel
//   muted or not soloed has level 0, every level lies in 0 to 1;
// - qrnplay refuses a module the reader calls invalid and writes no WAV file.
#include <algorithm>
#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "play/renderer.h"
#include "programs/qrninfo/json.h"
#include "programs/qrninfo/qrninfo.h"
#include "programs/qrnplay/qrnplay.h"
#include "qrn/effects.h"
#include "qrn/reader.h"

#include "fuzz/check.h"

namespace {

using namespace s3m2qrn;

constexpr size_t control_bytes = 7;
constexpr size_t render_frames = 4096;

std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + separator.size();
    }
}

std::string line_after(const std::string& text, const std::string& prefix, size_t& at) {
    at = text.find(prefix, at);
    CHECK(at != std::string::npos, "a line is missing", prefix + "\n" + text);
    const size_t end = text.find('\n', at + prefix.size());
    std::string line = text.substr(at + prefix.size(), end - at - prefix.size());
    at = end == std::string::npos ? text.size() : end + 1;
    return line;
}

size_t lines_from(const std::string& text, size_t at, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        at = text.find('\n', at);
        CHECK(at != std::string::npos, "a listing is cut short", text);
        ++at;
    }
    return at;
}

void check_summary(const QrnModule& m) {
    const std::string text = format_summary(m, "module.qrn");
    size_t at = 0;
    line_after(text, "Channels: " + std::to_string(m.channel_count) + ",", at);
    line_after(text, "Patterns (" + std::to_string(m.patterns.size()) + "):", at);
    at = lines_from(text, at, m.patterns.size() + (m.patterns.empty() ? 0 : 1));
    CHECK(text.compare(at, 13, "Instruments (") == 0, "patterns listed otherwise than held", text);
    line_after(text, "Instruments (" + std::to_string(m.instruments.size()) + "):", at);
    at = lines_from(text, at, m.instruments.size() + 1);
    CHECK(text.compare(at, 15, "Sample data at ") == 0, "instruments listed otherwise than held",
          text);

    const std::string verdict = format_verdict(m);
    if (m.valid()) {
        CHECK(verdict == "valid\n", "a valid module's verdict", verdict);
    } else {
        const size_t n = m.violations.size();
        CHECK(verdict.rfind("not valid: " + std::to_string(n) + " violation", 0) == 0 &&
                  split(verdict, "\n").size() == n + 2,
              "the verdict does not list the violations", verdict);
    }
}

// A valid pattern ends after 64 rows, or after the first row with a pattern break.
void check_declared_rows(const QrnModule& m) {
    for (size_t p = 0; p < m.patterns.size(); ++p) {
        const std::vector<QrnRow>& rows = m.patterns[p].rows;
        CHECK(!rows.empty() && rows.size() <= 64, "a valid pattern's row count", std::to_string(p));
        for (size_t r = 0; r < rows.size(); ++r) {
            bool has_break = false;
            int last_channel = -1;
            for (const QrnEntry& e : rows[r].entries) {
                CHECK(e.channel<m.channel_count&& int(e.channel)> last_channel,
                      "a valid row's channels", std::to_string(p) + " " + std::to_string(r));
                last_channel = e.channel;
                has_break |= e.has_effect && e.effect == effect_code::pattern_break;
            }
            const bool last_row = r + 1 == rows.size();
            CHECK(has_break ? last_row : !(last_row && rows.size() < 64),
                  "a valid pattern's rows and its pattern break",
                  std::to_string(p) + " " + std::to_string(r));
        }
    }
}

// One cell of the view against its entry: "C-4 01 v64 0A0F", dots for what is not there.
void check_cell(const std::string& cell, const QrnEntry* e, const std::string& where) {
    const std::vector<std::string> f = split(cell, " ");
    CHECK(f.size() == 4, "a cell is not note, instrument, volume and effect", where + cell);
    if (e == nullptr) {
        CHECK(cell == "... .. ... ....", "a cell without an entry is not empty", where + cell);
        return;
    }
    CHECK((f[0] == "...") == !e->has_note, "the note of a cell", where + cell);
    const bool instrument = e->has_instrument && e->instrument != 0;
    CHECK(instrument ? std::atoi(f[1].c_str()) == e->instrument : f[1] == "..",
          "the instrument of a cell", where + cell);
    CHECK((f[2] == "...") == !e->has_volume, "the volume of a cell", where + cell);
    CHECK(e->has_effect ? std::strtol(f[3].c_str(), nullptr, 16) == (e->effect << 8 | e->parameter)
                        : f[3] == "....",
          "the effect of a cell", where + cell);
}

void check_pattern_view(const QrnModule& m, const PatternView& view) {
    const std::string text = format_patterns(m, view);
    const int last = std::min(view.last_channel, int(m.channel_count) - 1);
    const size_t columns = size_t(std::max(last - view.first_channel + 1, 0));
    size_t at = 0;
    for (size_t p = 0; p < m.patterns.size(); ++p) {
        if (view.pattern >= 0 && size_t(view.pattern) != p) continue;
        const QrnPattern& pattern = m.patterns[p];
        const std::string title = line_after(text, "\nPattern " + std::to_string(p) + " (", at);
        CHECK(
            title.find(", " + std::to_string(pattern.rows.size()) + " rows,") != std::string::npos,
            "the view's row count", title);
        const std::string head = line_after(text, "row", at);
        CHECK(split(head, " | channel ").size() == columns + 1, "the view's channel columns", head);
        for (size_t r = 0; r < pattern.rows.size(); ++r) {
            const size_t end = text.find('\n', at);
            CHECK(end != std::string::npos, "the view ends inside a pattern", text);
            const std::vector<std::string> cells = split(text.substr(at, end - at), " | ");
            at = end + 1;
            const std::string where =
                "pattern " + std::to_string(p) + " row " + std::to_string(r) + ": ";
            CHECK(cells.size() == columns + 1 && std::atoi(cells[0].c_str()) == int(r),
                  "a row of the view", where + cells[0]);
            if (!m.valid()) continue;
            std::vector<const QrnEntry*> entries(columns, nullptr);
            for (const QrnEntry& e : pattern.rows[r].entries) {
                if (e.channel >= view.first_channel && e.channel <= last) {
                    entries[size_t(e.channel - view.first_channel)] = &e;
                }
            }
            for (size_t c = 0; c < columns; ++c) check_cell(cells[c + 1], entries[c], where);
        }
    }
    CHECK(text.find("\nPattern ", at) == std::string::npos, "the view shows other patterns", text);
}

void check_json(const QrnModule& m) {
    using json = nlohmann::ordered_json;
    const std::string text = module_json(m).dump(2, ' ', false, json::error_handler_t::replace);
    const json doc = json::parse(text, nullptr, false);
    CHECK(!doc.is_discarded(), "the JSON does not parse", text);
    CHECK(doc["channels"] == m.channel_count && doc["pans"].size() == m.pans.size() &&
              doc["orders"] == m.orders && doc["valid"] == m.valid() &&
              doc["violations"].size() == m.violations.size() &&
              doc["instruments"].size() == m.instruments.size() &&
              doc["patterns"].size() == m.patterns.size(),
          "the JSON's counts", text);
    for (size_t p = 0; p < m.patterns.size(); ++p) {
        CHECK(doc["patterns"][p]["rows"] == m.patterns[p].rows.size(), "the JSON's rows", text);
    }
}

// The listener's controls of byte 1 to 4, as the renderer gets them before it plays.
struct Controls {
    uint8_t switches = 0, channel = 0, seek_order = 0, seek_row = 0;
    bool seek() const { return switches & 4; }
    int mode() const { return (switches >> 4) & 3; }
};

void apply(Renderer& renderer, const QrnModule& m, const Controls& c) {
    renderer.controls().loop_pattern = c.switches & 1;
    renderer.controls().loop_song = c.switches & 2;
    const int channel = c.channel & 31;
    if (c.mode() & 1) renderer.controls().channels.set_muted(channel, true);
    if (c.mode() & 2) renderer.controls().channels.toggle_solo(channel);
    if (!c.seek()) return;
    const size_t order = c.seek_order % (m.orders.size() + 1);
    const int row = c.seek_row & 63;
    renderer.seek(order, row);
    CHECK(renderer.finished() == (order == m.orders.size()), "a seek ends the song or not");
    if (!renderer.finished()) {
        const PlayPosition at = renderer.position();
        CHECK(at.order == order && at.row == row && at.tick == 0 && at.pattern == m.orders[order],
              "a seek goes elsewhere", std::to_string(at.order) + " " + std::to_string(at.row));
    }
}

// Where the renderer is and how loud its channels are, between two pieces.
void check_state(const Renderer& renderer, const QrnModule& m) {
    if (!renderer.finished()) {
        const PlayPosition at = renderer.position();
        CHECK(at.order < m.orders.size() && at.pattern == m.orders[at.order] && at.row >= 0 &&
                  at.row < 64 && at.tick >= 0 && at.tick < 256,
              "the position is no row of the order list",
              std::to_string(at.order) + " " + std::to_string(at.row));
    }
    for (int c = 0; c < 32; ++c) {
        const float level = renderer.level(c);
        CHECK(level >= 0.0f && level <= 1.0f, "a level outside 0 to 1", std::to_string(level));
        CHECK(level == 0.0f || renderer.controls().channels.audible(c),
              "a muted or unsoloed channel has a level", std::to_string(c));
    }
}

// Frames in pieces of `piece` until `frames` are asked for or the song ends.
std::vector<int16_t> render(Renderer& renderer, const QrnModule& m, size_t frames, size_t piece) {
    std::vector<int16_t> out(frames * size_t(renderer.output_channels()));
    size_t done = 0;
    while (done < frames) {
        const size_t want = std::min(piece, frames - done);
        std::feclearexcept(FE_ALL_EXCEPT);
        const size_t got =
            renderer.render(out.data() + done * size_t(renderer.output_channels()), want);
        CHECK(!std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW),
              "the mix computed a value that is infinite or not a number");
        CHECK(got <= want, "the renderer wrote more frames than asked");
        check_state(renderer, m);
        done += got;
        if (got < want) {
            CHECK(renderer.finished(), "the renderer stopped short of a song that goes on");
            break;
        }
    }
    if (renderer.finished()) {
        int16_t spare[2];
        CHECK(renderer.render(spare, 1) == 0, "the renderer played on after the song's end");
    }
    out.resize(done * size_t(renderer.output_channels()));
    return out;
}

void check_render(const QrnModule& m, uint8_t control, const Controls& controls) {
    constexpr uint32_t rates[] = {44100, 8000, 22050, 192000};
    constexpr size_t pieces[] = {4096, 1000, 333, 1};
    RenderSettings settings;
    settings.rate = rates[control & 3];
    const size_t piece = pieces[(control >> 2) & 3];
    const size_t frames = render_frames << ((control >> 5) & 1);

    Renderer stereo(m, settings);
    apply(stereo, m, controls);
    const bool ended_by_seek = stereo.finished();
    const std::vector<int16_t> both = render(stereo, m, frames, piece);
    if ((controls.switches & 2) && !ended_by_seek) {
        CHECK(!stereo.finished(), "a song looped by the listener ended");
    }
    bool silent_module = true;
    for (const QrnInstrument& ins : m.instruments) silent_module &= ins.length == 0;
    if (controls.mode() == 3 || silent_module) {
        for (int16_t v : both) CHECK(v == 0, "a module that should be silent is heard");
    }
    if (!(control & 0x10)) return;

    settings.mono = true;
    Renderer mono(m, settings);
    apply(mono, m, controls);
    const std::vector<int16_t> one = render(mono, m, frames, piece);
    CHECK(one.size() * 2 == both.size(), "the mono render is not as long as the stereo one");
    for (size_t f = 0; f < one.size(); ++f) {
        const int left = both[2 * f], right = both[2 * f + 1];
        // A value at the limit is clipped: the average of the unclipped values is not known.
        if (std::abs(left) >= 32767 || std::abs(right) >= 32767 || std::abs(one[f]) >= 32767)
            continue;
        CHECK(std::abs(2 * one[f] - (left + right)) <= 2, "the mono render is not the average",
              std::to_string(f) + ": " + std::to_string(one[f]) + " from " + std::to_string(left) +
                  " " + std::to_string(right));
    }
}

// qrnplay on a file of the module: an invalid one is refused and no WAV file is written.
void check_refused(std::span<const uint8_t> bytes) {
    static const std::filesystem::path folder = [] {
        char name[] = "/tmp/fuzz_module.XXXXXX";
        CHECK(mkdtemp(name) != nullptr, "no temporary folder");
        return std::filesystem::path(name);
    }();
    const std::filesystem::path module = folder / "module.qrn", wav = folder / "module.wav";
    {
        std::ofstream out(module, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        CHECK(out.good(), "the module could not be written");
    }
    const QrnplayRun run =
        run_qrnplay({module.string(), "-o", wav.string(), "--seconds", "0.01"}, "fuzz");
    CHECK(run.exit_code == qrnplay_exit::invalid, "qrnplay played an invalid module", run.err);
    CHECK(!std::filesystem::exists(wav), "qrnplay wrote a WAV file of an invalid module");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < control_bytes) return 0;
    const std::span<const uint8_t> bytes(data + control_bytes, size - control_bytes);
    const QrnModule m = read_quarnel(bytes);

    check_summary(m);
    check_json(m);
    PatternView view;
    if (data[5] != 0 && !m.patterns.empty()) view.pattern = int((data[5] - 1) % m.patterns.size());
    if (data[6] != 0 && m.channel_count != 0) {
        view.first_channel = (data[6] & 31) % m.channel_count;
        view.last_channel = std::min(view.first_channel + 5 * (data[6] >> 5), 31);
    }
    check_pattern_view(m, view);

    if (!m.valid()) {
        check_refused(bytes);
        return 0;
    }
    check_declared_rows(m);
    check_render(m, data[0], Controls{data[1], data[2], data[3], data[4]});
    return 0;
}
