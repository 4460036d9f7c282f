// Builds S3M modules in code, field by field, for tests, the example song and the tools.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace s3m2qrn::testing {

// S3M command letters as command numbers (A = 1).
constexpr uint8_t cmd(char letter) { return uint8_t(letter - 'A' + 1); }

// An S3M note byte: octave in the high nibble, semitone in the low one.
constexpr uint8_t s3m_note(int octave, int semitone) { return uint8_t(octave << 4 | semitone); }
constexpr uint8_t note_off = 254;

struct S3mInstrument {
    std::string name;    // up to 28 bytes
    uint8_t type = 1;    // 1: sample
    int32_t length = 0;  // in samples, as stored
    int32_t loop_begin = 0;
    int32_t loop_end = 0;
    uint8_t volume = 64;
    uint8_t flags = 0;  // 1 loop, 2 stereo, 4 16-bit
    int32_t c2spd = 8363;
    std::vector<uint8_t> data;  // sample bytes exactly as stored in the file
    // When set, the data position stored in the header instead of where the data lands.
    std::optional<uint32_t> data_paragraph;

    // A sample instrument whose length and 16-bit flag follow from the data.
    static S3mInstrument sample8(std::string name, std::vector<uint8_t> bytes);
    static S3mInstrument sample16(std::string name, const std::vector<int16_t>& samples);
    // An instrument that is not a sample (type 0).
    static S3mInstrument none(std::string name = "");
};

// One pattern given as cells; packed the way a tracker packs it.
class S3mPattern {
public:
    S3mPattern& note(int row, int channel, uint8_t note, uint8_t instrument);
    S3mPattern& volume(int row, int channel, uint8_t volume);
    S3mPattern& command(int row, int channel, uint8_t command, uint8_t info);
    std::vector<uint8_t> pack() const;

private:
    struct Cell {
        std::optional<std::pair<uint8_t, uint8_t>> note;
        std::optional<uint8_t> volume;
        std::optional<std::pair<uint8_t, uint8_t>> command;
    };
    std::array<std::array<Cell, 32>, 64> cells_{};
};

struct S3mBuilder {
    std::string title = "test song";
    uint8_t initial_speed = 6;
    uint8_t initial_tempo = 125;
    uint16_t sample_format = 2;  // unsigned samples, as most trackers save
    uint8_t default_pan = 0;
    std::array<uint8_t, 32> channel_settings = default_channels();
    std::vector<uint8_t> orders = {0};
    std::vector<S3mInstrument> instruments;
    // Packed pattern data (without the length word); an empty optional stores parapointer 0.
    std::vector<std::optional<std::vector<uint8_t>>> patterns;
    std::optional<std::array<uint8_t, 32>> panning_table;
    // Counts written to the header; when unset, the sizes of the lists above.
    std::optional<uint16_t> order_count, instrument_count, pattern_count;
    bool pad_odd_orders = true;  // a 255 after an odd-length order list

    // Channels 0..n-1 used, alternately left and right.
    static std::array<uint8_t, 32> default_channels(int used = 4);

    S3mBuilder& add_pattern(const S3mPattern& pattern);
    std::vector<uint8_t> build() const;
};

// Offsets that a build() places things at, for tests that poke bytes.
struct S3mLayout {
    size_t instrument_parapointers;
    size_t pattern_parapointers;
    std::vector<size_t> instrument_headers;
    std::vector<size_t> pattern_data;
    std::vector<size_t> sample_data;
};
S3mLayout layout_of(const S3mBuilder& builder);

}  // namespace s3m2qrn::testing
