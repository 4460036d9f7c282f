/*
 * Turns qrnplay's command line into one request and carries out a WAV render. parse_qrnplay passes
 * any line with --compare to the comparison's parser, answers --help and --version on the spot,
 * and otherwise feeds each option through take_option into a PlayLine, collecting the other
 * arguments as files. request_of then chooses live playback or a render and refuses options that
 * belong to the other. run_render reads and checks the module, renders it into the WAV file up to
 * a frame limit, and reports what it wrote on standard error.
 */
#include "programs/qrnplay/qrnplay.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "play/wav.h"
#include "play/wav_file.h"
#include "programs/common/arguments.h"
#include "programs/qrnplay/compare_command.h"

namespace s3m2qrn {

namespace {

// Shown by --help and also appended to every usage error, so a wrong command line always ends with
// these lines.
constexpr const char* usage_text =
    "usage: qrnplay FILE.qrn [--start ORDER] [--loop] [--buffer MS] [--device NAME]\n"
    "       qrnplay [-maxinstr N] [--as st3] SONG.s3m [--start ORDER] [--loop] ...\n"
    "       qrnplay --watch [-maxinstr N] [--as st3] SONG.s3m [-o DIR] [--start ORDER] ...\n"
    "       qrnplay FILE.qrn --render | -o OUT.wav [--seconds N] [--rate HZ] [--mono]\n"
    "       qrnplay --help | --version\n";

constexpr const char* help_text =
    "Plays a Quarnel module through the sound device at 44100 Hz, the way the module's player\n"
    "plays it, showing the pattern around the playing row on a terminal, as many rows and\n"
    "channels as the window holds (one line per order otherwise); or writes it into a 16-bit\n"
    "WAV file with -o or --render. Given an S3M song, it converts it in memory as s3m2qrn\n"
    "does and plays that; b then switches to the tracker's playback of the song (libopenmpt,\n"
    "by the rules of the tracker that saved it, as loud as the module) and back, at the same\n"
    "row, and a line at the bottom counts the places where the conversion changes the sound\n"
    "(qrninfo --losses), n and N going to each. The order list is played once; a song that\n"
    "loops ends where it would repeat a row.\n"
    "\n"
    "Options:\n"
    "  --start ORDER  start at this order (from 0); of an S3M song, as the tracker numbers its\n"
    "                 order list, +++ markers counted\n"
    "  --loop         play the order list again at its end\n"
    "  --buffer MS    the sound device's buffer, 5 to 2000 ms (default 100)\n"
    "  --device NAME  the sound device to play on (default: the system's default)\n"
    "  --watch        convert SONG.s3m as s3m2qrn does and play it; convert it again and play\n"
    "                 on from the same order and row whenever the file changes\n"
    "  -maxinstr N    SONG.s3m, --watch, --compare: the converter's largest instrument count,\n"
    "                 1 to 128 (default 48)\n"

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
    "  tab, shift-tab move the channel cursor; the view follows it sideways\n"
    "  m              mute or unmute the channel under the cursor\n"
    "  s              play the channel under the cursor alone, or all again\n"
    "  l              loop the current pattern, or stop looping it (or the place's rows)\n"
    "  b              SONG.s3m: hear the tracker's playback of the song (libopenmpt) from the\n"
    "                 same row, or the module again; mute, solo, loop and seek act on both\n"
    "  n, N           SONG.s3m: go to the next or previous place where the conversion changes\n"
    "                 the sound, or that the comparison running meanwhile hears, loop its\n"
    "                 rows (at least 4) and show what is lost and what to change\n"
    "  q, Ctrl-C      quit\n"
    "\n";

constexpr const char* exit_codes_text =
    "Exit codes:\n"
    "  0  played, or the WAV file was written; --help; --version\n"
    "  1  the command line is wrong\n"
    "  2  the module (or the song) cannot be read\n"
    "  3  the module is not valid: its violations are listed and nothing is played; or\n"
    "     SONG.s3m does not convert: the converter's error and hint are shown\n"
    "  4  the WAV file cannot be written\n"
    "  6  no sound device can be opened (-o OUT.wav writes a WAV file instead)\n";

// The ceiling for --seconds: one day, 86400 seconds, matching the figure in its error message.
constexpr double longest_seconds = 24.0 * 3600.0;

// The .qrn test ignores case, so "Song.QRN" gives "Song.wav"; any other extension is kept, so
// "tune.mod" gives "tune.mod.wav".
std::string default_output(const std::string& path) {
    std::filesystem::path p(path);
    std::string ext = p.extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".qrn") p.replace_extension();
    return p.string() + ".wav";
}

// Exit code 1, nothing on standard output, and the message followed by the usage lines on standard
// error.
QrnplayRun usage_error(const std::string& what) {
    return {qrnplay_exit::usage, "", "qrnplay: " + what + "\n" + usage_text};
}

// What the options of a render or of live playback have given so far.
struct PlayLine {
    // Filled in by --rate and --mono; the other settings keep RenderSettings' defaults.
    RenderSettings settings;
    double seconds = 0;
    // The value of -o: the WAV file for a render, or with --watch the directory for conversions.
    std::string output;
    std::vector<std::string> files;
    LiveOptions live;
    bool render = false;
    // Set by --rate or --mono, so that request_of can refuse them for live playback even when the
    // value given equals the default.
    bool rate_or_mono = false;
};

// --start, --buffer and -maxinstr: a whole number within the option's range.
std::optional<std::string> take_whole_number(const std::string& a, const std::string* v,
                                             PlayLine& line) {
    // The ranges are --start 0 to 255, --buffer lowest_buffer_ms to highest_buffer_ms, and
    // -maxinstr 1 to 128. For example "--start 300" gives: --start takes a number from 0 to 255,
    // not "300". A missing value gives the message without the quoted part.
    const bool start = a == "--start", buffer = a == "--buffer";
    const long low = start ? 0 : buffer ? long(lowest_buffer_ms) : 1;
    const long high = start ? 255 : buffer ? long(highest_buffer_ms) : 128;
    const std::optional<long> n = v ? whole_number(*v, low, high) : std::nullopt;
    if (!n) {
        return a + " takes a number from " + std::to_string(low) + " to " + std::to_string(high) +
               (v ? ", not \"" + *v + "\"" : "");
    }
    if (start) line.live.start_order = int(*n);
    if (buffer) line.live.buffer_ms = uint32_t(*n);
    // The only remaining option here is -maxinstr, in either spelling.
    if (!start && !buffer) line.live.max_instruments = int(*n);
    return std::nullopt;
}

// One option, with its value when it takes one; the usage error when it is wrong.
std::optional<std::string> take_option(const std::string& a, Arguments& args, PlayLine& line) {
    if (a == "--mono") {
        line.settings.mono = true;
        line.rate_or_mono = true;
    } else if (a == "--render") {
        line.render = true;
    } else if (a == "--watch") {
        line.live.watch = true;
    } else if (a == "--loop") {
        line.live.loop = true;
    } else if (a == "--start" || a == "--buffer" || a == "-maxinstr" || a == "-MAXINSTR") {
        return take_whole_number(a, args.value(), line);
    } else if (a == "--as") {
        const std::string* v = args.value();
        // A missing value and any value other than "st3" are both refused.
        if (v == nullptr || *v != "st3") return "--as takes st3";
        line.live.as_st3 = true;
    } else if (a == "--device") {
        const std::string* v = args.value();
        if (v == nullptr || v->empty()) return "--device needs a device name";
        line.live.device = *v;
    } else if (a == "-o") {
        const std::string* v = args.value();
        if (v == nullptr || v->empty()) return "-o needs a file name";
        line.output = *v;
    } else if (a == "--seconds") {
        const std::string* v = args.value();
        if (v == nullptr) return "--seconds needs a number";
        const std::optional<double> seconds = decimal_number(*v);
        // Written as !(x > 0) so that a NaN fails the check along with zero and negative values.
        if (!seconds || !(*seconds > 0) || *seconds > longest_seconds)
            return "--seconds takes a number above 0 and up to 86400, not \"" + *v + "\"";
        line.seconds = *seconds;
    } else if (a == "--rate") {
        const std::string* v = args.value();
        if (v == nullptr) return "--rate needs a number";
        const std::optional<long> rate =
            whole_number(*v, long(lowest_render_rate), long(highest_render_rate));
        if (!rate) return "--rate takes a number from 8000 to 192000, not \"" + *v + "\"";
        line.settings.rate = uint32_t(*rate);
        line.rate_or_mono = true;
    } else {
        // Reached only for arguments that is_option took for options and that no branch above
        // knows.
        return "unknown option " + a;
    }
    return std::nullopt;
}

// The request the options make together: live playback unless a WAV file is asked for.
QrnplayRequest request_of(PlayLine line) {
    // Exactly one file is required; a missing file and extra files get different messages.
    if (line.files.size() != 1)
        return usage_error(line.files.empty() ? "no file given" : "more than one file given");
    const std::string& path = line.files[0];
    // Live playback is the default: it is chosen with --watch, or when neither -o nor --render
    // asks for a WAV file. With --watch, -o becomes the output directory.
    if (line.live.watch || (line.output.empty() && !line.render)) {
        if (line.render)
            return usage_error("--render writes a WAV file: it does not go with --watch");
        if (line.rate_or_mono)
            return usage_error("--rate and --mono are for WAV files (-o, --render)");
        line.live.path = path;
        line.live.output_dir = line.output;
        line.live.seconds = line.seconds;
        return line.live;
    }
    const LiveOptions& l = line.live;
    // These fields are compared with their defaults, so a play-only option is noticed only when
    // its value differs: "--start 0" or "-maxinstr 48" passes with a render.
    if (l.loop || l.start_order != 0 || l.buffer_ms != 0 || !l.device.empty() ||
        l.max_instruments != 48)
        return usage_error("--start, --loop, --buffer, --device and -maxinstr are for playing");
    if (l.as_st3) return usage_error("--as st3 is for playing (b) and --compare");
    // With no -o, --render writes next to the module, named by default_output.
    RenderRequest render{path, line.output.empty() ? default_output(path) : line.output,
                         line.settings, line.seconds};
    // The string comparison catches the same spelling. equivalent() catches other paths to an
    // existing file; it takes an error_code, so a WAV file that does not exist yet reports an
    // error instead of throwing and counts as different.
    std::error_code same_error;
    if (render.output == path || std::filesystem::equivalent(render.output, path, same_error))
        return usage_error("the WAV file would overwrite the module");
    return render;
}

}  // namespace

// The reader's violations, one a line with its file offset.
std::string violation_list(const QrnModule& module) {
    // Singular or plural by count: "not valid: 1 violation", "not valid: 3 violations".
    const size_t n = module.violations.size();
    std::string out =
        "not valid: " + std::to_string(n) + (n == 1 ? " violation\n" : " violations\n");
    for (const QrnViolation& v : module.violations) {
        out += "  offset " + std::to_string(v.offset) + ": " + v.message + "\n";
    }
    return out;
}

QrnplayRequest parse_qrnplay(const std::vector<std::string>& args, const std::string& version) {
    // --compare anywhere on the line wins unless --help or --version is also present. In that case
    // "--compare --help" falls through and shows the full help text, which includes the
    // comparison's parts.
    if (has_argument(args, "--compare") && !has_argument(args, "--help") &&
        !has_argument(args, "--version"))
        return parse_compare_line(args);
    PlayLine line;
    // Arguments are taken in order. --help or --version stops parsing where it stands, so an error
    // after it goes unreported, while an error before it is still reported.
    for (Arguments list(args); list.more();) {
        const std::string& a = list.next();
        if (a == "--help") {
            return QrnplayRun{qrnplay_exit::ok,
                              std::string(usage_text) + compare_usage_text + "\n" + help_text +
                                  compare_help_options + "\n" + keys_text + exit_codes_text +
                                  compare_help_codes + "\n" + compare_help_text,
                              ""};
        }
        if (a == "--version") return QrnplayRun{qrnplay_exit::ok, "qrnplay " + version + "\n", ""};
        // Anything is_option does not recognise as an option is taken as a file; request_of checks
        // the count afterwards.
        if (!is_option(a)) {
            line.files.push_back(a);
        } else if (const std::optional<std::string> error = take_option(a, list, line)) {
            return usage_error(*error);
        }
    }
    return request_of(std::move(line));
}

// Exit codes: 2 when the file cannot be read, 3 when the module has violations, 4 when the WAV
// file cannot be written; otherwise the run keeps exit code 0.
QrnplayRun run_render(const RenderRequest& request, std::FILE* progress) {
    QrnplayRun run;
    std::vector<uint8_t> bytes;
    if (!read_whole_file(request.path, bytes)) {
        run.err = "qrnplay: can't read \"" + request.path + "\"\n";
        run.exit_code = qrnplay_exit::unreadable;
        return run;
    }
    const QrnModule module = read_quarnel(bytes);
    if (!module.valid()) {
        // The message reads as one sentence, for example: "qrnplay: "a.qrn" is not valid: 2
        // violations", followed by each violation on its own line.
        run.err = "qrnplay: \"" + request.path + "\" is " + violation_list(module);
        run.exit_code = qrnplay_exit::invalid;
        return run;
    }

    const RenderSettings& settings = request.settings;
    Renderer renderer(module, settings);
    // A song can play for hours; the file stops where a WAV file is full.
    const uint64_t frame_limit = std::min(
        request.seconds > 0 ? uint64_t(std::llround(request.seconds * settings.rate)) : UINT64_MAX,
        wav_frame_limit(settings.mono ? 1 : 2));
    const WavFileWrite wav = write_wav_file(request.output, renderer, frame_limit, progress);
    if (!wav.written) {
        run.err = "qrnplay: " + wav.failure + "\n";
        run.exit_code = qrnplay_exit::unwritable;
        return run;
    }
    // Reports the frames actually written, which can be fewer than the limit when the song ends
    // first; 110250 frames at 44100 Hz shows as ": 2.50 s, 44100 Hz, stereo".
    char summary[96];
    std::snprintf(summary, sizeof summary, ": %.2f s, %u Hz, %s\n",
                  double(wav.frames) / settings.rate, settings.rate,
                  settings.mono ? "mono" : "stereo");
    // A successful render also reports on standard error, leaving standard output empty.
    run.err = "qrnplay: wrote \"" + request.output + "\"" + summary;
    return run;
}

}  // namespace s3m2qrn
