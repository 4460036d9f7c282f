#include "programs/qrnplay/qrnplay.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "core/io.h"
#include "play/renderer.h"
#include "play/wav.h"
#include "programs/qrnplay/compare_command.h"
#include "qrn/reader.h"

namespace s3m2qrn {

namespace {

constexpr const char* usage_text =
    "usage: qrnplay FILE.qrn [-o OUT.wav] [--seconds N] [--rate HZ] [--mono]\n"
    "       qrnplay --help | --version\n";

constexpr const char* help_text =
    "Plays a Quarnel module into a 16-bit WAV file, the way the module's player plays it.\n"
    "The order list is played once; a song that loops ends where it would repeat a row.\n"
    "\n"
    "Options:\n"
    "  -o OUT.wav     the WAV file to write (default: FILE with .wav in place of .qrn)\n"
    "  --seconds N    stop after N seconds (a decimal number above 0)\n"
    "  --rate HZ      frames per second, 8000 to 192000 (default 44100)\n"
    "  --mono         one channel instead of two\n"
    "  --help         show this help\n"
    "  --version      show the version\n";

constexpr const char* exit_codes_text =
    "Exit codes:\n"
    "  0  the WAV file was written; --help; --version\n"
    "  1  the command line is wrong\n"
    "  2  the module cannot be read\n"
    "  3  the module is not valid: its violations are listed and nothing is played\n"
    "  4  the WAV file cannot be written\n";

constexpr size_t block_frames = 4096;
constexpr double longest_seconds = 24.0 * 3600.0;

bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes) {
    std::unique_ptr<FileSource> source = FileSource::open(path);
    if (!source) return false;
    bytes.resize(size_t(source->size()));
    return source->read_at(0, bytes.data(), bytes.size()) == bytes.size();
}

std::string default_output(const std::string& path) {
    std::filesystem::path p(path);
    std::string ext = p.extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".qrn") p.replace_extension();
    return p.string() + ".wav";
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

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Writes the whole render; false when a write fails. The header is written first with a
// length of 0 and rewritten at the end, so nothing but the file's bytes is held.
bool write_wav(std::FILE* file, Renderer& renderer, uint64_t frame_limit, std::FILE* progress,
               uint64_t& frames_written) {
    const int width = renderer.output_channels();
    auto header = wav_header(renderer.rate(), width, 0);
    if (std::fwrite(header.data(), 1, header.size(), file) != header.size()) return false;

    std::vector<int16_t> block(block_frames * size_t(width));
    std::vector<uint8_t> bytes(block.size() * 2);
    const auto started = std::chrono::steady_clock::now();
    auto last_report = started;
    bool reported = false;
    frames_written = 0;
    while (frames_written < frame_limit) {
        const size_t want = size_t(std::min<uint64_t>(block_frames, frame_limit - frames_written));
        const size_t got = renderer.render(block.data(), want);
        const size_t values = got * size_t(width);
        for (size_t k = 0; k < values; ++k) {
            bytes[2 * k] = uint8_t(uint16_t(block[k]));
            bytes[2 * k + 1] = uint8_t(uint16_t(block[k]) >> 8);
        }
        if (std::fwrite(bytes.data(), 1, 2 * values, file) != 2 * values) return false;
        frames_written += got;
        if (got < want) break;
        if (progress != nullptr) {
            const auto now = std::chrono::steady_clock::now();
            if (now - started > std::chrono::seconds(1) &&
                now - last_report > std::chrono::milliseconds(250)) {
                std::fprintf(progress, "\rqrnplay: %.1f s rendered",
                             double(frames_written) / renderer.rate());
                std::fflush(progress);
                last_report = now;
                reported = true;
            }
        }
    }
    if (reported) {
        std::fprintf(progress, "\r%40s\r", "");
        std::fflush(progress);
    }
    header = wav_header(renderer.rate(), width, frames_written);
    return std::fseek(file, 0, SEEK_SET) == 0 &&
           std::fwrite(header.data(), 1, header.size(), file) == header.size();
}

}  // namespace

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
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help") {
            run.out = std::string(usage_text) + compare_usage_text + "\n" + help_text +
                      compare_help_options + "\n" + exit_codes_text + compare_help_codes + "\n" +
                      compare_help_text;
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
        } else if (a.size() > 1 && a[0] == '-') {
            return usage_error("unknown option " + a);
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 1)
        return usage_error(files.empty() ? "no file given" : "more than one file given");
    const std::string& path = files[0];
    if (output.empty()) output = default_output(path);
    std::error_code same_error;
    if (output == path || std::filesystem::equivalent(output, path, same_error)) {
        return usage_error("the WAV file would overwrite the module");
    }

    std::vector<uint8_t> bytes;
    if (!read_whole_file(path, bytes)) {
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
    uint64_t frames = 0;
    bool written = false;
    File file(std::fopen(output.c_str(), "wb"));
    if (file) {
        written = write_wav(file.get(), renderer, frame_limit, progress, frames);
        written = std::fclose(file.release()) == 0 && written;
        // Only a file this run created is removed: a half-written WAV file is no use.
        std::error_code ignored;
        if (!written) std::filesystem::remove(output, ignored);
    }
    if (!written) {
        run.err = "qrnplay: can't write \"" + output + "\"\n";
        run.exit_code = qrnplay_exit::unwritable;
        return run;
    }
    char summary[96];
    std::snprintf(summary, sizeof summary, ": %.2f s, %u Hz, %s\n", double(frames) / settings.rate,
                  settings.rate, settings.mono ? "mono" : "stereo");
    run.err = "qrnplay: wrote \"" + output + "\"" + summary;
    return run;
}

}  // namespace s3m2qrn
