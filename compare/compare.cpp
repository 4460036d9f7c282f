#include "compare/compare.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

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
// Frames the module's renderer makes at a time.
constexpr size_t module_block_frames = 4096;

// The module played with only `solo` sounding (all channels with -1), through the renderer's
// solo: the other channels play on unheard, their effects (speed, tempo, jumps) too. A channel
// the module lacks is silence without end.
class ModuleStream : public ReferenceStream {
public:
    ModuleStream(const QrnModule& module, int solo, uint32_t rate, size_t frame_limit)
        : renderer_(module, RenderSettings{rate, false}),
          left_(solo < int(module.channel_count) ? frame_limit : 0) {
        if (solo >= 0) renderer_.controls().channels.toggle_solo(solo);
    }
    size_t read(float* out, size_t frames) override {
        size_t done = 0;
        while (done < frames && left_ > 0) {
            const size_t want = std::min({module_block_frames, frames - done, left_});
            const size_t got = renderer_.render(block_.data(), want);
            for (size_t k = 0; k < 2 * got; ++k) out[2 * done + k] = float(block_[k]) / 32768.0f;
            done += got;
            left_ -= got;
            if (got < want) left_ = 0;
        }
        return done;
    }
    TrackerPosition position() const override { return {}; }

private:
    Renderer renderer_;
    size_t left_;  // frames still to give
    std::vector<int16_t> block_ = std::vector<int16_t>(2 * module_block_frames);
};

// A render with nothing in it: a channel the tracker lacks.
class NoFrames : public ReferenceStream {
public:
    size_t read(float*, size_t) override { return 0; }
    TrackerPosition position() const override { return {}; }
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

    // The tracker's render of one channel (or of the whole mix with -1); null with `why`.
    std::unique_ptr<ReferenceStream> tracker_render(int channel, std::string& why) const {
        if (channel >= tracker_channels) return std::make_unique<NoFrames>();
        return tracker.open(reference.bytes, channel, rate, limit, step, why);
    }
    std::unique_ptr<ReferenceStream> module_render(int channel) const {
        return std::make_unique<ModuleStream>(module, channel, rate, limit);
    }
};

// One render a comparison measures: a channel (or the mix, -1, which is only timed) of the
// tracker or of the module.
struct Job {
    bool tracker = true;
    int channel = 0;
    bool measured = true;
    bool timeline = false;  // it gives the tracker's positions, hop by hop, and the song's length
    bool length = false;    // it gives the module's length
};

// What the renders give: each channel's measures, the tracker's positions and both lengths.
struct Measures {
    std::vector<ChannelMeasure> tracker, module;
    std::vector<TrackerPosition> positions;
    size_t tracker_frames = 0, module_frames = 0;
};

// How far the renders have come, reported to the caller's progress function from whichever
// thread reads, one at a time, each time a thousandth more is done.
class ProgressShare {
public:
    // `jobs` renders of about `frames` frames each.
    ProgressShare(const std::function<void(double)>& report, size_t jobs, double frames)
        : report_(report), per_job_(std::max(1.0, frames)), total_(per_job_ * double(jobs)) {}
    void add(size_t frames) {
        if (!report_) return;
        const uint64_t done = done_.fetch_add(frames) + frames;
        const auto permille = uint64_t(std::min(1.0, double(done) / total_) * 1000);
        uint64_t shown = shown_.load();
        while (permille > shown) {
            if (shown_.compare_exchange_weak(shown, permille)) {
                const std::lock_guard<std::mutex> lock(mutex_);
                report_(double(permille) / 1000);
                return;
            }
        }
    }

    // A render ended after `frames`: what it was thought to need is done.
    void ended(size_t frames) {
        if (double(frames) < per_job_) add(size_t(per_job_ - double(frames)));
    }

private:
    const std::function<void(double)>& report_;
    double per_job_, total_;
    std::atomic<uint64_t> done_{0}, shown_{0};
    std::mutex mutex_;
};

bool is_set(const std::atomic<bool>* flag) {
    return flag != nullptr && flag->load(std::memory_order_relaxed);
}

// How a job or all of them ended.
enum class Ended {
    done,
    failed,
    cancelled
};

// Renders and measures one job, block by block: a hop at a time, so that the timeline has the
// tracker's position at the end of every hop. `cancel` is looked at before every block.
Ended run_job(const Job& job, const Sources& sources, const MeasureGrid& grid,
              const std::atomic<bool>* cancel, ProgressShare& progress, Measures& out,
              std::string& why) {
    const std::unique_ptr<ReferenceStream> stream =
        job.tracker ? sources.tracker_render(job.channel, why) : sources.module_render(job.channel);
    if (!stream) return Ended::failed;
    ChannelMeasurer measurer(grid);
    std::vector<float> block(2 * sources.step);
    size_t done = 0;
    while (done < sources.limit) {
        if (is_set(cancel)) return Ended::cancelled;
        const size_t want = std::min(sources.step, sources.limit - done);
        const size_t got = stream->read(block.data(), want);
        if (job.timeline) out.positions.push_back(stream->position());
        if (job.measured) measurer.add(std::span<const float>(block.data(), 2 * got));
        done += got;
        progress.add(got);
        if (got < want) break;
    }
    progress.ended(done);
    if (job.timeline) out.tracker_frames = done;
    if (job.length) out.module_frames = done;
    if (job.measured) {
        (job.tracker ? out.tracker : out.module)[size_t(job.channel)] = measurer.finish();
    }
    return Ended::done;
}

// The jobs of `channels` channels: both renders of each, the first of the tracker's giving the
// timeline and the first of the module's the module's length (the mixes where a side has no
// channel: its solo renders are silence, but the song still plays).
std::vector<Job> jobs_of(const Sources& sources, int channels) {
    std::vector<Job> jobs;
    for (int c = 0; c < channels; ++c) {
        jobs.push_back({true, c, true, c == 0 && sources.tracker_channels > 0, false});
        jobs.push_back({false, c, true, false, c == 0 && sources.module.channel_count > 0});
    }
    if (channels == 0 || sources.tracker_channels == 0) jobs.push_back({true, -1, false, true});
    if (channels == 0 || sources.module.channel_count == 0) {
        jobs.push_back({false, -1, false, false, true});
    }
    return jobs;
}

int thread_count(int asked) {
    if (asked > 0) return asked;
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, unsigned(most_compare_threads)));
}

// Renders and measures every channel on `threads` threads (the calling one among them); the
// first job that fails, in order, gives `why`. A failure or a cancel ends the taking of jobs:
// the jobs before a failed one in order were taken before it, so the first failure in order is
// still the one found.
Ended measure_channels(const Sources& sources, int channels, const MeasureGrid& grid,
                       const CompareOptions& options, double expected_seconds, Measures& out,
                       std::string& why) {
    const std::vector<Job> jobs = jobs_of(sources, channels);
    out.tracker.resize(size_t(channels));
    out.module.resize(size_t(channels));
    const double expected_frames =
        expected_seconds > 0 ? std::min(double(sources.limit), expected_seconds * sources.rate)
                             : double(sources.limit);
    ProgressShare progress(options.progress, jobs.size(), expected_frames);
    std::vector<std::string> failures(jobs.size());
    std::vector<Ended> ends(jobs.size(), Ended::done);
    std::vector<std::exception_ptr> errors(jobs.size());
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    auto work = [&] {
        for (size_t j = next++; j < jobs.size(); j = next++) {
            if (stop.load() || is_set(options.cancel)) return;
            try {
                ends[j] =
                    run_job(jobs[j], sources, grid, options.cancel, progress, out, failures[j]);
            } catch (...) {
                errors[j] = std::current_exception();
            }
            if (errors[j] || ends[j] == Ended::failed) stop.store(true);
        }
    };
    const size_t helpers = std::min(size_t(thread_count(options.threads)), jobs.size());
    std::vector<std::thread> pool;
    for (size_t t = 1; t < helpers; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    for (size_t j = 0; j < jobs.size(); ++j) {
        if (errors[j]) std::rethrow_exception(errors[j]);
        if (ends[j] == Ended::failed) {
            why = failures[j];
            return Ended::failed;
        }
    }
    return is_set(options.cancel) ? Ended::cancelled : Ended::done;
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

// Writes a render as 16-bit samples as it is made, through the destination file that appears
// whole or not at all.
bool write_render(const std::string& path, ReferenceStream& render, const Sources& sources) {
    std::vector<float> block;
    auto source = [&](int16_t* out, size_t count) {
        block.resize(2 * count);
        const size_t given = render.read(block.data(), count);
        for (size_t k = 0; k < 2 * given; ++k) {
            out[k] = int16_t(std::lrint(std::clamp(block[k] * 32768.0f, -32768.0f, 32767.0f)));
        }
        return given;
    };
    return write_wav_file(path, sources.rate, 2, source, sources.limit).written;
}

// -o DIR: the whole mixes, then both renders of each channel that differs; false at the first
// that cannot be written.
bool write_renders(const std::string& dir_name, const Sources& sources, CompareResult& result) {
    const std::filesystem::path dir(dir_name);
    auto write = [&](const std::string& name, std::unique_ptr<ReferenceStream> render) {
        const std::string path = (dir / name).string();
        if (!render || !write_render(path, *render, sources)) return false;
        result.renders.push_back(path);
        return true;
    };
    std::string why;
    if (!write("tracker.wav", sources.tracker_render(-1, why)) ||
        !write("module.wav", sources.module_render(-1))) {
        return false;
    }
    for (int c : diverging_channels(result.divergences)) {
        char name[40];
        std::snprintf(name, sizeof name, "channel-%02d-tracker.wav", c + 1);
        if (!write(name, sources.tracker_render(c, why))) return false;
        std::snprintf(name, sizeof name, "channel-%02d-module.wav", c + 1);
        if (!write(name, sources.module_render(c))) return false;
    }
    return true;
}

CompareResult failed(CompareResult result, CompareOutcome outcome, std::string why) {
    result.outcome = outcome;
    result.error = std::move(why);
    return result;
}

CompareResult cancelled(CompareResult result) {
    return failed(std::move(result), CompareOutcome::cancelled, "the comparison was cancelled");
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

namespace {

// Converts `s3m` as s3m2qrn would, compares the module with it through `compare` and explains
// each difference from the song's losses.
template <class Compare>
CompareResult converted_and_compared(std::span<const uint8_t> s3m, const CompareOptions& options,
                                     const Compare& compare) {
    std::vector<uint8_t> qrn;
    const RunResult converted = convert_bytes(s3m, qrn, options.max_instruments);
    if (converted.exit_code != 0) return not_converted(converted, "the song");
    CompareResult result = compare(std::span<const uint8_t>(qrn));
    if (result.outcome == CompareOutcome::cancelled) return result;
    explain_divergences(result.divergences, explained_song(s3m, options.as_st3),
                        options.max_instruments);
    return result;
}

}  // namespace

CompareResult compare_song(std::span<const uint8_t> s3m, const CompareOptions& options) {
    return converted_and_compared(s3m, options, [&](std::span<const uint8_t> qrn) {
        return compare_song_with_module(s3m, qrn, options);
    });
}

CompareResult compare_song(std::span<const uint8_t> s3m, const CompareOptions& options,
                           const ReferencePlayer& tracker) {
    return converted_and_compared(s3m, options, [&](std::span<const uint8_t> qrn) {
        return compare_song_with_module(s3m, qrn, options, tracker);
    });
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

    // Every channel of both, measured; the tracker's first channel (or its mix) gives the
    // timeline: the order and row of every hop.
    result.channels = std::max(info.channels, int(module.channel_count));
    Measures measures;
    const Ended measured =
        measure_channels(sources, result.channels, grid, options, info.seconds, measures, why);
    if (measured == Ended::cancelled) return cancelled(std::move(result));
    if (measured == Ended::failed) {
        return failed(result, CompareOutcome::unplayable,
                      "libopenmpt cannot play the song: " + why);
    }
    result.tracker_seconds = double(measures.tracker_frames) / options.rate;
    result.module_seconds = double(measures.module_frames) / options.rate;
    result.seconds = std::min(result.tracker_seconds, result.module_seconds);
    result.gain_db = overall_gain(measures.tracker, measures.module);

    const JudgeSettings settings{
        options.thresholds, grid,
        (std::min(measures.tracker_frames, measures.module_frames) + grid.hop - 1) / grid.hop};
    const SongPlaces places(grid, module, s3m, measures.positions);
    for (int c = 0; c < result.channels; ++c) {
        const std::vector<Divergence> found =
            judge_channel(c, measures.tracker[size_t(c)], measures.module[size_t(c)],
                          result.gain_db, settings, places);
        result.divergences.insert(result.divergences.end(), found.begin(), found.end());
    }
    sort_divergences(result.divergences);
    result.outcome = result.divergences.empty() ? CompareOutcome::same : CompareOutcome::diverges;

    if (!options.renders_dir.empty() && !write_renders(options.renders_dir, sources, result)) {
        return failed(std::move(result), CompareOutcome::unwritable,
                      "can't write the renders into \"" + options.renders_dir + "\"");
    }
    return result;
}

}  // namespace s3m2qrn
