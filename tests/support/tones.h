// Instruments for the tests that listen to what they render: tones whose pitch and level the
// comparison and the oracle can measure.
#pragma once

#include <cstdint>
#include <vector>

#include "testkit/s3m_builder.h"

namespace s3m2qrn::testing {

// A wave of values in -1..1 as 8-bit unsigned sample bytes (sample format 2), at 120 of 127.
std::vector<uint8_t> unsigned8(const std::vector<double>& wave);

// A looped tone of 64-sample cycles, a sine with a little of its second harmonic: 2048 samples
// looped over the second half.
S3mInstrument looped_tone(const char* name = "tone", int32_t c2spd = 8363, uint8_t volume = 64);

}  // namespace s3m2qrn::testing
