/*
 * Runs the qrninfo command: parses the arguments, reads the named file whole, then takes one of
 * two paths. Either the bytes go to analyze_losses and format_losses, or read_quarnel decodes them
 * into a QrnModule that format_summary, format_patterns and format_verdict only read from. The
 * exit code follows the same path: usage errors, then an unreadable file, then the report's
 * failure or the module's validity. All text is returned in a QrninfoRun rather than printed.
 */
#include "qrn/qrninfo.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "qrn/losses.h"
#include "song/io.h"
#include "song/printf_format.h"
#include "song/song.h"

namespace s3m2qrn {

namespace {

// Appended to every command-line error, and the opening of the --help output.
constexpr const char* usage_text =
    "usage: qrninfo [--patterns] FILE.qrn\n"
    "       qrninfo --losses [--maxinstr N] SONG.s3m\n"
    "       qrninfo --help | --version\n";

constexpr const char* help_text =
    "Shows and validates a Quarnel module, or lists what converting an S3M song loses.\n"
    "\n"
    "Options:\n"
    "  --patterns     also show every pattern, one row a line, channels side by side\n"
    "  --losses       read SONG.s3m as s3m2qrn does (nothing is written) and list what the\n"
    "                 conversion drops or changes, with a count and the first places of each\n"
    "  --maxinstr N   with --losses: the instrument limit of s3m2qrn's -maxinstr (1 to 128,\n"
    "                 default 48)\n"
    "  --help         show this help\n"
    "  --version      show the version\n"
    "\n"
    "Exit codes:\n"
    "  0  the module is valid; the losses report was made; --help; --version\n"
    "  1  the command line is wrong\n"
    "  2  the file cannot be read\n"
    "  3  the module is not valid: its violations are listed with their file offsets\n"
    "  4  --losses: s3m2qrn refuses the song (its message is shown)\n";

std::string format(const char* f, ...) S3M2QRN_PRINTF_FORMAT(1, 2);
std::string format(const char* f, ...) {
    va_list args;
    va_start(args, f);
    // The list is copied before the first pass because a va_list cannot be walked twice.
    va_list again;
    va_copy(again, args);
    // This first pass only measures the length of the result.
    int length = std::vsnprintf(nullptr, 0, f, args);
    va_end(args);
    // One extra byte leaves room for the terminator vsnprintf writes, and pop_back drops it. A
    // negative length from an encoding error leaves an empty string.
    std::string out(size_t(length > 0 ? length : 0) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), f, again);
    va_end(again);
    out.pop_back();
    return out;
}

// Raw text of a fixed-size field: up to its first 0 byte, other control bytes shown as '.'.
template <size_t N>
std::string field_text(const std::array<uint8_t, N>& field) {
    std::string out;
    for (uint8_t c : field) {
        // A 0 byte ends the text even when printable bytes follow it, so zero padding never shows.
        if (c == 0) break;
        out += c >= 32 && c < 127 ? char(c) : '.';
    }
    return out;
}

bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes) {
    std::unique_ptr<FileSource> source = FileSource::open(path);
    if (!source) return false;
    bytes.resize(size_t(source->size()));
    // The whole size must come back from one read; a shorter read counts as a failure.
    return source->read_at(0, bytes.data(), bytes.size()) == bytes.size();
}

std::string cell_text(const QrnEntry* e) {
    if (e == nullptr) return "... .. ... ....";
    std::string out = e->has_note ? note_name(e->note) : "...";
    out += e->has_instrument && e->instrument != 0 ? format(" %02d", e->instrument) : " ..";
    if (!e->has_volume) {
        out += " ...";
    } else if (e->volume_byte >= 1 && e->volume_byte <= 65) {
        out += format(" v%02d", e->volume_byte - 1);
    } else if (e->volume_byte >= 129 && e->volume_byte <= 193) {
        out += format(" p%02d", e->volume_byte - 129);
    } else {
        out += format(" ?%02X", e->volume_byte);
    }
    out += e->has_effect ? format(" %02X%02X", e->effect, e->parameter) : " ....";
    return out;
}

}  // namespace

std::string note_name(uint8_t note) {
    static const char* const names[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                          "F#", "G-", "G#", "A-", "A#", "B-"};
    // 254 is note off. The other values from 240 to 253 are shown with '~', and 255 falls through
    // to '?'.
    if (note == 254) return "^^^";
    if (note >= 240 && note < 255) return format("~%02X", note);
    if (note < 12 || note > 195) return format("?%02X", note);
    const int octave = (note - 12) / 12;
    return names[note % 12] + std::string(1, "0123456789ABCDEF"[octave]);
}

std::string format_summary(const QrnModule& m, const std::string& path) {
    std::string out = format("File: %s (%llu bytes)\n", path.c_str(),
                             static_cast<unsigned long long>(m.file_size));
    out += "Title: \"" + field_text(m.title) + "\"\n";
    out += format("Channels: %d, pans", m.channel_count);
    // Pans are printed raw, on the file's 0..128 scale, which the legend after them explains.
    for (uint8_t pan : m.pans) out += format(" %d", pan);
    out += " (0 left, 64 centre, 128 right)\n";
    out += format("Speed %d, tempo %d\n", m.initial_speed, m.initial_tempo);
    out += format("Orders (%zu):", m.orders.size());
    for (uint8_t order : m.orders) out += format(" %d", order);
    out += format("\nPatterns (%zu):\n", m.patterns.size());
    if (!m.patterns.empty()) out += "  pattern  offset  rows  bytes\n";
    for (size_t p = 0; p < m.patterns.size(); ++p) {
        const QrnPattern& pattern = m.patterns[p];
        // Patterns are numbered from 0, the way orders name them, while instruments below are
        // numbered from 1.
        out += format("  %7zu  %6u  %4zu  %5u\n", p, pattern.offset, pattern.rows.size(),
                      pattern.size);
    }
    out += format("Instruments (%zu):\n", m.instruments.size());
    out +=
        "    #  name                     length  loop start  loop length  volume  rate word  rate "
        "Hz\n";
    for (size_t i = 0; i < m.instruments.size(); ++i) {
        const QrnInstrument& ins = m.instruments[i];
        // The last column turns the stored rate word back into Hz, so the standard word 2048 shows
        // 8363.
        out += format("  %3zu  %-22s %7u  %10u  %11u  %6u  %9u  %7u\n", i + 1,
                      field_text(ins.name).c_str(), ins.length, ins.loop_start, ins.loop_length,
                      ins.volume, ins.rate_word, rate_of_word(ins.rate_word));
    }
    out += format("Sample data at %u\n", m.sample_data_offset);
    return out;
}

std::string format_patterns(const QrnModule& m) {
    std::string out;
    const int nch = m.channel_count;
    for (size_t p = 0; p < m.patterns.size(); ++p) {
        const QrnPattern& pattern = m.patterns[p];
        out += format("\nPattern %zu (offset %u, %zu rows, %u bytes)\nrow", p, pattern.offset,
                      pattern.rows.size(), pattern.size);
        // Each heading is 15 characters, as wide as a cell's text. The padding after the last
        // heading is trimmed so the line ends without blanks.
        for (int c = 0; c < nch; ++c) out += format(" | channel %-7d", c);
        while (out.back() == ' ') out.pop_back();
        out += "\n";
        for (size_t r = 0; r < pattern.rows.size(); ++r) {
            // Cells start as null, so a channel with no entry in the row prints dots. An entry
            // whose channel is at or above the count is left out of the grid, and a second entry
            // for the same channel replaces the first.
            std::vector<const QrnEntry*> cells(size_t(nch), nullptr);
            for (const QrnEntry& e : pattern.rows[r].entries) {
                if (e.channel < nch) cells[e.channel] = &e;
            }
            out += format(" %02zu", r);
            for (const QrnEntry* e : cells) out += " | " + cell_text(e);
            out += "\n";
        }
    }
    return out;
}

std::string format_verdict(const QrnModule& m) {
    if (m.valid()) return "valid\n";
    // "violation" takes an "s" for any count but 1.
    std::string out = format("not valid: %zu violation%s\n", m.violations.size(),
                             m.violations.size() == 1 ? "" : "s");
    for (const QrnViolation& v : m.violations) {
        out += format("  offset %llu: %s\n", static_cast<unsigned long long>(v.offset),
                      v.message.c_str());
    }
    return out;
}

QrninfoRun run_qrninfo(const std::vector<std::string>& args, const std::string& version) {
    QrninfoRun run;
    // Returns a copy of run carrying the message, the usage text and the usage exit code, so any
    // parse error can return at once.
    auto usage_error = [&](const std::string& what) {
        run.err = "qrninfo: " + what + "\n" + usage_text;
        run.exit_code = qrninfo_exit::usage;
        return run;
    };
    bool patterns = false, losses = false;
    int max_instruments = default_max_instruments;
    bool max_given = false;
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // --help and --version act as soon as they are met, so later arguments are ignored, but an
        // error in an earlier argument returns first.
        if (a == "--help") {
            run.out = std::string(usage_text) + "\n" + help_text;
            return run;
        }
        if (a == "--version") {
            run.out = "qrninfo " + version + "\n";
            return run;
        }
        if (a == "--patterns") {
            patterns = true;
        } else if (a == "--losses") {
            losses = true;
        } else if (a == "--maxinstr") {
            if (i + 1 >= args.size()) return usage_error("--maxinstr needs a number");
            const std::string& value = args[++i];
            size_t used = 0;
            int n = 0;
            try {
                // stoi throws when there are no digits or the value is out of range. The catch
                // turns both into used = 0, so the check below rejects them as it rejects trailing
                // text: "12x" stops with used 2 of 3.
                n = std::stoi(value, &used);
            } catch (...) {
                used = 0;
            }
            if (used != value.size() || n < 1 || n > instrument_slots) {
                return usage_error("--maxinstr takes a number from 1 to 128, not \"" + value +
                                   "\"");
            }
            max_instruments = n;
            max_given = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return usage_error("unknown option " + a);
        } else {
            files.push_back(a);
        }
    }
    // These checks run only after the whole line is read, so the order of the arguments does not
    // matter to them.
    if (files.size() != 1)
        return usage_error(files.empty() ? "no file given" : "more than one file given");
    if (losses && patterns) return usage_error("--patterns and --losses go separately");
    if (max_given && !losses) return usage_error("--maxinstr goes with --losses");

    const std::string& path = files[0];
    std::vector<uint8_t> bytes;
    if (!read_whole_file(path, bytes)) {
        run.err = "qrninfo: can't read \"" + path + "\"\n";
        run.exit_code = qrninfo_exit::unreadable;
        return run;
    }
    if (losses) {
        // With --losses the bytes are read as an S3M song, not as a module. A failure in the
        // report gives exit code 4.
        LossReport report = analyze_losses(bytes, max_instruments);
        run.out = format_losses(report, path);
        run.exit_code = report.failure == Failure::none ? qrninfo_exit::ok : qrninfo_exit::refused;
        return run;
    }
    // read_quarnel records damage as violations instead of failing, so the summary is printed even
    // for an invalid file. The exit code depends only on valid().
    QrnModule module = read_quarnel(bytes);
    run.out = format_summary(module, path);
    if (patterns) run.out += format_patterns(module) + "\n";
    run.out += format_verdict(module);
    run.exit_code = module.valid() ? qrninfo_exit::ok : qrninfo_exit::invalid;
    return run;
}

}  // namespace s3m2qrn
