// The hint for a song refused for its instrument count: the numbers come from the song's own
// header and instrument headers.
#include <gtest/gtest.h>

#include "convert/hints.h"
#include "testkit/s3m_builder.h"

namespace s3m2qrn {
namespace {

using testing::S3mBuilder;
using testing::S3mInstrument;

// A song of `slots` instrument slots of which those in `with_samples` (from 1) hold a sample.
std::vector<uint8_t> song_with_slots(int slots, std::vector<int> with_samples) {
    S3mBuilder b;
    // Positions in with_samples count from 1, so instrument i lands at index i - 1; every other
    // slot stays empty.
    b.instruments.assign(size_t(slots), S3mInstrument::none());
    for (int i : with_samples) {
        b.instruments[size_t(i - 1)] = S3mInstrument::sample8("s", std::vector<uint8_t>(16, 1));
    }
    return b.build();
}

TEST(Hints, InstrumentCountNamesTheSlotsTheLimitAndTheWayOut) {
    struct Case {
        int slots;
        std::vector<int> with_samples;
        int limit;
        InstrumentCountFacts facts;
        std::string hint;
    };
    // The cases trace each form of the hint. A count above the limit but at most 128 names
    // -maxinstr with the declared count, and suggests removing slots only when the last sampled
    // one lies below it. A count above 128 rules out every -maxinstr value. No sampled slot is
    // said outright, and a count of 0 asks for at least 1.
    const Case cases[] = {
        {99,
         {1, 18, 42},
         48,
         {99, 48, 42},
         "the song declares 99 instrument slots, more than the limit of 48 in force: convert it "
         "with -maxinstr 99; the last one that holds a sample is instrument 42, so removing the "
         "empty slots after it in the tracker works too"},
        {60,
         {60},
         48,
         {60, 48, 60},
         "the song declares 60 instrument slots, more than the limit of 48 in force: convert it "
         "with -maxinstr 60; the last one that holds a sample is instrument 60"},
        {50,
         {},
         12,
         {50, 12, 0},
         "the song declares 50 instrument slots, more than the limit of 12 in force: convert it "
         "with -maxinstr 50; none of them holds a sample"},
        {200,
         {3, 30},
         48,
         {200, 48, 30},
         "the song declares 200 instrument slots, more than the 128 that -maxinstr allows, so no "
         "-maxinstr value converts it; the last one that holds a sample is instrument 30: remove "
         "the empty slots after it in the tracker"},
        {0,
         {},
         48,
         {0, 48, 0},
         "the song declares no instruments; a module needs at least 1, so no -maxinstr value "
         "converts it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slots);
        const std::vector<uint8_t> bytes = song_with_slots(c.slots, c.with_samples);
        MemorySource source(bytes);
        // The facts and the hint are both read from the same MemorySource, and the numbers the
        // hint prints must match the facts, such as 99, 48 and 42.
        InstrumentCountFacts facts = instrument_count_facts(source, c.limit);
        EXPECT_EQ(facts.declared, c.facts.declared);
        EXPECT_EQ(facts.limit, c.facts.limit);
        EXPECT_EQ(facts.last_with_sample, c.facts.last_with_sample);
        EXPECT_EQ(instrument_count_hint(source, c.limit), c.hint);
    }
}

}  // namespace
}  // namespace s3m2qrn
