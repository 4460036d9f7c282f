// Builds the bundled example song, "Quarnel Sketch", deterministically: a short piece in
// C minor for lead, bass, chords and drums, with synthesized 8-bit and 16-bit samples, saved
// as ScreamTracker 3.20 saves a song, so that players pick that tracker's rules for it.
//
//   make_example_song examples/sketch.s3m

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "testkit/s3m_builder.h"

using namespace s3m2qrn::testing;

namespace {

constexpr double pi = 3.14159265358979323846;

// The song stores unsigned samples (sample format 2).
std::vector<uint8_t> unsigned8(const std::vector<double>& wave) {
    std::vector<uint8_t> out;
    for (double v : wave)
        out.push_back(uint8_t(std::lround(std::clamp(v, -1.0, 1.0) * 127.0) + 128));
    return out;
}

S3mInstrument unsigned16(const char* name, const std::vector<double>& wave) {
    S3mInstrument ins;
    ins.name = name;
    ins.length = int32_t(wave.size());
    ins.flags = 4;
    for (double v : wave) {
        uint16_t s = uint16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0) + 32768);
        ins.data.push_back(uint8_t(s));
        ins.data.push_back(uint8_t(s >> 8));
    }
    return ins;
}

// 16-bit lead: a soft pulse of 64-sample cycles, looped over its last half.
S3mInstrument lead() {
    std::vector<double> w;
    for (int i = 0; i < 4096; ++i) {
        double phase = (i % 64) / 64.0;
        double pulse = phase < 0.3 ? 0.6 : -0.6;
        double saw = 2.0 * phase - 1.0;
        w.push_back(0.7 * pulse + 0.3 * saw);
    }
    S3mInstrument ins = unsigned16("Pulse lead", w);
    ins.loop_begin = 2048;
    ins.loop_end = 4096;
    ins.flags |= 1;
    ins.volume = 48;
    return ins;
}

// 8-bit bass: a looped triangle.
S3mInstrument bass() {
    std::vector<double> w;
    for (int i = 0; i < 1024; ++i) {
        double phase = (i % 128) / 128.0;
        w.push_back(phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase);
    }
    S3mInstrument ins = S3mInstrument::sample8("Triangle bass", unsigned8(w));
    ins.loop_begin = 0;
    ins.loop_end = 1024;
    ins.flags = 1;
    ins.volume = 56;
    return ins;
}

// 16-bit kick: a sine falling in pitch, decaying.
S3mInstrument kick() {
    std::vector<double> w;
    double phase = 0;
    for (int i = 0; i < 3200; ++i) {
        double t = i / 8363.0;
        phase += 2 * pi * (50.0 + 120.0 * std::exp(-t * 30.0)) / 8363.0;
        w.push_back(std::sin(phase) * std::exp(-t * 9.0));
    }
    S3mInstrument ins = unsigned16("Kick", w);
    ins.c2spd = 8363;
    return ins;
}

// 8-bit snare: noise from a fixed linear congruential generator, decaying.
S3mInstrument snare() {
    std::vector<double> w;
    uint32_t seed = 20261212;
    for (int i = 0; i < 2400; ++i) {
        seed = seed * 1664525u + 1013904223u;
        double noise = ((seed >> 16) & 0xFFFF) / 32768.0 - 1.0;
        double tone = std::sin(2 * pi * 180.0 * i / 16726.0);
        w.push_back((0.8 * noise + 0.3 * tone) * std::exp(-i / 500.0));
    }
    S3mInstrument ins = S3mInstrument::sample8("Snare", unsigned8(w));
    ins.c2spd = 16726;
    ins.volume = 50;
    return ins;
}

// 8-bit chord voice: a looped organ tone.
S3mInstrument organ() {
    std::vector<double> w;
    for (int i = 0; i < 512; ++i) {
        double x = 2 * pi * i / 64.0;
        w.push_back(0.5 * std::sin(x) + 0.25 * std::sin(2 * x) + 0.15 * std::sin(3 * x));
    }
    S3mInstrument ins = S3mInstrument::sample8("Organ", unsigned8(w));
    ins.loop_end = 512;
    ins.flags = 1;
    ins.volume = 40;
    return ins;
}

enum Instrument : uint8_t {
    Lead = 1,
    Bass,
    Kick,
    Snare,
    Organ
};
enum Channel {
    lead_ch = 0,
    bass_ch,
    kick_ch,
    snare_ch,
    chord_ch
};

constexpr uint8_t C = 0, D = 2, Eb = 3, F = 5, G = 7, Ab = 8, Bb = 10;

void drums(S3mPattern& p, int rows, bool fill) {
    for (int r = 0; r < rows; r += 8) p.note(r, kick_ch, s3m_note(4, C), Kick);
    for (int r = 4; r < rows; r += 8) p.note(r, snare_ch, s3m_note(5, C), Snare);
    if (fill) {
        // A retriggered snare roll and a delayed last hit.
        p.note(rows - 4, snare_ch, s3m_note(5, C), Snare)
            .command(rows - 4, snare_ch, cmd('Q'), 0x03);
        p.note(rows - 2, snare_ch, s3m_note(5, C), Snare)
            .command(rows - 2, snare_ch, cmd('Q'), 0x00);
        p.note(rows - 1, kick_ch, s3m_note(4, C), Kick).command(rows - 1, kick_ch, cmd('S'), 0xD3);
    }
}

void bass_line(S3mPattern& p, const uint8_t (&roots)[4]) {
    for (int bar = 0; bar < 4; ++bar) {
        for (int step = 0; step < 16; step += 4) {
            int r = bar * 16 + step;
            uint8_t octave = step == 8 ? 3 : 2;
            p.note(r, bass_ch, s3m_note(octave, roots[bar]), Bass);
            // Staccato: cut the note short.
            p.command(r + 2, bass_ch, cmd('S'), 0xC2);
        }
    }
}

S3mPattern intro() {
    S3mPattern p;
    p.command(0, lead_ch, cmd('A'), 6).command(0, bass_ch, cmd('T'), 132);
    uint8_t roots[4] = {C, Ab, Eb, Bb};
    bass_line(p, roots);
    drums(p, 64, false);
    // Chords: arpeggio with memory, then a fade with volume slides that recall their value.
    const uint8_t arps[4] = {0x37, 0x47, 0x37, 0x47};
    for (int bar = 0; bar < 4; ++bar) {
        p.note(bar * 16, chord_ch, s3m_note(4, roots[bar]), Organ)
            .command(bar * 16, chord_ch, cmd('J'), arps[bar]);
        for (int r = 1; r < 8; ++r) p.command(bar * 16 + r, chord_ch, cmd('J'), 0);
        p.command(bar * 16 + 8, chord_ch, cmd('D'), 0x02);
        for (int r = 9; r < 16; ++r) p.command(bar * 16 + r, chord_ch, cmd('D'), 0);
    }
    return p;
}

S3mPattern melody(bool answer) {
    S3mPattern p;
    uint8_t roots[4] = {C, F, G, C};
    if (answer) roots[3] = G;
    bass_line(p, roots);
    drums(p, 64, answer);
    struct Step {
        int row;
        uint8_t octave, semitone;
    };
    const Step call[] = {{0, 5, G},   {4, 5, Eb}, {8, 5, F},  {12, 5, G},  {16, 6, C}, {24, 5, Bb},
                         {32, 5, Ab}, {36, 5, G}, {40, 5, F}, {48, 5, Eb}, {56, 5, D}};
    const Step reply[] = {{0, 5, Eb}, {4, 5, F},  {8, 5, G},   {16, 5, Bb}, {20, 5, Ab},
                          {24, 5, G}, {32, 5, F}, {40, 5, Eb}, {44, 5, D},  {48, 5, C}};
    if (!answer) {
        for (const Step& s : call) p.note(s.row, lead_ch, s3m_note(s.octave, s.semitone), Lead);
        // Vibrato on the long notes, a tone portamento into the top note.
        for (int r = 18; r < 24; ++r) p.command(r, lead_ch, cmd('H'), r == 18 ? 0x46 : 0);
        p.note(16, lead_ch, s3m_note(6, C), 0).command(16, lead_ch, cmd('G'), 0x20);
        p.command(17, lead_ch, cmd('G'), 0);
        p.command(50, lead_ch, cmd('U'), 0x83);
        // Fine and extra-fine slides.
        p.command(26, lead_ch, cmd('E'), 0xF2).command(28, lead_ch, cmd('F'), 0xE8);
        p.command(30, lead_ch, cmd('E'), 0);
        // Pan the chords across.
        p.note(0, chord_ch, s3m_note(4, C), Organ).command(0, chord_ch, cmd('S'), 0x82);
        p.note(32, chord_ch, s3m_note(4, Ab), Organ).command(32, chord_ch, cmd('X'), 0xA0);
        p.volume(40, chord_ch, 20);
    } else {
        for (const Step& s : reply) p.note(s.row, lead_ch, s3m_note(s.octave, s.semitone), Lead);
        // Slides: portamento up and down, vibrato with a volume slide, tone portamento with one.
        p.command(10, lead_ch, cmd('F'), 0x04).command(12, lead_ch, cmd('E'), 0x04);
        p.command(26, lead_ch, cmd('K'), 0x03).command(27, lead_ch, cmd('K'), 0);
        p.note(52, lead_ch, s3m_note(5, G), 0).command(52, lead_ch, cmd('G'), 0x10);
        p.command(53, lead_ch, cmd('L'), 0x02).command(54, lead_ch, cmd('L'), 0);
        p.note(36, lead_ch, s3m_note(5, F), Lead).command(36, lead_ch, cmd('S'), 0xD2);
        p.note(56, lead_ch, note_off, 0);
        p.command(33, bass_ch, cmd('O'), 0x02);
        p.command(48, chord_ch, cmd('R'), 0x44);
        p.note(48, chord_ch, s3m_note(4, G), Organ).volume(48, chord_ch, 0xA0);
    }
    return p;
}

// A half-length break: the pattern ends early with a pattern break.
S3mPattern breakdown() {
    S3mPattern p;
    p.command(0, lead_ch, cmd('T'), 110);
    p.note(0, chord_ch, s3m_note(4, C), Organ).command(0, chord_ch, cmd('J'), 0x38);
    for (int r = 0; r < 32; r += 8) p.note(r, kick_ch, s3m_note(4, C), Kick);
    p.note(8, bass_ch, s3m_note(2, Ab), Bass).note(16, bass_ch, s3m_note(2, G), Bass);
    p.note(24, lead_ch, s3m_note(5, G), Lead).command(24, lead_ch, cmd('D'), 0x0F);
    p.command(31, lead_ch, cmd('T'), 132).command(31, bass_ch, cmd('C'), 0);
    return p;
}

// What ScreamTracker 3.20 writes besides the song, which the builder leaves at 0: the
// click-removal setting (16, the tracker's "8" and least of the values it writes) and, with a
// Sound Blaster as its sound device, 1 as the address of every sample in the card's memory.
// Players that find neither take the file for another program's save.
void mark_as_st3_save(const S3mBuilder& song, std::vector<uint8_t>& bytes) {
    constexpr size_t ultra_clicks_at = 52;
    constexpr size_t gus_address_at = 40;  // in an instrument header
    bytes[ultra_clicks_at] = 16;
    const S3mLayout layout = layout_of(song);
    for (size_t i = 0; i < song.instruments.size(); ++i) {
        if (song.instruments[i].type == 1 && song.instruments[i].length > 0) {
            bytes[layout.instrument_headers[i] + gus_address_at] = 1;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_example_song OUTPUT.s3m\n");
        return 1;
    }
    S3mBuilder song;
    song.title = "Quarnel Sketch";
    song.initial_speed = 6;
    song.initial_tempo = 125;
    song.channel_settings = S3mBuilder::default_channels(5);
    song.instruments = {lead(), bass(), kick(), snare(), organ()};
    song.add_pattern(intro())
        .add_pattern(melody(false))
        .add_pattern(melody(true))
        .add_pattern(breakdown());
    song.orders = {0, 1, 2, 254, 3, 1, 2, 255};
    song.default_pan = 252;
    song.panning_table = std::array<uint8_t, 32>{0x24, 0x2A, 0x27, 0x29, 0x2C};

    std::vector<uint8_t> bytes = song.build();
    mark_as_st3_save(song, bytes);
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
        std::fclose(out) != 0) {
        std::fprintf(stderr, "make_example_song: can't write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
