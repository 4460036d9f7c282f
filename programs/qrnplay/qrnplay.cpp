#include "programs/qrnplay/qrnplay.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/source.h"
#include "play/renderer.h"
#include "play/wav.h"
#include "play/wav_file.h"
#include "programs/qrnplay/compare_command.h"
#include "qrn/reader.h"

namespace s3m2qrn {

namespace {

constexpr const char* usage_text =
    "usage: qrnplay FILE.qrn [--start ORDER] [--loop] [--buffer MS] [--device NAME]\n"
    "       qrnplay --watch [-maxinstr N] SONG.s3m [-o DIR] [--start ORDER] [--loop] ...\n"
    "       qrnplay FILE.qrn --render | -o OUT.wav [--seconds N] [--rate HZ] [--mono]\n"
    "       qrnplay --help | --version\n";

constexpr const char* help_text =
    "Plays a Quarnel module through the sound device at 44100 Hz, the way the module's player\n"
    "plays it, showing the rows on a terminal (one line per order otherwise); or writes it\n"
    "into a 16-bit WAV file with -o or --render. The order list is played once; a song that\n"
    "loops ends where it would repeat a row.\n"
    "\n"
    "Options:\n"
    "  --start ORDER  start at this order (from 0)\n"
    "  --loop         play the order list again at its end\n"
    "  --buffer MS    the sound device's buffer, 5 to 2000 ms (default 100)\n"
    "  --device NAME  the sound device to play on (default: the system's default)\n"
    "  --watch        convert SONG.s3m as s3m2qrn does and play it; convert it again and play\n"
    "                 on from the same order and row whenever the file changes\n"
    "  -maxinstr N    --watch, --compare: the converter's largest instrument count, 1 to 128\n"
    "                 (default 48)\n"
    "  -o OUT.wav     write the WAV file OUT.wav instead of playing; with --watch, -o DIR\n"
    "                 writes each good conversion to DIR/NAME.qrn\n"
    "  --render       write FILE with .wav in place of .qrn instead of playing\n"
    "  --seconds N    stop after N seconds (a decimal number above 0)\n"
    "  --rate HZ      WAV file: frames per second, 8000 to 192000 (default 44100)\n"
    "  --mono         WAV file: one channel instead of two\n"
    "  --help         show this help\n"
    "  --version      show the version\n";

constexpr const char* keys_text =
    "Keys while playing on a terminal:\n"
    "  space          pause or resume\n"
    "  left, right    previous or next order\n"
    "  up, down       a row back or forward, while paused\n"
    "  1-9, 0         mute or unmute channel 1 to 10\n"
    "  tab, shift-tab move the channel cursor\n"
    "  m              mute or unmute the channel under the cursor\n"
    "  s              play the channel under the cursor alone, or all again\n"
    "  l              loop the current pattern, or stop looping it\n"
    "  q, Ctrl-C      quit\n"
    "\n";

constexpr const char* exit_codes_text =
    "Exit codes:\n"
    "  0  played, or the WAV file was written; --help; --version\n"
    "  1  the command line is wrong\n"
    "  2  the module cannot be read\n"
    "  3  the module is not valid: its violations are listed and nothing is played\n"
    "  4  the WAV file cannot be written\n"
    "  6  no sound device can be opened (-o OUT.wav writes a WAV file instead)\n";

constexpr double longest_seconds = 24.0 * 3600.0;

std::string default_output(const std::string& path) {
    std::filesystem::path p(path);
    std::string ext = p.extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".qrn") p.replace_extension();
    return p.string() + ".wav";
}

// A number from `low` to `high`, the whole of `text`.
std::optional<long> whole_number(const std::string& text, long low, long high) {
    size_t used = 0;
    long n = 0;
    try {
        n = std::stol(text, &used);
    } catch (...) {
        return std::nullopt;
    }
    if (used != text.size() || n < low || n > high) return std::nullopt;
    return n;
}

}  // namespace

bool read_module_file(const std::string& path, std::vector<uint8_t>& bytes) {
    std::unique_ptr<FileSource> source = FileSource::open(path);
    if (!source) return false;
    bytes.resize(size_t(source->size()));
    return source->read_at(0, bytes.data(), bytes.size()) == bytes.size();
}

// The reader's violations, one a line with its file offset.
std::string violation_list(const QrnModule& module) {
    const size_t n = module.violations.size();
    std::string out =
        "not valid: " + std::to_string(n) + (n == 1 ? " violation\n" : " violations\n");
    for (const QrnViolation& v : module.violations) {
        out += "  offset " + std::to_string(v.offset) + ": " + v.message + "\n";
    }
    return out;
}

QrnplayRun run_qrnplay(const std::vector<std::string>& args, const std::string& version,
                       std::FILE* progress) {
    if (std::find(args.begin(), args.end(), "--compare") != args.end() &&
        std::find(args.begin(), args.end(), "--help") == args.end() &&
        std::find(args.begin(), args.end(), "--version") == args.end()) {
        return run_compare_command(args);
    }
    QrnplayRun run;
    auto usage_error = [&](const std::string& what) {
        run.err = "qrnplay: " + what + "\n" + usage_text;
        run.exit_code = qrnplay_exit::usage;
        return run;
    };
    RenderSettings settings;
    double seconds = 0;
    std::string output;
    std::vector<std::string> files;
    LiveOptions live;
    bool render = false, rate_or_mono = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help") {
            run.out = std::string(usage_text) + compare_usage_text + "\n" + help_text +
                      compare_help_options + "\n" + keys_text + exit_codes_text +
                      compare_help_codes + "\n" + compare_help_text;
            return run;
        }
        if (a == "--version") {
            run.out = "qrnplay " + version + "\n";
            return run;
        }
        auto value = [&]() -> const std::string* {
            return i + 1 < args.size() ? &args[++i] : nullptr;
        };
        if (a == "--mono") {
            settings.mono = true;
            rate_or_mono = true;
        } else if (a == "--render") {
            render = true;
        } else if (a == "--watch") {
            live.watch = true;
        } else if (a == "--loop") {
            live.loop = true;
        } else if (a == "--start" || a == "--buffer" || a == "-maxinstr" || a == "-MAXINSTR") {
            const std::string* v = value();
            const bool start = a == "--start", buffer = a == "--buffer";
            const long low = start ? 0 : buffer ? long(lowest_buffer_ms) : 1;
            const long high = start ? 255 : buffer ? long(highest_buffer_ms) : 128;
            const std::optional<long> n = v ? whole_number(*v, low, high) : std::nullopt;
            if (!n) {
                return usage_error(a + " takes a number from " + std::to_string(low) + " to " +
                                   std::to_string(high) + (v ? ", not \"" + *v + "\"" : ""));
            }
            if (start) live.start_order = int(*n);
            if (buffer) live.buffer_ms = uint32_t(*n);
            if (!start && !buffer) live.max_instruments = int(*n);
        } else if (a == "--device") {
            const std::string* v = value();
            if (v == nullptr || v->empty()) return usage_error("--device needs a device name");
            live.device = *v;
        } else if (a == "-o") {
            const std::string* v = value();
            if (v == nullptr || v->empty()) return usage_error("-o needs a file name");
            output = *v;
        } else if (a == "--seconds") {
            const std::string* v = value();
            if (v == nullptr) return usage_error("--seconds needs a number");
            size_t used = 0;
            try {
                seconds = std::stod(*v, &used);
            } catch (...) {
                used = 0;
            }
            if (used == 0 || used != v->size() || !(seconds > 0) || seconds > longest_seconds) {
                return usage_error("--seconds takes a number above 0 and up to 86400, not \"" + *v +
                                   "\"");
            }
        } else if (a == "--rate") {
            const std::string* v = value();
            if (v == nullptr) return usage_error("--rate needs a number");
            size_t used = 0;
            long rate = 0;
            try {
                rate = std::stol(*v, &used);
            } catch (...) {
                used = 0;
            }
            if (used == 0 || used != v->size() || rate < long(lowest_render_rate) ||
                rate > long(highest_render_rate)) {
                return usage_error("--rate takes a number from 8000 to 192000, not \"" + *v + "\"");
            }
            settings.rate = uint32_t(rate);
            rate_or_mono = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return usage_error("unknown option " + a);
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 1)
        return usage_error(files.empty() ? "no file given" : "more than one file given");
    const std::string& path = files[0];
    if (live.watch || (output.empty() && !render)) {
        // Live playback, run by the caller (it takes the terminal and the sound device).
        if (render) return usage_error("--render writes a WAV file: it does not go with --watch");
        if (rate_or_mono) return usage_error("--rate and --mono are for WAV files (-o, --render)");
        live.path = path;
        live.output_dir = output;
        live.seconds = seconds;
        run.live = live;
        return run;
    }
    if (live.loop || live.start_order != 0 || live.buffer_ms != 0 || !live.device.empty() ||
        live.max_instruments != 48)
        return usage_error("--start, --loop, --buffer, --device and -maxinstr are for playing");
    if (output.empty()) output = default_output(path);
    std::error_code same_error;
    if (output == path || std::filesystem::equivalent(output, path, same_error)) {
        return usage_error("the WAV file would overwrite the module");
    }

    std::vector<uint8_t> bytes;
    if (!read_module_file(path, bytes)) {
        run.err = "qrnplay: can't read \"" + path + "\"\n";
        run.exit_code = qrnplay_exit::unreadable;
        return run;
    }
    const QrnModule module = read_quarnel(bytes);
    if (!module.valid()) {
        run.err = "qrnplay: \"" + path + "\" is " + violation_list(module);
        run.exit_code = qrnplay_exit::invalid;
        return run;
    }

    Renderer renderer(module, settings);
    // A song can play for hours; the file stops where a WAV file is full.
    const uint64_t frame_limit =
        std::min(seconds > 0 ? uint64_t(std::llround(seconds * settings.rate)) : UINT64_MAX,
                 wav_frame_limit(settings.mono ? 1 : 2));
    const WavFileWrite wav = write_wav_file(output, renderer, frame_limit, progress);
    if (!wav.written) {
        run.err = "qrnplay: " + wav.failure + "\n";
        run.exit_code = qrnplay_exit::unwritable;
        return run;
    }
    const uint64_t frames = wav.frames;
    char summary[96];
    std::snprintf(summary, sizeof summary, ": %.2f s, %u Hz, %s\n", double(frames) / settings.rate,
                  settings.rate, settings.mono ? "mono" : "stereo");
    run.err = "qrnplay: wrote \"" + output + "\"" + summary;
    return run;
}

}  // namespace s3m2qrn
