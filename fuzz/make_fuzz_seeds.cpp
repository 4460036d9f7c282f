// Writes the seed corpora of the fuzz targets: small S3M songs built in code for the conversion
// and the losses analysis, each behind one byte that picks the -maxinstr value (the byte b gives
// 1 + b % 128); and for the module target the Quarnel modules those songs and the example song
// convert to, a song per group of effects and the damaged modules of the reader's tests, each
// behind the target's seven control bytes. Usage: make_fuzz_seeds DIR; it writes
// DIR/conversion, DIR/module and DIR/losses (fuzz/corpus holds its output together with the
// fuzzers' findings).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "convert/run.h"
#include "testkit/s3m_builder.h"
#include "tests/support/damaged_modules.h"

using namespace s3m2qrn::testing;

namespace {

std::string folder;

void write(const std::string& path, const std::vector<uint8_t>& prefix,
           const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(prefix.data()), std::streamsize(prefix.size()));
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The module target's control bytes: render, the listener's controls (switches, channel, seek
// order and row), pattern view, view's channels. The seeds take turns at the rates, the sizes
// of the pieces, mono, loops, seeks, mute and solo, and the views.
std::vector<uint8_t> controls(size_t n) {
    const uint8_t render = uint8_t(n % 4 | (n / 4 % 4) << 2 | (n % 2) << 4);
    const uint8_t switches = uint8_t(n % 4 | (n % 5 == 0 ? 4 : 0) | (n % 7 % 4) << 4);
    return {render,         switches,           uint8_t(n % 4), uint8_t(n % 3), uint8_t(n * 7 % 64),
            uint8_t(n % 3), uint8_t(n % 5 * 13)};
}

size_t modules_written = 0;

void module_seed(const std::string& name, const std::vector<uint8_t>& module) {
    write(folder + "/module/seed-" + name, controls(modules_written++), module);
}

// A song for the conversion and the losses analysis, and what it converts to for the module
// target.
void seed(const std::string& name, const std::vector<uint8_t>& song, uint8_t max_instruments = 48) {
    write(folder + "/conversion/seed-" + name, {uint8_t(max_instruments - 1)}, song);
    std::vector<uint8_t> module;
    if (s3m2qrn::convert_bytes(song, module, max_instruments).exit_code == 0) {
        module_seed(name, module);
    }
}

void put16(std::vector<uint8_t>& f, size_t at, uint16_t v) {
    f[at] = uint8_t(v);
    f[at + 1] = uint8_t(v >> 8);
}

std::vector<uint8_t> ramp(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 7);
    return bytes;
}

// Every command letter with a few infos, memory recalls and sub-commands, over four channels.
S3mPattern all_commands() {
    const uint8_t infos[] = {0x00, 0x04, 0xF3, 0xE2, 0x8F, 0xC3, 0xD1, 0x37};
    S3mPattern p;
    int row = 0;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if (letter == 'C') continue;
        for (int k = 0; k < 2; ++k, ++row) {
            p.command(row % 63, (row / 63) % 4, cmd(letter), infos[(row + k) % 8]);
        }
    }
    p.command(62, 3, 27, 0x11).command(63, 2, 255, 0xFF);
    return p;
}

// A looped sample on every channel with one group's commands on top, at a fast speed and tempo
// so that the few thousand frames the module target renders cover many rows.
std::vector<uint8_t> effect_song(const std::vector<std::pair<char, uint8_t>>& commands) {
    S3mBuilder b;
    b.initial_speed = 3;
    b.initial_tempo = 250;
    S3mInstrument tone = S3mInstrument::sample8("tone", ramp(200));
    tone.loop_begin = 40;
    tone.loop_end = 200;
    tone.flags = 1;
    b.instruments = {tone, S3mInstrument::sample8("short", ramp(30))};
    S3mPattern p;
    for (int c = 0; c < 4; ++c) p.note(0, c, s3m_note(3 + c, c * 3), uint8_t(1 + c % 2));
    int row = 1;
    for (const auto& [letter, info] : commands) {
        p.command(row, row % 4, cmd(letter), info);
        if (row % 3 == 0) p.note(row, row % 4, s3m_note(4, row % 12), uint8_t(1 + row % 2));
        if (row % 7 == 0) p.volume(row, (row + 1) % 4, uint8_t(row % 3 == 0 ? 150 : row));
        row += 2;
    }
    b.add_pattern(p);
    b.orders = {0, 0};
    return b.build();
}

void effect_group_seeds() {
    // Volume: slides normal and fine, the slide halves of K and L, tremolo, tremor, channel
    // volume.
    seed("group-volume", effect_song({{'D', 0x0F},
                                      {'D', 0xF0},
                                      {'D', 0x31},
                                      {'D', 0x00},
                                      {'D', 0xF2},
                                      {'D', 0x2F},
                                      {'K', 0x02},
                                      {'L', 0x30},
                                      {'R', 0x48},
                                      {'R', 0x00},
                                      {'I', 0x31},
                                      {'M', 0x10},
                                      {'N', 0x01},
                                      {'D', 0xFF},
                                      {'V', 0x20}}));
    // Pitch: portamentos up and down, fine and extra fine, tone portamento, vibrato, fine
    // vibrato, arpeggio, sample offset.
    seed("group-pitch", effect_song({{'E', 0x08},
                                     {'F', 0x10},
                                     {'E', 0xF2},
                                     {'F', 0xE3},
                                     {'E', 0x00},
                                     {'G', 0x20},
                                     {'G', 0x00},
                                     {'H', 0x46},
                                     {'H', 0x00},
                                     {'U', 0x83},
                                     {'J', 0x37},
                                     {'J', 0x00},
                                     {'O', 0x01},
                                     {'O', 0x00},
                                     {'F', 0xFF},
                                     {'E', 0xE0}}));
    // Timing: speed, tempo and its slides, jumps, breaks, note delay and cut, retrigger,
    // pattern delay and loop.
    seed("group-timing", effect_song({{'A', 0x02},
                                      {'T', 0x40},
                                      {'T', 0x05},
                                      {'T', 0x13},
                                      {'S', 0xD2},
                                      {'S', 0xC1},
                                      {'Q', 0x03},
                                      {'Q', 0x00},
                                      {'S', 0xE2},
                                      {'S', 0xB0},
                                      {'S', 0xB2},
                                      {'S', 0xD0},
                                      {'A', 0x00},
                                      {'C', 0x05}}));
    // Panning: X, S8x, the panning commands the format lacks and the volume column's pans.
    seed("group-panning", effect_song({{'X', 0x00},
                                       {'X', 0x80},
                                       {'X', 0x40},
                                       {'X', 0xA4},
                                       {'S', 0x80},
                                       {'S', 0x8F},
                                       {'P', 0x10},
                                       {'S', 0xA1},
                                       {'Y', 0x22},
                                       {'S', 0x31},
                                       {'S', 0x41},
                                       {'W', 0x11}}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
        return 1;
    }
    folder = argv[1];
    std::filesystem::create_directories(folder + "/conversion");
    std::filesystem::create_directories(folder + "/module");
    std::filesystem::create_directories(folder + "/losses");

    S3mBuilder minimal;
    minimal.instruments = {S3mInstrument::none("nothing")};
    minimal.add_pattern(S3mPattern());
    seed("minimal", minimal.build());

    S3mBuilder melody;
    melody.sample_format = 1;
    melody.instruments = {S3mInstrument::sample8("lead", ramp(64))};
    melody.instruments[0].loop_begin = 8;
    melody.instruments[0].loop_end = 64;
    melody.instruments[0].flags = 1;
    S3mPattern tune;
    for (int r = 0; r < 64; r += 4)
        tune.note(r, r / 4 % 4, s3m_note(4, r / 4 % 12), 1).volume(r, 0, uint8_t(r));
    melody.add_pattern(tune);
    melody.orders = {0, 0};
    seed("melody", melody.build());

    S3mBuilder wide;
    wide.instruments = {S3mInstrument::sample16("wide", {0x1234, -2, 300, 0x7FFF, -32768, 1}),
                        S3mInstrument::none("gap"), S3mInstrument::sample8("narrow", ramp(9))};
    wide.instruments[0].c2spd = 1000;
    wide.instruments[2].volume = 99;
    wide.default_pan = 252;
    wide.panning_table = std::array<uint8_t, 32>{0x20, 0x2F, 0x3F, 0x0F, 0x25};
    wide.add_pattern(S3mPattern().note(0, 0, s3m_note(5, 0), 1).note(1, 2, s3m_note(2, 3), 3));
    seed("wide-samples-panning", wide.build());

    S3mBuilder effects;
    effects.instruments = {S3mInstrument::sample8("s", ramp(16))};
    effects.add_pattern(all_commands());
    effects.add_pattern(S3mPattern()
                            .command(0, 0, cmd('D'), 0)
                            .command(0, 1, cmd('E'), 0)
                            .command(1, 2, cmd('J'), 0)
                            .command(1, 3, cmd('Q'), 0));
    effects.orders = {1, 0, 1};
    seed("effects", effects.build());

    S3mBuilder brk;
    brk.instruments = {S3mInstrument::none()};
    brk.add_pattern(S3mPattern()
                        .command(10, 0, cmd('C'), 0)
                        .command(10, 3, cmd('D'), 5)
                        .command(20, 1, cmd('D'), 7));
    brk.add_pattern(S3mPattern().command(63, 3, cmd('C'), 0).command(0, 3, cmd('D'), 0));
    brk.orders = {0, 1};
    seed("pattern-break", brk.build());

    S3mBuilder wide_channels;
    wide_channels.channel_settings = S3mBuilder::default_channels(8);
    wide_channels.instruments = {S3mInstrument::none()};
    wide_channels.add_pattern(S3mPattern()
                                  .note(0, 20, s3m_note(3, 3), 1)
                                  .command(1, 9, cmd('C'), 0)
                                  .note(2, 7, s3m_note(1, 1), 1));
    seed("channels-above-count", wide_channels.build());

    S3mBuilder all32;
    all32.channel_settings = S3mBuilder::default_channels(32);
    all32.instruments = {S3mInstrument::none()};
    S3mPattern full;
    for (int c = 0; c < 32; ++c)
        full.note(c, c, s3m_note(c % 8, c % 16), uint8_t(c)).volume(c, c, uint8_t(c * 8));
    all32.add_pattern(full);
    seed("32-channels", all32.build());

    S3mBuilder odd;
    odd.instruments = {S3mInstrument::none()};
    S3mPattern cells;
    const uint8_t notes[] = {0x00, 0x4B, 0xEF, 0xF0, 0xFE, 0xFF, 0x1C, 0x20};
    const uint8_t volumes[] = {0, 64, 65, 127, 128, 192, 193, 255};
    for (int i = 0; i < 8; ++i) {
        cells.note(i, i % 4, notes[i], uint8_t(i * 40)).volume(i, (i + 1) % 4, volumes[i]);
    }
    odd.add_pattern(cells);
    seed("odd-cells", odd.build());

    S3mBuilder orders;
    orders.instruments = {S3mInstrument::none()};
    orders.add_pattern(S3mPattern()).add_pattern(S3mPattern()).add_pattern(S3mPattern());
    orders.patterns.push_back(std::nullopt);
    orders.orders = {0, 254, 1, 254, 3, 2, 255, 1, 0};
    seed("orders", orders.build());

    // More than 64 rows, then an entry whose fields run past the packed bytes.
    S3mBuilder rows;
    rows.instruments = {S3mInstrument::none()};
    std::vector<uint8_t> packed(70, 0);
    packed.insert(packed.begin() + 3, {0x21, 0x30, 0x01});
    packed.push_back(0xE0);
    packed.push_back(0x40);
    rows.patterns.push_back(packed);
    rows.patterns.push_back(std::vector<uint8_t>{0x22, 0x40, 0x02, 0x00, 0xC1, 0x41});
    rows.orders = {0, 1};
    seed("rows", rows.build());

    S3mBuilder many;
    for (int i = 0; i < 60; ++i) {
        many.instruments.push_back(i % 3 == 0 ? S3mInstrument::none()
                                              : S3mInstrument::sample8("i", ramp(4 + i)));
    }
    many.add_pattern(S3mPattern().note(0, 0, s3m_note(4, 0), 60));
    seed("60-instruments", many.build(), 100);

    // A sample that runs past the end of the file and one whose data position lies beyond it.
    S3mBuilder cut;
    cut.instruments = {S3mInstrument::sample8("far", ramp(8)),
                       S3mInstrument::sample8("cut", ramp(8))};
    cut.instruments[0].data_paragraph = 0x010010;
    cut.instruments[1].length = 40;
    cut.add_pattern(S3mPattern());
    seed("sample-past-end", cut.build());

    // Failures, one for each check of a run.
    std::vector<uint8_t> bad = minimal.build();
    bad[44] = 's';
    seed("error-signature", bad);
    S3mBuilder silent = minimal;
    silent.channel_settings.fill(255);
    seed("error-channels", silent.build());
    S3mBuilder no_orders = minimal;
    no_orders.order_count = 0;
    seed("error-orders", no_orders.build());
    seed("error-instruments", many.build(), 48);
    S3mBuilder long_pattern = minimal;
    long_pattern.patterns[0] = std::vector<uint8_t>(10241, 0);
    seed("error-pattern-length", long_pattern.build());
    std::vector<uint8_t> too_many = minimal.build();
    put16(too_many, 36, 310);
    seed("error-too-many-patterns", too_many);
    S3mBuilder huge = melody;
    huge.instruments[0].length = 16777216;
    seed("error-sample-too-long", huge.build());

    effect_group_seeds();

    // For the losses analysis: every loss an instrument or a channel can have, in a mono song
    // whose file ends inside its last sample.
    S3mBuilder lossy;
    lossy.channel_settings = S3mBuilder::default_channels(6);
    lossy.channel_settings[1] = 0x80 | 1;  // muted
    lossy.channel_settings[2] = 19;        // AdLib
    S3mInstrument stereo16 = S3mInstrument::sample16("wide", std::vector<int16_t>(40, -300));
    stereo16.flags |= 2;
    stereo16.volume = 80;
    stereo16.c2spd = 500;
    S3mInstrument short_loop = S3mInstrument::sample8("loop", ramp(50));
    short_loop.loop_begin = 10;
    short_loop.loop_end = 14;
    short_loop.flags = 1;
    S3mInstrument outside = S3mInstrument::sample8("outside", ramp(30));
    outside.loop_begin = 20;
    outside.loop_end = 90;
    outside.flags = 1;
    S3mInstrument adlib = S3mInstrument::none("adlib");
    adlib.type = 2;
    lossy.instruments = {stereo16,
                         short_loop,
                         outside,
                         adlib,
                         S3mInstrument::sample8("x", ramp(3)),
                         S3mInstrument::sample8("cut", ramp(40))};
    lossy.add_pattern(S3mPattern()
                          .note(0, 1, s3m_note(4, 0), 1)
                          .note(0, 2, s3m_note(4, 0), 4)
                          .note(1, 5, 0xF3, 9)
                          .command(2, 0, cmd('E'), 0xE7)
                          .command(3, 0, cmd('B'), 2));
    lossy.orders = {0, 254, 0, 255, 0};
    std::vector<uint8_t> lossy_bytes = lossy.build();
    lossy_bytes[51] &= 0x7F;  // mono
    lossy_bytes.resize(lossy_bytes.size() - 10);
    write(folder + "/losses/seed-instruments-channels-cut", {47}, lossy_bytes);

    // The example song, a song and a module.
    std::ifstream example(S3M2QRN_SOURCE_DIR "/examples/sketch.s3m", std::ios::binary);
    seed("example-sketch", std::vector<uint8_t>(std::istreambuf_iterator<char>(example), {}));

    // The damaged modules.
    for (const Damage& d : module_damages()) {
        std::vector<uint8_t> module = base_module();
        d.damage(module);
        std::string name = std::string("damaged-") + d.name;
        for (char& c : name) c = c == ' ' ? '-' : c;
        module_seed(name, module);
    }
    return 0;
}
