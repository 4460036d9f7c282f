// qrnplay against libopenmpt: each song of a table is built as an S3M, converted, rendered by
// the renderer from the Quarnel module and by libopenmpt from the S3M source, and the two
// signals are compared over their first 20 seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "compare/openmpt.h"
#include "convert/run.h"
#include "play/renderer.h"
#include "qrn/reader.h"
#include "testkit/s3m_builder.h"
#include "tests/support/rendered_song.h"
#include "tests/support/test_files.h"
#include "tests/support/tones.h"

namespace s3m2qrn {
namespace {

using testing::cmd;
using testing::looped_tone;
using testing::s3m_note;
using testing::S3mBuilder;
using testing::S3mInstrument;
using testing::S3mPattern;
using testing::unsigned8;

constexpr uint32_t rate = 44100;
constexpr double compared_seconds = 20.0;
constexpr double pi = 3.14159265358979323846;

// libopenmpt as a tracker plays the S3M, through the comparison's reference player: linear
// interpolation, no volume ramping, full stereo separation, the order list once. Interleaved
// stereo in -1..1.
std::vector<float> render_with_openmpt(const std::vector<uint8_t>& s3m) {
    std::string why;
    const std::unique_ptr<ReferencePlayer> openmpt = load_openmpt(why);
    EXPECT_NE(openmpt, nullptr) << why;
    if (openmpt == nullptr) return {};
    ReferenceRender render;
    EXPECT_TRUE(openmpt->render_mix(s3m, rate, size_t(compared_seconds * rate), 4096, render, why))
        << why;
    return render.frames;
}

std::vector<float> render_with_qrnplay(const std::vector<uint8_t>& s3m) {
    const std::vector<int16_t> pcm =
        testing::render(testing::module_of(s3m), size_t(compared_seconds * rate));
    std::vector<float> out(pcm.size());
    for (size_t k = 0; k < out.size(); ++k) out[k] = pcm[k] / 32768.0f;
    return out;
}

// Signal-to-noise ratio in dB of `test` against `reference` after scaling `test` by the gain
// that fits it best; the shorter signal counts as silence where it has ended.
double snr_db(const std::vector<float>& reference, const std::vector<float>& test) {
    const size_t n = std::max(reference.size(), test.size());
    auto at = [](const std::vector<float>& v, size_t k) {
        return k < v.size() ? double(v[k]) : 0.0;
    };
    double rt = 0, tt = 0, rr = 0;
    for (size_t k = 0; k < n; ++k) {
        rt += at(reference, k) * at(test, k);
        tt += at(test, k) * at(test, k);
        rr += at(reference, k) * at(reference, k);
    }
    const double gain = tt > 0 ? rt / tt : 0;
    double noise = 0;
    for (size_t k = 0; k < n; ++k) {
        const double d = at(reference, k) - gain * at(test, k);
        noise += d * d;
    }
    if (rr == 0) return -INFINITY;  // a silent reference proves nothing
    return noise > 0 ? 10 * std::log10(rr / noise) : INFINITY;
}

// An unlooped hit: a falling, decaying sine.
S3mInstrument hit(const char* name, int32_t c2spd) {
    std::vector<double> w;
    double ph = 0;
    for (int i = 0; i < 3000; ++i) {
        ph += 2 * pi * (0.05 - 0.03 * i / 3000.0);
        w.push_back(std::sin(ph) * std::exp(-i / 900.0));
    }
    S3mInstrument ins = S3mInstrument::sample8(name, unsigned8(w));
    ins.c2spd = c2spd;
    return ins;
}

// Songs with a panning table (the tracker's pan positions 3 and 12); `notes_and_volumes`
// leaves the channels their default pans.
S3mBuilder base_song(int channels) {
    S3mBuilder b;
    b.channel_settings = S3mBuilder::default_channels(channels);
    b.default_pan = 252;
    std::array<uint8_t, 32> pans{};
    for (int c = 0; c < 32; ++c) pans[size_t(c)] = uint8_t(0x20 | (c % 2 == 0 ? 3 : 12));
    b.panning_table = pans;
    b.instruments = {looped_tone("tone", 8363, 64), hit("hit", 16726),
                     looped_tone("high", 16726, 48)};
    return b;
}

struct OracleSong {
    const char* name;
    double target_db;    // what the renderer must reach
    double measured_db;  // what it reaches today (the README's table)
    S3mBuilder (*build)();
    const char* file = nullptr;  // a song of the tree, read in place of `build`
};

// A melody on channel 0 and a bass on channel 1, one note every 4 rows, so that every song
// has something for its effects to act on; `shift` moves the melody.
void melody(S3mPattern& p, int shift = 0) {
    static const int steps[16] = {0, 4, 7, 12, 11, 7, 4, 2, 0, 5, 9, 12, 14, 12, 9, 5};
    for (int r = 0; r < 64; r += 4) {
        const int n = 48 + steps[r / 4] + shift;
        p.note(r, 0, s3m_note(n / 12, n % 12), 1);
        if (r % 16 == 0) p.note(r, 1, s3m_note(3, (r / 16) * 2), 2);
    }
}

// Three or more orders of 64 rows: every song lasts beyond the 20 compared seconds.
S3mBuilder notes_and_volumes() {
    S3mBuilder b = base_song(4);
    b.default_pan = 0;
    b.panning_table.reset();
    S3mPattern p0, p1;
    melody(p0);
    melody(p1, 3);
    for (int r = 0; r < 64; r += 8) {
        p0.volume(r + 2, 0, uint8_t(8 * (r / 8)));  // volume column on a playing note
        p1.note(r, 2, s3m_note(5, r / 8), 3);       // the instrument's own volume
        p1.note(r + 4, 2, s3m_note(5, 7), 3).volume(r + 4, 2, 20);
    }
    p0.note(30, 3, s3m_note(4, 9), 3).note(34, 3, testing::note_off, 0);
    p1.note(40, 0, 255, 2);  // an instrument alone resets the volume
    // An instrument alone on a silent channel, then a note without one; on a playing channel,
    // an instrument alone with a volume, then a note without one (the new sample, that volume).
    p0.note(9, 3, 255, 1).volume(9, 3, 30).note(10, 3, s3m_note(4, 4), 0);
    p1.note(1, 3, s3m_note(4, 0), 1).note(5, 3, 255, 3).volume(5, 3, 20);
    p1.note(7, 3, s3m_note(4, 4), 0).note(12, 3, testing::note_off, 0);
    // Tone portamento on a channel that never played (the note starts), and on channels a
    // note off has cut (the sample starts again, sliding from the pitch it had).
    p0.note(41, 3, s3m_note(5, 0), 3).command(41, 3, cmd('G'), 0x10);
    p1.note(17, 3, s3m_note(5, 2), 3).command(17, 3, cmd('G'), 0x10);
    p1.note(3, 2, s3m_note(5, 0), 1).command(3, 2, cmd('G'), 0x10);
    b.add_pattern(p0).add_pattern(p1);
    b.orders = {0, 1, 0, 1};
    return b;
}

S3mBuilder speed_tempo_breaks_jumps() {
    S3mBuilder b = base_song(4);
    S3mPattern p0, p1, p2, p3;
    melody(p0);
    melody(p1, 2);
    melody(p2, 5);
    melody(p3, 7);
    p0.command(0, 2, cmd('A'), 4).command(16, 2, cmd('T'), 150).command(32, 2, cmd('A'), 7);
    p0.command(48, 3, cmd('T'), 132);                               // 835.2 frames a tick
    p1.command(40, 3, cmd('C'), 0x16);                              // to row 16 of the next order
    p2.command(20, 2, cmd('T'), 125).command(33, 2, cmd('B'), 4);   // skips order 3
    p3.command(30, 3, cmd('B'), 5).command(30, 1, cmd('C'), 0x12);  // order 5, row 12
    p3.command(8, 2, cmd('A'), 3);
    // Tempo slides (T0x down, T1x up, T10 by nothing) and A00, which changes nothing.
    p1.command(2, 2, cmd('T'), 0x05).command(3, 2, cmd('T'), 0x05).command(6, 2, cmd('T'), 0x1F);
    p1.command(7, 2, cmd('T'), 0x10).command(9, 2, cmd('A'), 0x00);
    b.add_pattern(p0).add_pattern(p1).add_pattern(p2).add_pattern(p3);
    b.orders = {0, 1, 2, 1, 3, 0};
    return b;
}

S3mBuilder slides() {
    S3mBuilder b = base_song(4);
    S3mPattern p0, p1;
    melody(p0);
    melody(p1, -2);
    for (int r = 0; r < 64; r += 8) {
        p0.command(r + 1, 0, cmd('D'), 0x04).command(r + 2, 0, cmd('D'), 0x04);
        p0.command(r + 3, 0, cmd('D'), 0x30).command(r + 5, 0, cmd('D'), 0xF2);
        p0.command(r + 6, 0, cmd('D'), 0x3F);
        p1.command(r + 1, 0, cmd('F'), 0x06).command(r + 2, 0, cmd('E'), 0x03);
        p1.command(r + 5, 0, cmd('F'), 0xF4).command(r + 6, 0, cmd('E'), 0xE8);
        p1.command(r + 7, 0, cmd('E'), 0xF2);
        p1.command(r + 1, 1, cmd('D'), 0x0F).command(r + 2, 1, cmd('D'), 0xF0);
    }
    b.add_pattern(p0).add_pattern(p1);
    b.orders = {0, 1, 0, 1};
    return b;
}

S3mBuilder portamentos() {
    S3mBuilder b = base_song(4);
    S3mPattern p0, p1;
    melody(p0);
    melody(p1, 4);
    for (int r = 2; r < 64; r += 8) {
        p0.note(r, 0, s3m_note(5, (r / 8) % 12), 0).command(r, 0, cmd('G'), 0x08);
        p0.command(r + 1, 0, cmd('G'), 0x08);
        p1.note(r, 0, s3m_note(3, 7), 0).command(r, 0, cmd('G'), 0x20);
        p1.command(r + 1, 0, cmd('L'), 0x02).command(r + 2, 0, cmd('L'), 0x20);
        p0.note(r + 4, 2, s3m_note(4, 0), 3).command(r + 5, 2, cmd('F'), 0x10);
        // A note with another instrument: the playing sample slides to the note's pitch for
        // that instrument (at half the rate, an octave lower).
        if (r + 6 < 64) p0.note(r + 6, 2, s3m_note(4, 7), 1).command(r + 6, 2, cmd('G'), 0x20);
        p1.note(r + 4, 2, s3m_note(5, 0), 3).command(r + 5, 2, cmd('E'), 0x18);
    }
    b.add_pattern(p0).add_pattern(p1);
    b.orders = {0, 1, 0, 1};
    return b;
}

S3mBuilder vibrato_and_tremolo() {
    S3mBuilder b = base_song(4);
    S3mPattern p0, p1;
    melody(p0);
    melody(p1, 1);
    for (int r = 0; r < 64; r += 4) {
        p0.command(r + 1, 0, cmd('H'), 0x46).command(r + 2, 0, cmd('H'), 0x83);
        p0.command(r + 3, 0, cmd('U'), 0x6F);
        p1.command(r + 1, 0, cmd('R'), 0x48).command(r + 2, 0, cmd('R'), 0xA4);
        p1.command(r + 3, 0, cmd('K'), 0x02);
        p0.command(r, 1, cmd('R'), 0x36);
    }
    b.add_pattern(p0).add_pattern(p1);
    b.orders = {0, 1, 0, 1};
    return b;
}

S3mBuilder arpeggio_retrigger_cut_delay() {
    S3mBuilder b = base_song(4);
    S3mPattern p0, p1;
    melody(p0);
    melody(p1, -3);
    for (int r = 0; r < 64; r += 4) {
        p0.command(r, 0, cmd('J'), 0x37).command(r + 1, 0, cmd('J'), 0x47);
        p0.note(r + 2, 2, s3m_note(4, 0), 2).command(r + 2, 2, cmd('Q'), 0x02);
        p0.command(r + 3, 2, cmd('Q'), 0x03);
        p1.note(r + 1, 2, s3m_note(5, 4), 3).command(r + 1, 2, cmd('S'), 0xC3);
        p1.note(r + 2, 3, s3m_note(5, 7), 3).command(r + 2, 3, cmd('S'), 0xD2);
        p1.command(r, 0, cmd('S'), 0xD1);
        // SC0 cuts nothing, SD0 never plays its cell, Q goes on counting across rows.
        p0.command(r + 3, 0, cmd('S'), 0xC0);
        if (r % 8 == 0) p1.note(r + 3, 2, s3m_note(4, 2), 2).command(r + 3, 2, cmd('S'), 0xD0);
    }
    for (int r = 0; r < 64; r += 16) {
        p1.note(r + 8, 1, s3m_note(4, 0), 2).command(r + 9, 1, cmd('Q'), 0x04);
        p1.command(r + 10, 1, cmd('Q'), 0x05);
    }
    b.add_pattern(p0).add_pattern(p1);
    b.orders = {0, 1, 0, 1};
    return b;
}

S3mBuilder pans() {
    S3mBuilder b = base_song(4);
    S3mPattern p0, p1;
    melody(p0);
    melody(p1, 2);
    for (int r = 0; r < 64; r += 4) {
        p0.command(r + 1, 0, cmd('X'), uint8_t(r * 2));
        p0.command(r + 2, 1, cmd('S'), uint8_t(0x80 | (r / 4)));
        p1.volume(r + 1, 0, uint8_t(128 + r));  // volume-column pan positions
        p1.command(r + 3, 1, cmd('X'), uint8_t(0x80 - r));
    }
    b.add_pattern(p0).add_pattern(p1);
    b.orders = {0, 1, 0, 1};
    return b;
}

// Zero parameters that continue the channel's last vibrato, tone portamento, tremolo and
// sample offset.
S3mBuilder effect_memory() {
    S3mBuilder b = base_song(4);
    S3mPattern p0, p1;
    melody(p0);
    melody(p1, 2);
    for (int r = 0; r < 64; r += 8) {
        p0.command(r + 1, 0, cmd('H'), 0x46).command(r + 2, 0, cmd('H'), 0x00);
        p0.command(r + 3, 0, cmd('D'), 0x01).command(r + 4, 0, cmd('H'), 0x00);
        p0.note(r + 5, 0, s3m_note(5, 0), 0).command(r + 5, 0, cmd('G'), 0x10);
        p0.command(r + 6, 0, cmd('G'), 0x00).command(r + 7, 0, cmd('G'), 0x00);
        p1.command(r + 1, 0, cmd('R'), 0x48).command(r + 2, 0, cmd('R'), 0x00);
        p1.note(r + 2, 2, s3m_note(4, 0), 2).command(r + 2, 2, cmd('O'), 0x04);
        p1.note(r + 6, 2, s3m_note(4, 5), 2).command(r + 6, 2, cmd('O'), 0x00);
    }
    b.add_pattern(p0).add_pattern(p1);
    b.orders = {0, 1, 0, 1};
    return b;
}

// Sample offsets inside and past the end of a looped and an unlooped sample; slides past the
// highest pitch (the note stops) and the lowest.
S3mBuilder offsets_and_limits() {
    S3mBuilder b = base_song(4);
    S3mPattern p0, p1;
    melody(p0);
    melody(p1);
    for (int r = 0; r < 64; r += 8) {
        p0.note(r + 2, 2, s3m_note(4, 0), 2).command(r + 2, 2, cmd('O'), r % 16 ? 0x20 : 0x08);
        p0.note(r + 5, 3, s3m_note(4, 0), 1).command(r + 5, 3, cmd('O'), r % 16 ? 0x10 : 0x04);
    }
    for (int r = 0; r < 64; r += 16) {
        p1.note(r + 2, 2, s3m_note(7, 0), 1);
        for (int k = 3; k < 10; ++k) p1.command(r + k, 2, cmd('F'), 0x40);
        p1.note(r + 2, 3, s3m_note(1, 0), 1);
        for (int k = 3; k < 12; ++k) p1.command(r + k, 3, cmd('E'), 0x7F);
    }
    b.add_pattern(p0).add_pattern(p1);
    b.orders = {0, 1, 0, 1};
    return b;
}

const OracleSong oracle_songs[] = {
    {"notes_and_volumes", 30, 45.7, notes_and_volumes},
    {"speed_tempo_breaks_jumps", 30, 78.9, speed_tempo_breaks_jumps},
    {"pans", 30, 49.2, pans},
    {"slides", 20, 36.0, slides},
    {"portamentos", 20, 38.6, portamentos},
    {"vibrato_and_tremolo", 20, 39.9, vibrato_and_tremolo},
    {"arpeggio_retrigger_cut_delay", 20, 69.5, arpeggio_retrigger_cut_delay},
    {"effect_memory", 20, 43.2, effect_memory},
    {"offsets_and_limits", 20, 81.5, offsets_and_limits},
    // Its 16-bit samples lose their low byte and some of its cells recall remembered values:
    // the song shows what a real piece sounds like, under the lower target.
    {"example_sketch", 20, 40.1, nullptr, "examples/sketch.s3m"},
};

void PrintTo(const OracleSong& song, std::ostream* os) { *os << song.name; }

class PlayOracle : public ::testing::TestWithParam<OracleSong> {};

TEST_P(PlayOracle, MatchesLibopenmpt) {
    const std::vector<uint8_t> s3m =
        GetParam().file != nullptr
            ? testing::read_file(std::string(S3M2QRN_SOURCE_DIR) + "/" + GetParam().file)
            : GetParam().build().build();
    const std::vector<float> reference = render_with_openmpt(s3m);
    const std::vector<float> played = render_with_qrnplay(s3m);
    ASSERT_GE(reference.size(), size_t(compared_seconds * rate) * 2) << "the song is too short";
    const double snr = snr_db(reference, played);
    std::printf("SNR %-30s %6.1f dB\n", GetParam().name, snr);
    EXPECT_GE(snr, GetParam().target_db);
    // A change that costs more than 6 dB has changed how something plays, even above target.
    EXPECT_GE(snr, GetParam().measured_db - 6) << "well below the figure of the README";
}

INSTANTIATE_TEST_SUITE_P(Songs, PlayOracle, ::testing::ValuesIn(oracle_songs),
                         [](const ::testing::TestParamInfo<OracleSong>& song) {
                             return std::string(song.param.name);
                         });

}  // namespace
}  // namespace s3m2qrn
