// qrnplay's command and renderer on small songs: the WAV file, where a song ends, the options
// and the refusal of a module that is not valid.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "core/bytes.h"
#include "play/renderer.h"
#include "play/wav.h"
#include "programs/qrnplay/qrnplay.h"
#include "testkit/s3m_builder.h"
#include "tests/support/rendered_song.h"
#include "tests/support/test_files.h"

namespace s3m2qrn {
namespace {

using testing::cmd;
using testing::s3m_note;
using testing::S3mBuilder;
using testing::S3mInstrument;
using testing::S3mPattern;

// At speed 6 and tempo 125 a tick is 882 frames at 44100 Hz.
constexpr uint64_t row_frames = 6 * 882;

// A song whose channel 0 plays a looped square wave from its first row: it sounds all along.
S3mBuilder song(std::vector<S3mPattern> patterns, std::vector<uint8_t> orders) {
    // Callers pass the patterns by value, so the note added below goes into this copy and the
    // caller's patterns stay unchanged.
    S3mBuilder b;
    std::vector<uint8_t> square;
    // One period is 32 samples: 16 at 200 and 16 at 56, which sit 72 either side of 128.
    for (int i = 0; i < 512; ++i) square.push_back(i % 32 < 16 ? 200 : 56);
    S3mInstrument ins = S3mInstrument::sample8("square", square);
    // Looping over all 512 samples keeps channel 0 sounding until the song ends.
    // SongEndsWhereAPlayerDetectsIt depends on this when it checks for a non-zero sample near the
    // end.
    ins.loop_end = 512;
    ins.flags = 1;
    b.instruments = {ins};
    // The note goes into pattern 0. Every order list used in this file starts with 0, so the
    // square sounds from the first row played.
    patterns[0].note(0, 0, s3m_note(4, 0), 1);
    for (const S3mPattern& p : patterns) b.add_pattern(p);
    b.orders = std::move(orders);
    return b;
}

struct Wav {
    uint32_t rate = 0;
    int channels = 0;
    std::vector<int16_t> samples;
    // Zero channels, as left by a file too short for a header, gives 0 frames instead of a
    // division by zero.
    uint64_t frames() const { return channels ? samples.size() / size_t(channels) : 0; }
};

// Reads back a file qrnplay wrote, checking the header against the data that follows.
Wav read_wav(const std::string& path) {
    const std::vector<uint8_t> f = testing::read_file(path);
    Wav w;
    EXPECT_GE(f.size(), wav_header_size);
    if (f.size() < wav_header_size) return w;
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
    // Each 32-bit size is assembled from two little-endian 16-bit halves. The RIFF size excludes
    // only the "RIFF" tag and the size field itself, hence the 8.
    EXPECT_EQ(get_le16(&f[4]) | get_le16(&f[6]) << 16, f.size() - 8);
    EXPECT_EQ(get_le16(&f[40]) | get_le16(&f[42]) << 16, f.size() - wav_header_size);
    // In a standard PCM header the channel count is at offset 22 and the rate at 24 to 27.
    w.channels = int(get_le16(&f[22]));
    w.rate = get_le16(&f[24]) | get_le16(&f[26]) << 16;
    // The condition k + 1 < f.size() drops a trailing odd byte rather than reading past the end.
    for (size_t k = wav_header_size; k + 1 < f.size(); k += 2)
        w.samples.push_back(int16_t(uint16_t(get_le16(&f[k]))));
    return w;
}

TEST(PlayWav, HeaderOfSixteenBitPcm) {
    // The third argument counts frames. 1000 stereo 16-bit frames give a data size of 4000
    // (0x0FA0) and a RIFF size of 4036 (0x0FC4). The byte rate is 44100 × 4 = 176400 (0xB110) and
    // the block align is 4.
    const auto h = wav_header(44100, 2, 1000);
    const std::vector<uint8_t> expected = {
        'R', 'I', 'F', 'F', 0xC4, 0x0F, 0,   0,   'W', 'A',  'V',  'E',  'f', 'm',  't',
        ' ', 16,  0,   0,   0,    1,    0,   2,   0,   0x44, 0xAC, 0,    0,   0x10, 0xB1,
        2,   0,   4,   0,   16,   0,    'd', 'a', 't', 'a',  0xA0, 0x0F, 0,   0};
    EXPECT_EQ(std::vector<uint8_t>(h.begin(), h.end()), expected);
    // Sizes beyond the 32-bit fields are capped, never wrapped.
    const auto big = wav_header(48000, 1, uint64_t(1) << 32);
    EXPECT_EQ(get_le16(&big[40]) | get_le16(&big[42]) << 16, 0xFFFFFFFEu - 36);
    EXPECT_EQ(get_le16(&big[4]) | get_le16(&big[6]) << 16, 0xFFFFFFFEu);
}

struct EndCase {
    const char* name;
    std::vector<S3mPattern> patterns;
    std::vector<uint8_t> orders;
    uint64_t rows;  // rows played before the song ends
};

std::vector<EndCase> end_cases() {
    // The C parameter is read as two decimal digits: 0x10 means row 10 and 0x05 means row 5. B09
    // jumps past the two-order list, which ends the song.
    S3mPattern plain, back_jump, loop_into_middle, break_pattern, far_jump;
    back_jump.command(8, 1, cmd('B'), 0);
    loop_into_middle.command(20, 2, cmd('B'), 1).command(20, 3, cmd('C'), 0x10);
    break_pattern.command(9, 0, cmd('C'), 0x05);
    far_jump.command(3, 0, cmd('B'), 9);
    // An order list of {0, 1, 0} plays pattern 0 twice, because the end is detected by order
    // position, not by pattern. The break case plays rows 0 to 9 of the first order, then rows 5
    // to 63 of the next: 10 + 59.
    return {
        {"order list played once", {plain, plain}, {0, 1, 0}, 3 * 64},
        {"jump back to the first order", {plain, back_jump}, {0, 1}, 64 + 9},
        {"loop into rows already played", {plain, loop_into_middle}, {0, 1}, 64 + 21},
        {"break into the next order", {break_pattern, plain}, {0, 1}, 10 + 59},
        {"jump past the order list", {plain, far_jump}, {0, 1}, 64 + 4},
    };
}

TEST(PlayRenderer, SongEndsWhereAPlayerDetectsIt) {
    for (const EndCase& c : end_cases()) {
        SCOPED_TRACE(c.name);
        const QrnModule module = testing::module_of(song(c.patterns, c.orders));
        ASSERT_TRUE(module.valid());
        Renderer renderer(module, RenderSettings{});
        // The 60-second cap is far beyond the longest case (192 rows × 5292 = 1,016,064 frames,
        // about 23 s), so a shorter output shows that the renderer stopped by itself.
        const std::vector<int16_t> out = testing::render(renderer, 44100 * 60);
        const size_t frames = out.size() / 2;
        // For example, the back jump gives 73 rows × 5292 = 386,316 frames.
        EXPECT_EQ(frames, c.rows * row_frames);
        EXPECT_TRUE(renderer.finished());
        // The note sounds up to the end: the end is not silence that stopped early.
        EXPECT_NE(out[2 * (frames - 100)], 0);
    }
}

class QrnplayCli : public ::testing::Test {
protected:
    std::string module(const S3mBuilder& b) {
        testing::write_file(dir.path("song.qrn"), testing::quarnel_of(b));
        return dir.path("song.qrn");
    }
    // The version string given here is what --version must print at the end of CommandLineErrors.
    QrnplayRun run(std::vector<std::string> args) { return run_qrnplay(args, "9.8.7"); }
    testing::TempDir dir;
};

TEST_F(QrnplayCli, OptionsShapeTheWavFile) {
    S3mPattern p;
    // Four orders of 64 rows make 256 × 5292 = 1,354,752 frames, which is 30.72 s at 44100 Hz.
    // That figure appears in the expected message.
    const std::string path = module(song({p}, {0, 0, 0, 0}));
    // --render writes the WAV file beside the module; the module alone plays it instead.
    QrnplayRun r = run({path, "--render"});
    ASSERT_EQ(r.exit_code, qrnplay_exit::ok) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "qrnplay: wrote \"" + dir.path("song.wav") + "\": 30.72 s, 44100 Hz, stereo\n");
    const Wav stereo = read_wav(dir.path("song.wav"));
    EXPECT_EQ(stereo.rate, 44100u);
    EXPECT_EQ(stereo.channels, 2);
    EXPECT_EQ(stereo.frames(), 4 * 64 * row_frames);

    ASSERT_EQ(run({path, "-o", dir.path("cut.wav"), "--seconds", "1.5"}).exit_code, 0);
    // 1.5 s × 44100 = 66150 frames.
    EXPECT_EQ(read_wav(dir.path("cut.wav")).frames(), 66150u);

    ASSERT_EQ(run({path, "-o", dir.path("mono.wav"), "--mono"}).exit_code, 0);
    const Wav mono = read_wav(dir.path("mono.wav"));
    EXPECT_EQ(mono.channels, 1);
    ASSERT_EQ(mono.frames(), stereo.frames());
    // Every 997th frame is sampled so the checks spread across the whole song. The tolerance of 1
    // allows for rounding of the halved sum.
    for (size_t k = 0; k < mono.frames(); k += 997) {
        const int both = stereo.samples[2 * k] + stereo.samples[2 * k + 1];
        EXPECT_NEAR(mono.samples[k], both / 2.0, 1.0) << "frame " << k;
    }

    ASSERT_EQ(run({path, "-o", dir.path("low.wav"), "--rate", "22050"}).exit_code, 0);
    const Wav low = read_wav(dir.path("low.wav"));
    EXPECT_EQ(low.rate, 22050u);
    // 1,354,752 / 2 = 677,376 frames exactly, so no frame is lost or added by the halving.
    EXPECT_EQ(low.frames(), stereo.frames() / 2);
    // The same square wave: 16 samples high, 16 low at 8363 Hz, so about 2.6 frames per
    // sample at 22050 Hz; the signal changes sign as often as at 44100 Hz, at half the frames.
    auto crossings = [](const Wav& w, size_t frames) {
        int n = 0;
        for (size_t k = 1; k < frames; ++k)
            n += (w.samples[size_t(w.channels) * k] > 0) !=
                 (w.samples[size_t(w.channels) * (k - 1)] > 0);
        return n;
    };
    // A 32-sample period at 8363 Hz is about 261 cycles a second, so about 523 sign changes in
    // each one-second window. The ±2 allows for where the windows cut the wave.
    EXPECT_NEAR(crossings(low, 22050), crossings(stereo, 44100), 2);
}

TEST_F(QrnplayCli, CommandLineErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string first_line;
    };
    const Case cases[] = {
        {{}, "qrnplay: no file given"},
        {{"a.qrn", "b.qrn"}, "qrnplay: more than one file given"},
        {{"a.qrn", "--loud"}, "qrnplay: unknown option --loud"},
        {{"a.qrn", "-o"}, "qrnplay: -o needs a file name"},
        {{"a.qrn", "--seconds", "0"},
         "qrnplay: --seconds takes a number above 0 and up to 86400, not \"0\""},
        {{"a.qrn", "--seconds", "2x"},
         "qrnplay: --seconds takes a number above 0 and up to 86400, not \"2x\""},
        {{"a.qrn", "--rate", "7999"},
         "qrnplay: --rate takes a number from 8000 to 192000, not \"7999\""},
        {{"a.qrn", "--rate"}, "qrnplay: --rate needs a number"},
        {{"a.qrn", "-o", "a.qrn"}, "qrnplay: the WAV file would overwrite the module"},
        {{"a.qrn", "--start", "256"}, "qrnplay: --start takes a number from 0 to 255, not \"256\""},
        {{"a.qrn", "--buffer", "4"}, "qrnplay: --buffer takes a number from 5 to 2000, not \"4\""},
        {{"a.qrn", "--buffer"}, "qrnplay: --buffer takes a number from 5 to 2000"},
        {{"--watch", "a.s3m", "-maxinstr", "129"},
         "qrnplay: -maxinstr takes a number from 1 to 128, not \"129\""},
        {{"a.qrn", "--device", ""}, "qrnplay: --device needs a device name"},
        {{"a.qrn", "--rate", "22050"},
         "qrnplay: --rate and --mono are for WAV files (-o, --render)"},
        {{"a.qrn", "--mono"}, "qrnplay: --rate and --mono are for WAV files (-o, --render)"},
        {{"a.qrn", "--render", "--loop"},
         "qrnplay: --start, --loop, --buffer, --device and -maxinstr are for playing"},
        {{"a.qrn", "-o", "a.wav", "--start", "1"},
         "qrnplay: --start, --loop, --buffer, --device and -maxinstr are for playing"},
        {{"--watch", "a.s3m", "--render"},
         "qrnplay: --render writes a WAV file: it does not go with --watch"},
    };
    for (const Case& c : cases) {
        QrnplayRun r = run(c.args);
        EXPECT_EQ(r.exit_code, qrnplay_exit::usage);
        // Only the first line of standard error is compared. The check below requires every usage
        // error to also print the usage text.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_line);
        EXPECT_NE(r.err.find("usage: qrnplay FILE.qrn"), std::string::npos);
    }
    EXPECT_EQ(run({"--version"}).out, "qrnplay 9.8.7\n");
    // A module that does not exist and a WAV file in a directory that does not exist map to
    // different exit codes.
    EXPECT_EQ(run({dir.path("missing.qrn"), "--render"}).exit_code, qrnplay_exit::unreadable);
    S3mPattern p;
    EXPECT_EQ(run({module(song({p}, {0})), "-o", dir.path("no/such/dir.wav")}).exit_code,
              qrnplay_exit::unwritable);
}

// Without -o or --render the command line asks for live playback; reading it reads and writes
// nothing.
TEST_F(QrnplayCli, CommandLineWithoutAWavFileAsksForLivePlayback) {
    struct Case {
        std::vector<std::string> args;
        LiveOptions expected;
    };
    LiveOptions plain;
    plain.path = "a.qrn";
    LiveOptions every = plain;
    every.start_order = 3;
    every.loop = true;
    every.buffer_ms = 40;
    every.device = "Speakers";
    every.seconds = 2.5;
    LiveOptions watch;
    watch.path = "song.s3m";
    watch.watch = true;
    watch.max_instruments = 99;
    watch.output_dir = "out";
    // The order of options and the file name is free, and -MAXINSTR in upper case is accepted.
    // With --watch, -o names an output directory rather than a WAV file.
    const Case cases[] = {
        {{"a.qrn"}, plain},
        {{"--start", "3", "--loop", "a.qrn", "--buffer", "40", "--device", "Speakers", "--seconds",
          "2.5"},
         every},
        {{"--watch", "-MAXINSTR", "99", "song.s3m", "-o", "out"}, watch},
    };
    for (const Case& c : cases) {
        // Only parsing runs here. The check of a.wav at the end confirms that parsing writes no
        // file.
        const QrnplayRequest r = parse_qrnplay(c.args, "9.8.7");
        ASSERT_TRUE(std::holds_alternative<LiveOptions>(r));
        const LiveOptions& o = std::get<LiveOptions>(r);
        const LiveOptions& e = c.expected;
        EXPECT_EQ(o.path, e.path);
        EXPECT_EQ(o.watch, e.watch);
        EXPECT_EQ(o.max_instruments, e.max_instruments);
        EXPECT_EQ(o.output_dir, e.output_dir);
        EXPECT_EQ(o.start_order, e.start_order);
        EXPECT_EQ(o.loop, e.loop);
        EXPECT_EQ(o.buffer_ms, e.buffer_ms);
        EXPECT_EQ(o.device, e.device);
        EXPECT_EQ(o.seconds, e.seconds);
    }
    EXPECT_TRUE(std::holds_alternative<RenderRequest>(parse_qrnplay({"a.qrn", "--render"}, "")));
    EXPECT_TRUE(std::holds_alternative<CompareRequest>(parse_qrnplay({"--compare", "a.s3m"}, "")));
    EXPECT_FALSE(std::filesystem::exists(dir.path("a.wav")));
}

TEST_F(QrnplayCli, RefusesAModuleThatIsNotValid) {
    S3mPattern p;
    std::vector<uint8_t> qrn = testing::quarnel_of(song({p}, {0}));
    // Overwriting one byte inside the signature produces exactly one violation, which is reported
    // at offset 1080.
    qrn[1080] = 'X';  // the signature
    testing::write_file(dir.path("bad.qrn"), qrn);
    QrnplayRun r = run({dir.path("bad.qrn"), "-o", dir.path("bad.wav")});
    EXPECT_EQ(r.exit_code, qrnplay_exit::invalid);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
              "qrnplay: \"" + dir.path("bad.qrn") + "\" is not valid: 1 violation");
    EXPECT_NE(r.err.find("\n  offset 1080: signature is not \"S3MP\"\n"), std::string::npos);
    // A module that fails validation leaves no WAV file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.path("bad.wav")));
}

}  // namespace
}  // namespace s3m2qrn
