// The comparison as it streams: a render measured block by block measures as the whole, the
// pitch windows' transform is the discrete Fourier transform, several threads find what one
// finds, a cancel or a failure ends the comparison within a block, and the progress line goes
// only where it is asked for (a terminal), never into a pipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "compare/compare.h"
#include "compare/measure.h"
#include "convert/run.h"
#include "play/renderer.h"
#include "programs/qrnplay/compare_command.h"
#include "programs/qrnplay/live_comparison.h"
#include "programs/qrnplay/qrnplay.h"
#include "testkit/s3m_builder.h"
#include "tests/support/child_runs.h"
#include "tests/support/rendered_song.h"
#include "tests/support/test_files.h"
#include "tests/support/tones.h"

namespace s3m2qrn {
namespace {

using testing::looped_tone;
using testing::s3m_note;
using testing::S3mBuilder;
using testing::S3mInstrument;
using testing::S3mPattern;

// An unlooped hit: a decaying sine, heard as a note's start and then as nothing.
S3mInstrument decaying_hit() {
    std::vector<double> w;
    for (int i = 0; i < 3000; ++i) {
        w.push_back(std::sin(2 * std::numbers::pi * i / 30.0) * std::exp(-i / 800.0));
    }
    return S3mInstrument::sample8("hit", testing::unsigned8(w));
}

// Three channels over 64 rows (7.7 s): channel 1 silent for 16 rows, then hits, then a held
// tone from row 48; channel 2 a tone at volume 1 (some 80 dB down) until row 40, then at full
// volume, so that its loudest comes late and the soft windows measured before must be left out;
// channel 3 never plays.
S3mBuilder streamed_song() {
    S3mBuilder b;
    b.channel_settings = S3mBuilder::default_channels(3);
    b.instruments = {looped_tone(), decaying_hit()};
    S3mPattern p;
    for (int r = 16; r < 48; r += 4) p.note(r, 0, s3m_note(5, r % 12), 2);
    p.note(48, 0, s3m_note(4, 7), 1);
    p.note(0, 1, s3m_note(4, 0), 1).volume(0, 1, 1);
    p.note(40, 1, s3m_note(4, 4), 1).volume(40, 1, 64);
    b.add_pattern(p);
    b.orders = {0, 255};
    return b;
}

// The renders of each channel alone, as the comparison measures them (full scale 1), cut at a
// length that ends within a hop.
std::vector<std::vector<float>> channel_renders(const QrnModule& module, size_t frames) {
    std::vector<std::vector<float>> renders;
    for (int c = 0; c < int(module.channel_count); ++c) {
        Renderer renderer(module, RenderSettings{});
        renderer.controls().channels.toggle_solo(c);
        const std::vector<int16_t> pcm = testing::render(renderer, frames);
        std::vector<float> stereo(pcm.size());
        std::transform(pcm.begin(), pcm.end(), stereo.begin(),
                       [](int16_t v) { return float(v) / 32768.0f; });
        renders.push_back(std::move(stereo));
    }
    return renders;
}

::testing::AssertionResult same_measures(const ChannelMeasure& a, const ChannelMeasure& b) {
    if (a.level_db != b.level_db) return ::testing::AssertionFailure() << "levels differ";
    if (a.balance_db != b.balance_db) return ::testing::AssertionFailure() << "balances differ";
    if (a.onsets != b.onsets) return ::testing::AssertionFailure() << "note starts differ";
    if (a.peak_level_db != b.peak_level_db) {
        return ::testing::AssertionFailure()
               << "loudest " << a.peak_level_db << " against " << b.peak_level_db;
    }
    if (a.peaks.size() != b.peaks.size()) return ::testing::AssertionFailure() << "window counts";
    for (size_t w = 0; w < a.peaks.size(); ++w) {
        const bool same =
            std::equal(a.peaks[w].begin(), a.peaks[w].end(), b.peaks[w].begin(), b.peaks[w].end(),
                       [](const Peak& x, const Peak& y) { return x.hz == y.hz && x.db == y.db; });
        if (!same) return ::testing::AssertionFailure() << "the peaks of window " << w << " differ";
    }
    return ::testing::AssertionSuccess();
}

struct Split {
    const char* name;
    std::vector<size_t> pieces;  // frames of each block, taken in turn, over and over
};

void PrintTo(const Split& s, std::ostream* os) { *os << s.name; }

class MeasuredInBlocks : public ::testing::TestWithParam<Split> {};

TEST_P(MeasuredInBlocks, MeasuresAsTheWholeRender) {
    const QrnModule module = testing::module_of(streamed_song());
    const MeasureGrid grid(44100);
    const size_t frames = 44100 * 7 + 1234;  // not a whole number of hops
    const std::vector<std::vector<float>> renders = channel_renders(module, frames);
    ASSERT_GE(renders.size(), 3u);
    size_t windows_with_tones = 0;
    for (size_t c = 0; c < renders.size(); ++c) {
        const std::vector<float>& stereo = renders[c];
        const ChannelMeasure whole = measure_channel(stereo, grid);
        ChannelMeasurer measurer(grid);
        size_t at = 0;
        for (size_t piece = 0; at < stereo.size() / 2 && piece < stereo.size(); ++piece) {
            const size_t n = std::min(GetParam().pieces[piece % GetParam().pieces.size()],
                                      stereo.size() / 2 - at);
            measurer.add(std::span<const float>(stereo.data() + 2 * at, 2 * n));
            at += n;
        }
        const ChannelMeasure streamed = measurer.finish();
        EXPECT_TRUE(same_measures(streamed, whole)) << "channel " << c + 1;
        EXPECT_EQ(whole.level_db.size(), (frames + grid.hop - 1) / grid.hop);
        for (const std::vector<Peak>& p : whole.peaks) windows_with_tones += p.empty() ? 0 : 1;
    }
    // The song holds what is to be measured: tones on two channels, notes starting.
    EXPECT_GT(windows_with_tones, 100u);
    EXPECT_FALSE(measure_channel(renders[0], grid).onsets.empty());
}

const Split splits[] = {
    {"frame_by_frame", {1}},      {"uneven", {7, 220, 2047, 1, 5000}},
    {"a_hop_at_a_time", {220}},   {"the_renderers_blocks", {4096}},
    {"whole", {size_t(1) << 40}},
};

INSTANTIATE_TEST_SUITE_P(Splits, MeasuredInBlocks, ::testing::ValuesIn(splits),
                         [](const ::testing::TestParamInfo<Split>& s) {
                             return std::string(s.param.name);
                         });

// A channel whose loudest comes last: windows measured while it was soft lie more than 50 dB
// below it and hold no peaks, as if never measured.
TEST(MeasuredInBlocks, LeavesOutWhatTurnsOutTooSoft) {
    const MeasureGrid grid(44100);
    std::vector<float> stereo;
    for (size_t f = 0; f < 44100 * 2; ++f) {
        const float gain = f < 44100 ? 3e-4f : 0.5f;  // some 64 dB apart
        const float v = gain * float(std::sin(2 * std::numbers::pi * 440.0 * double(f) / 44100));
        stereo.push_back(v);
        stereo.push_back(v);
    }
    ChannelMeasurer measurer(grid);
    for (size_t at = 0; at < stereo.size(); at += 2 * 441) {
        measurer.add(
            std::span<const float>(stereo.data() + at, std::min<size_t>(882, stereo.size() - at)));
    }
    const ChannelMeasure m = measurer.finish();
    EXPECT_TRUE(same_measures(m, measure_channel(stereo, grid)));
    ASSERT_EQ(m.peaks.size(), 51u);  // 401 hops, the last one short
    EXPECT_TRUE(m.peaks[10].empty());
    ASSERT_FALSE(m.peaks[40].empty());
    EXPECT_NEAR(m.peaks[40][0].hz, 440, 2);
}

// The transform against the DFT worked out term by term, at every bin a measure reads.
TEST(PitchSpectrum, IsTheDiscreteFourierTransform) {
    for (const uint32_t rate : {44100u, 22050u}) {
        const MeasureGrid grid(rate);
        PitchSpectrum spectrum(grid);
        const size_t n = grid.pitch_frames;
        std::vector<double> sums(n);
        uint32_t noise = 12345;
        for (size_t k = 0; k < n; ++k) {
            noise = noise * 1103515245u + 12345u;
            sums[k] = std::sin(2 * std::numbers::pi * 220.5 * double(k) / rate) +
                      0.3 * std::cos(2 * std::numbers::pi * 1830.0 * double(k) / rate) +
                      0.01 * (double(noise >> 16) / 32768.0 - 1);
        }
        const std::vector<std::complex<double>>& x = spectrum.transform(sums);
        ASSERT_GE(x.size(), spectrum.highest_bin() + 1);
        double scale = 0;
        for (double s : sums) scale += std::abs(s);
        for (size_t bin = 0; bin <= spectrum.highest_bin(); ++bin) {
            std::complex<double> sum = 0;
            for (size_t k = 0; k < n; ++k) {
                const double weight =
                    0.5 * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(k) / double(n)));
                const double angle = -2 * std::numbers::pi * double(bin * k % spectrum.size()) /
                                     double(spectrum.size());
                sum += weight * sums[k] * std::complex<double>(std::cos(angle), std::sin(angle));
            }
            ASSERT_LT(std::abs(x[bin] - sum), 1e-9 * scale) << "rate " << rate << " bin " << bin;
        }
    }
}

// The song and a copy whose tone on channel 2 is an instrument 3 dB softer: differences to find.
struct TwoVersions {
    std::vector<uint8_t> s3m, qrn;
};

TwoVersions two_versions() {
    S3mBuilder b = streamed_song();
    TwoVersions v{b.build(), {}};
    b.instruments[0].volume = 45;
    EXPECT_EQ(convert_bytes(b.build(), v.qrn).exit_code, 0);
    return v;
}

TEST(CompareThreads, FindWhatOneThreadFinds) {
    const TwoVersions song = two_versions();
    CompareOptions options;
    std::vector<double> shares;
    options.threads = 1;
    options.progress = [&shares](double share) { shares.push_back(share); };
    const CompareResult one = compare_song_with_module(song.s3m, song.qrn, options);
    if (one.outcome == CompareOutcome::no_reference) GTEST_SKIP() << one.error;
    ASSERT_EQ(one.outcome, CompareOutcome::diverges) << one.error;
    // The progress rises to the whole, never back.
    ASSERT_FALSE(shares.empty());
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_GT(shares.back(), 0.9);
    EXPECT_LE(shares.back(), 1.0);

    for (const int threads : {2, 3, 7}) {
        options.threads = threads;
        const CompareResult many = compare_song_with_module(song.s3m, song.qrn, options);
        ASSERT_EQ(many.divergences.size(), one.divergences.size()) << threads << " threads";
        for (size_t k = 0; k < one.divergences.size(); ++k) {
            const Divergence &a = one.divergences[k], &b = many.divergences[k];
            EXPECT_TRUE(a.kind == b.kind && a.channel == b.channel && a.row == b.row &&
                        a.start_seconds == b.start_seconds && a.seconds == b.seconds &&
                        a.amount == b.amount)
                << threads << " threads, difference " << k;
        }
        EXPECT_EQ(many.gain_db, one.gain_db);
        EXPECT_EQ(many.tracker_seconds, one.tracker_seconds);
        EXPECT_EQ(many.module_seconds, one.module_seconds);
    }
}

// A reference player whose renders are a soft tone as long as asked for, counting the blocks
// read and the renders open, and calling `on_read` with the count after each block; `failing`
// makes every render fail to open.
class CountingReference : public ReferencePlayer {
public:
    mutable std::atomic<int> reads{0}, opened{0}, open_now{0};
    std::function<void(int)> on_read = [](int) {};
    bool failing = false;

    std::string name() const override { return "counting"; }
    bool inspect(std::span<const uint8_t>, ReferenceSongInfo& info, std::string&) const override {
        info.channels = 3;
        info.tracker = "counting";
        return true;
    }
    bool render_mix(std::span<const uint8_t>, uint32_t, size_t, size_t, ReferenceRender&,
                    std::string& error) const override {
        error = "renders only as streams";
        return false;
    }
    bool render_channel(std::span<const uint8_t>, int, uint32_t, size_t, size_t, ReferenceRender&,
                        std::string& error) const override {
        error = "renders only as streams";
        return false;
    }
    std::unique_ptr<ReferenceStream> open(std::span<const uint8_t>, int, uint32_t, size_t limit,
                                          size_t, std::string& error) const override {
        ++opened;
        if (failing) {
            error = "no such render";
            return nullptr;
        }
        return std::make_unique<Stream>(*this, limit);
    }

private:
    class Stream : public ReferenceStream {
    public:
        Stream(const CountingReference& owner, size_t limit) : owner_(owner), left_(limit) {
            ++owner_.open_now;
        }
        ~Stream() override { --owner_.open_now; }
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;
        size_t read(float* out, size_t frames) override {
            const size_t got = std::min(frames, left_);
            for (size_t k = 0; k < got; ++k) {
                out[2 * k] = out[2 * k + 1] = 0.1f * float(std::sin(double(made_++) * 0.06));
            }
            left_ -= got;
            owner_.on_read(++owner_.reads);
            return got;
        }
        TrackerPosition position() const override { return {0, 0, 6, 125}; }

    private:
        const CountingReference& owner_;
        size_t left_;
        uint64_t made_ = 0;
    };
};

// A cancel set while the tracker's first channel renders (ten minutes asked for) ends the
// comparison at the next block on each thread: no more renders are taken and none stays open.
TEST(CompareCancel, EndsWithinABlockOnEveryThread) {
    const std::vector<uint8_t> s3m = streamed_song().build();
    for (const int threads : {1, 2, 3}) {
        SCOPED_TRACE(threads);
        CountingReference tracker;
        std::atomic<bool> cancel{false};
        constexpr int cancel_at = 5;
        std::atomic<int> reads_at_cancel{0};
        tracker.on_read = [&](int reads) {
            if (reads == cancel_at) {
                reads_at_cancel = reads;
                cancel = true;
            }
        };
        CompareOptions options;
        options.threads = threads;
        options.cancel = &cancel;
        const CompareResult r = compare_song(s3m, options, tracker);
        EXPECT_EQ(r.outcome, CompareOutcome::cancelled) << r.error;
        EXPECT_TRUE(r.divergences.empty());
        ASSERT_EQ(reads_at_cancel.load(), cancel_at);
        // Each other thread may be reading a block of its own when the flag is set.
        EXPECT_LE(tracker.reads.load(), cancel_at + threads - 1);
        EXPECT_LE(tracker.opened.load(), threads);
        EXPECT_EQ(tracker.open_now.load(), 0);
    }
}

// A render that cannot be made ends the taking of renders: the comparison fails with its reason
// after the one render, not after trying every channel.
TEST(CompareCancel, AFailedRenderEndsTheTakingOfRenders) {
    CountingReference tracker;
    tracker.failing = true;
    CompareOptions options;
    options.threads = 1;
    const CompareResult r = compare_song(streamed_song().build(), options, tracker);
    EXPECT_EQ(r.outcome, CompareOutcome::unplayable);
    EXPECT_NE(r.error.find("no such render"), std::string::npos) << r.error;
    EXPECT_EQ(tracker.opened.load(), 1);
}

// Live playback's comparison: a stop asked for in the middle of a long render ends it within a
// block, gives no result, and the destructor returns with its thread ended and no render open.
TEST(CompareCancel, TheLiveComparisonStopsWithinABlock) {
    CountingReference tracker;
    std::atomic<BackgroundComparison*> running{nullptr};
    std::atomic<int> reads_at_stop{0};
    std::promise<void> stopped;
    tracker.on_read = [&](int reads) {
        BackgroundComparison* comparison = running.load();
        if (reads < 5 || comparison == nullptr || reads_at_stop.load() != 0) return;
        reads_at_stop = reads;
        comparison->stop();
        stopped.set_value();
    };
    auto comparison = std::make_unique<BackgroundComparison>(
        streamed_song().build(), 48, false,
        [&tracker](std::span<const uint8_t> s3m, const CompareOptions& options) {
            return compare_song(s3m, options, tracker);
        });
    running = comparison.get();
    // Bounded: the render asked for is ten minutes long, its stop comes at its fifth block.
    ASSERT_EQ(stopped.get_future().wait_for(std::chrono::minutes(2)), std::future_status::ready);
    comparison.reset();
    EXPECT_EQ(tracker.reads.load(), reads_at_stop.load());
    EXPECT_EQ(tracker.opened.load(), 1);
    EXPECT_EQ(tracker.open_now.load(), 0);
}

#ifndef _WIN32

// In-process, the progress goes to the stream given and nowhere else; the report is the same.
TEST(CompareProgress, GoesWhereItIsAskedFor) {
    testing::TempDir dir;
    const std::string song = dir.path("song.s3m");
    testing::write_file(song, streamed_song().build());
    CompareRequest request;
    request.path = song;
    const QrnplayRun quiet = run_compare(request);
    if (quiet.exit_code == compare_exit::no_openmpt) GTEST_SKIP() << quiet.err;

    std::FILE* line = std::tmpfile();
    ASSERT_NE(line, nullptr);
    const QrnplayRun shown = run_compare(request, line);
    std::rewind(line);
    std::string text;
    for (int c = std::fgetc(line); c != EOF; c = std::fgetc(line)) text += char(c);
    std::fclose(line);
    EXPECT_EQ(shown.out, quiet.out);
    EXPECT_EQ(shown.err, quiet.err);
    EXPECT_EQ(shown.exit_code, quiet.exit_code);
    EXPECT_EQ(text.rfind("\rqrnplay: comparing, ", 0), 0u) << text;
    // Wiped at the end: blanks over the line, the cursor back at its start.
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.back(), '\r');
    EXPECT_EQ(text.find_last_not_of(" \r"), text.rfind("%")) << text;
    EXPECT_EQ(compare_progress_text(0.424), "qrnplay: comparing, 42 %");
}

// The program shows no progress where standard error is no terminal: a pipe, a file, a test.
TEST(CompareProgress, NotWrittenWhereStandardErrorIsNoTerminal) {
    testing::TempDir dir;
    const std::string song = dir.path("song.s3m");
    testing::write_file(song, streamed_song().build());
    for (const bool json : {false, true}) {
        const std::string err_path = dir.path("err.txt"), out_path = dir.path("out.txt");
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            if (json) {
                execl(QRNPLAY_EXE, QRNPLAY_EXE, "--compare", "--json", song.c_str(), nullptr);
            } else {
                execl(QRNPLAY_EXE, QRNPLAY_EXE, "--compare", song.c_str(), nullptr);
            }
            _exit(127);
        }
        const testing::ChildEnd end = testing::wait_for_child(pid, 120);
        ASSERT_FALSE(end.killed);
        ASSERT_TRUE(WIFEXITED(end.status));
        if (WEXITSTATUS(end.status) == compare_exit::no_openmpt) GTEST_SKIP();
        const std::vector<uint8_t> err = testing::read_file(err_path);
        const std::string err_text(err.begin(), err.end());
        EXPECT_EQ(err_text.find("comparing"), std::string::npos) << err_text;
        EXPECT_EQ(err_text.find('\r'), std::string::npos) << err_text;
        CompareRequest request;
        request.path = song;
        request.json = json;
        const std::vector<uint8_t> out = testing::read_file(out_path);
        EXPECT_EQ(std::string(out.begin(), out.end()), run_compare(request).out);
    }
}

// Where standard error is a terminal (a pseudo-terminal here), the program shows its progress
// there and wipes it; standard output holds the report alone.
TEST(CompareProgress, ShownWhereStandardErrorIsATerminal) {
    testing::TempDir dir;
    const std::string song = dir.path("song.s3m"), out_path = dir.path("out.txt");
    testing::write_file(song, streamed_song().build());
    int terminal = -1, other_end = -1;
    ASSERT_EQ(openpty(&terminal, &other_end, nullptr, nullptr, nullptr), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(other_end, 2);
        close(terminal);
        execl(QRNPLAY_EXE, QRNPLAY_EXE, "--compare", song.c_str(), nullptr);
        _exit(127);
    }
    close(other_end);
    fcntl(terminal, F_SETFL, O_NONBLOCK);
    std::string shown;
    char buffer[256];
    auto drain = [&] {
        for (ssize_t got = read(terminal, buffer, sizeof buffer); got > 0;
             got = read(terminal, buffer, sizeof buffer)) {
            shown.append(buffer, size_t(got));
        }
    };
    // Read what the terminal gets while the program runs, for at most two minutes.
    int status = -1;
    for (int waits = 0; waits < 1200 && status == -1; ++waits) {
        drain();
        if (waitpid(pid, &status, WNOHANG) != pid) {
            status = -1;
            usleep(100000);
        }
    }
    if (status == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "still running after two minutes";
    }
    drain();  // what came between the last read and the end
    close(terminal);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == compare_exit::no_openmpt) GTEST_SKIP();
    const std::vector<uint8_t> out = testing::read_file(out_path);
    const std::string report(out.begin(), out.end());
    ASSERT_NE(shown.find("qrnplay: comparing, "), std::string::npos) << shown;
    EXPECT_EQ(shown.back(), '\r') << shown;
    EXPECT_EQ(report.find("comparing"), std::string::npos);
}

#endif  // _WIN32

}  // namespace
}  // namespace s3m2qrn
