#include "compare/compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "compare/explain.h"
#include "compare/judge.h"
#include "compare/measure.h"
#include "compare/openmpt.h"
#include "compare/places.h"
#include "compare/reference_song.h"
#include "convert/run.h"
#include "play/renderer.h"
#include "play/wav_file.h"
#include "qrn/reader.h"

namespace s3m2qrn {

namespace {

constexpr double longest_compared_seconds = 600;

struct Stereo {
    std::vector<float> frames;  // interleaved, full scale 1
};

// The module played with only `solo` sounding (all channels with -1), through the renderer's
// solo: the other channels play on unheard, their effects (speed, tempo, jumps) too.
Stereo render_module(const QrnModule& module, int solo, uint32_t rate, size_t frame_limit) {
    Renderer renderer(module, RenderSettings{rate, false});
    if (solo >= 0) renderer.controls().channels.toggle_solo(solo);
    Stereo out;
    std::vector<int16_t> block(2 * 4096);
    size_t done = 0;
    while (done < frame_limit) {
        const size_t want = std::min<size_t>(4096, frame_limit - done);
        const size_t got = renderer.render(block.data(), want);
        for (size_t k = 0; k < 2 * got; ++k) out.frames.push_back(float(block[k]) / 32768.0f);
        done += got;
        if (got < want) break;
    }
    return out;
}

// Writes a render held in memory (stereo, full scale 1) as 16-bit samples, through the
// destination file that appears whole or not at all.
bool write_render(const std::string& path, const std::vector<float>& frames, uint32_t rate) {
    size_t next = 0;
    auto source = [&](int16_t* out, size_t count) {
        const size_t given = std::min(count, (frames.size() - next) / 2);
        for (size_t k = 0; k < 2 * given; ++k) {
            out[k] =
                int16_t(std::lrint(std::clamp(frames[next + k] * 32768.0f, -32768.0f, 32767.0f)));
        }
        next += 2 * given;
        return given;
    };
    return write_wav_file(path, rate, 2, source, frames.size() / 2).written;
}

// The two renders of one channel (or of the whole mix with -1), as long as the comparison.
struct Renders {
    ReferenceRender tracker;
    Stereo module;
};

// Everything a comparison renders from: the reference player, the copy of the song it plays,
// the module and the length.
struct Sources {
    const ReferencePlayer& tracker;
    const ReferenceSong& reference;
    const QrnModule& module;
    int tracker_channels = 0;
    uint32_t rate = 44100;
    size_t limit = 0;
    size_t step = 0;

    bool render_tracker(int channel, ReferenceRender& out, std::string& why) const {
        if (channel < 0) return tracker.render_mix(reference.bytes, rate, limit, step, out, why);
        if (channel >= tracker_channels) return true;  // a channel the tracker lacks: silence
        return tracker.render_channel(reference.bytes, channel, rate, limit, step, out, why);
    }
    Stereo render_module_channel(int channel) const {
        return channel < int(module.channel_count) ? render_module(module, channel, rate, limit)
                                                   : Stereo{};
    }
};

// Each channel's renders, measured.
struct Measures {
    std::vector<ChannelMeasure> tracker, module;
};

bool measure_channels(const Sources& sources, int channels, const MeasureGrid& grid, Measures& out,
                      std::string& why) {
    for (int c = 0; c < channels; ++c) {
        ReferenceRender solo;
        if (!sources.render_tracker(c, solo, why)) return false;
        out.tracker.push_back(measure_channel(solo.frames, grid));
        out.module.push_back(measure_channel(sources.render_module_channel(c).frames, grid));
    }
    return true;
}

void sort_divergences(std::vector<Divergence>& divergences) {
    std::stable_sort(divergences.begin(), divergences.end(),
                     [](const Divergence& a, const Divergence& b) {
                         if (a.start_seconds != b.start_seconds) {
                             return a.start_seconds < b.start_seconds;
                         }
                         return a.channel < b.channel;
                     });
}

// The channels that differ somewhere, in order.
std::vector<int> diverging_channels(const std::vector<Divergence>& divergences) {
    std::vector<int> channels;
    for (const Divergence& d : divergences) {
        if (std::find(channels.begin(), channels.end(), d.channel) == channels.end()) {
            channels.push_back(d.channel);
        }
    }
    std::sort(channels.begin(), channels.end());
    return channels;
}

// -o DIR: the whole mixes, then both renders of each channel that differs; false at the first
// that cannot be written.
bool write_renders(const std::string& dir_name, const Sources& sources, const Renders& mix,
                   CompareResult& result) {
    const std::filesystem::path dir(dir_name);
    auto write = [&](const std::string& name, const std::vector<float>& frames) {
        const std::string path = (dir / name).string();
        if (!write_render(path, frames, sources.rate)) return false;
        result.renders.push_back(path);
        return true;
    };
    if (!write("tracker.wav", mix.tracker.frames) || !write("module.wav", mix.module.frames)) {
        return false;
    }
    for (int c : diverging_channels(result.divergences)) {
        char name[40];
        ReferenceRender solo;
        std::string why;
        sources.render_tracker(c, solo, why);
        std::snprintf(name, sizeof name, "channel-%02d-tracker.wav", c + 1);
        if (!write(name, solo.frames)) return false;
        std::snprintf(name, sizeof name, "channel-%02d-module.wav", c + 1);
        if (!write(name, sources.render_module_channel(c).frames)) return false;
    }
    return true;
}

CompareResult failed(CompareResult result, CompareOutcome outcome, std::string why) {
    result.outcome = outcome;
    result.error = std::move(why);
    return result;
}

}  // namespace

const char* divergence_kind_name(DivergenceKind kind) {
    switch (kind) {
        case DivergenceKind::level:
            return "level";
        case DivergenceKind::missing:
            return "missing";
        case DivergenceKind::extra:
            return "extra";
        case DivergenceKind::pitch:
            return "pitch";
        case DivergenceKind::timing:
            return "timing";
        case DivergenceKind::pan:
            return "pan";
        case DivergenceKind::notes:
            return "notes";
    }
    return "?";
}

CompareResult not_converted(const RunResult& run, const std::string& whose) {
    CompareResult result;
    result.outcome = CompareOutcome::unplayable;
    result.error =
        whose + " does not convert (s3m2qrn's exit code " + std::to_string(run.exit_code) + ")";
    result.conversion = run.console + run.hints;
    return result;
}

CompareResult compare_song(std::span<const uint8_t> s3m, const CompareOptions& options) {
    std::vector<uint8_t> qrn;
    const RunResult converted = convert_bytes(s3m, qrn, options.max_instruments);
    if (converted.exit_code != 0) return not_converted(converted, "the song");
    CompareResult result = compare_song_with_module(s3m, qrn, options);
    explain_divergences(result.divergences, s3m, options.max_instruments);
    return result;
}

CompareResult compare_song_with_module(std::span<const uint8_t> s3m, std::span<const uint8_t> qrn,
                                       const CompareOptions& options) {
    std::string why;
    const std::unique_ptr<ReferencePlayer> openmpt = load_openmpt(why);
    if (!openmpt) return failed({}, CompareOutcome::no_reference, why);
    return compare_song_with_module(s3m, qrn, options, *openmpt);
}

CompareResult compare_song_with_module(std::span<const uint8_t> s3m, std::span<const uint8_t> qrn,
                                       const CompareOptions& options,
                                       const ReferencePlayer& tracker) {
    CompareResult result;
    std::string why;
    result.library = tracker.name();

    const QrnModule module = read_quarnel(qrn);
    if (!module.valid())
        return failed(result, CompareOutcome::unplayable, "the module is not valid");

    const ReferenceSong reference = reference_song(s3m, options.as_st3);
    result.version_word = reference.version_word;
    ReferenceSongInfo info;
    if (!tracker.inspect(reference.bytes, info, why)) {
        return failed(result, CompareOutcome::unplayable,
                      "libopenmpt cannot play the song: " + why);
    }
    result.rules = info.tracker;

    const MeasureGrid grid(options.rate);
    const double seconds = options.seconds > 0 ? std::min(options.seconds, longest_compared_seconds)
                                               : longest_compared_seconds;
    const Sources sources{tracker,       reference,    module,
                          info.channels, options.rate, size_t(std::llround(seconds * options.rate)),
                          grid.hop};

    // The whole mixes: the tracker's gives the timeline (order and row of every hop).
    Renders mix;
    if (!sources.render_tracker(-1, mix.tracker, why)) {
        return failed(result, CompareOutcome::unplayable,
                      "libopenmpt cannot play the song: " + why);
    }
    mix.module = sources.render_module_channel(-1);
    result.tracker_seconds = double(mix.tracker.frames.size()) / 2.0 / options.rate;
    result.module_seconds = double(mix.module.frames.size()) / 2.0 / options.rate;
    result.seconds = std::min(result.tracker_seconds, result.module_seconds);
    result.channels = std::max(info.channels, int(module.channel_count));

    Measures measures;
    if (!measure_channels(sources, result.channels, grid, measures, why)) {
        return failed(result, CompareOutcome::unplayable,
                      "libopenmpt cannot play the song: " + why);
    }
    result.gain_db = overall_gain(measures.tracker, measures.module);

    const JudgeSettings settings{
        options.thresholds, grid,
        (std::min(mix.tracker.frames.size(), mix.module.frames.size()) / 2 + grid.hop - 1) /
            grid.hop};
    const SongPlaces places(grid, module, s3m, mix.tracker.positions);
    for (int c = 0; c < result.channels; ++c) {
        const std::vector<Divergence> found =
            judge_channel(c, measures.tracker[size_t(c)], measures.module[size_t(c)],
                          result.gain_db, settings, places);
        result.divergences.insert(result.divergences.end(), found.begin(), found.end());
    }
    sort_divergences(result.divergences);
    result.outcome = result.divergences.empty() ? CompareOutcome::same : CompareOutcome::diverges;

    if (!options.renders_dir.empty() && !write_renders(options.renders_dir, sources, mix, result)) {
        return failed(std::move(result), CompareOutcome::unwritable,
                      "can't write the renders into \"" + options.renders_dir + "\"");
    }
    return result;
}

}  // namespace s3m2qrn
