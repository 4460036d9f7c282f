// qrninfo --sizes and --budget: the table adds up to the file, what can go is exactly what
// trimming saves, the budget's exit code and cuts, and the byte counts it takes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "convert/run.h"
#include "convert/sizes.h"
#include "convert/trim.h"
#include "programs/qrninfo/qrninfo.h"
#include "testkit/s3m_builder.h"
#include "tests/support/test_files.h"

namespace s3m2qrn {
namespace {

using testing::cmd;
using testing::s3m_note;
using testing::S3mBuilder;
using testing::S3mInstrument;
using testing::S3mPattern;

// Pattern 1 no order names (it alone names instrument 2), instrument 3 no cell names,
// instrument 1 has 3000 bytes after its loop, and order 1 is reached only by a jump that skips
// order 1's neighbour.
S3mBuilder wasteful_song() {
    S3mBuilder b;
    // 4000 bytes looped from 200 to 1000 leave 4000 - 1000 = 3000 bytes after the loop's end, the
    // figure that the table and the can_go list report.
    S3mInstrument lead = S3mInstrument::sample8("lead", std::vector<uint8_t>(4000, 0x90));
    lead.loop_begin = 200;
    lead.loop_end = 1000;
    lead.flags = 1;
    // Instrument 2 is named only by pattern 1, which no order plays, and instrument 3 is named by
    // no cell at all.
    b.instruments = {lead, S3mInstrument::sample8("only in 1", std::vector<uint8_t>(700, 0x70)),
                     S3mInstrument::sample8("nowhere", std::vector<uint8_t>(500, 0x60)),
                     S3mInstrument::sample8("drum", std::vector<uint8_t>(300, 0x50))};
    // Command B with 2 on row 4 jumps to order 2, so order 1 and its pattern 3 are passed over
    // when play starts at order 0.
    b.add_pattern(S3mPattern().note(0, 0, s3m_note(4, 0), 1).command(4, 0, cmd('B'), 2));
    b.add_pattern(S3mPattern().note(0, 0, s3m_note(4, 0), 2));
    b.add_pattern(S3mPattern().note(0, 1, s3m_note(4, 0), 4).command(2, 1, cmd('C'), 0));
    b.add_pattern(S3mPattern().note(0, 1, s3m_note(4, 0), 4).note(1, 2, s3m_note(4, 0), 1));
    // Pattern 1 is missing from the orders, and pattern 3 sits at order 1.
    b.orders = {0, 3, 2};
    return b;
}

class Sizes : public ::testing::Test {
protected:
    // Converts the song, expects a zero exit, and writes the module into the fixture's temporary
    // directory, returning its path.
    std::string module(const S3mBuilder& song, const std::string& name) {
        std::vector<uint8_t> out;
        EXPECT_EQ(convert_bytes(song.build(), out).exit_code, 0);
        testing::write_file(dir.path(name), out);
        return dir.path(name);
    }
    QrninfoRun run(std::vector<std::string> args) { return run_qrninfo(args, "1"); }
    testing::TempDir dir;
};

TEST_F(Sizes, TableMarksWhatNoPlayerReadsAndPromisesWhatTrimmingSaves) {
    const std::string path = module(wasteful_song(), "w.qrn");
    const std::vector<uint8_t> whole = testing::read_file(path);
    std::vector<uint8_t> trimmed;
    // The trimmed module's size is what the sizes report must promise that trimming saves.
    ASSERT_TRUE(trim_module(whole, trimmed));

    const QrninfoRun r = run({"--sizes", path});
    EXPECT_EQ(r.exit_code, qrninfo_exit::ok) << r.err;
    // Each line is looked for anywhere in the output, so the order of the lines in the table is
    // not checked.
    for (const std::string line : {
             "pattern 1: no order plays it\n",
             "pattern 3 (order 1): not reached when the song plays from its first order\n",
             "instrument 2 \"only in 1\": sample data; no cell uses it\n",
             "instrument 3 \"nowhere\": sample data; no cell uses it\n",
             "instrument 1 \"lead\": sample data; 3000 bytes after its loop's end\n",
             "      3000  instrument 1 \"lead\": the sample data after its loop's end\n",
             "instrument 2 \"only in 1\": no cell of a pattern in the order list names it\n",
         }) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
    // The grand total line must give the module's full size.
    EXPECT_NE(r.out.find(std::to_string(whole.size()) + "  in all\n"), std::string::npos);
    EXPECT_NE(
        r.out.find(std::to_string(whole.size() - trimmed.size()) + "  in all: the song takes " +
                   std::to_string(trimmed.size()) + " bytes without them\n"),
        std::string::npos)
        << r.out;

    const QrninfoRun j = run({"--sizes", "--json", path});
    ASSERT_EQ(j.exit_code, 0);
    const auto doc = nlohmann::json::parse(j.out);
    const auto& file = doc["files"][0];
    EXPECT_EQ(file["total"], whole.size());
    EXPECT_EQ(file["trimmed_total"], trimmed.size());
    // parts starts from the frame and headers and adds every pattern's and instrument's bytes, and
    // the sum must come to the file's size exactly.
    uint64_t promised = 0, parts = file["frame_and_headers"];
    // Every cut that the sizes list offers must be inaudible, and their bytes must add up to
    // exactly what trim_module saves.
    for (const auto& cut : file["can_go"]) {
        EXPECT_FALSE(cut["audible"].get<bool>());
        promised += cut["bytes"].get<uint64_t>();
    }
    for (const auto& p : file["patterns"]) parts += p["bytes"].get<uint64_t>();
    for (const auto& i : file["instruments"]) parts += i["bytes"].get<uint64_t>();
    EXPECT_EQ(promised, whole.size() - trimmed.size());
    EXPECT_EQ(parts, whole.size());
    EXPECT_EQ(file["can_go"].size(), 4u);  // pattern 1, instruments 2 and 3, the loop's tail
    EXPECT_EQ(doc["total"], whole.size());
}

TEST_F(Sizes, SongsGivenAsS3mAreSizedAsConverted) {
    const std::string qrn = module(wasteful_song(), "w.qrn");
    testing::write_file(dir.path("w.s3m"), wasteful_song().build());
    const QrninfoRun a = run({"--sizes", "--json", qrn});
    const QrninfoRun b = run({"--sizes", "--losses", "--json", dir.path("w.s3m")});
    ASSERT_EQ(b.exit_code, 0) << b.err;
    // With the file name and format erased from both, the S3M's sizes must match the converted
    // module's field for field.
    auto da = nlohmann::json::parse(a.out), db = nlohmann::json::parse(b.out);
    EXPECT_EQ(db["files"][0]["format"], "s3m");
    db["files"][0].erase("file");
    da["files"][0].erase("file");
    db["files"][0].erase("format");
    da["files"][0].erase("format");
    EXPECT_EQ(da, db);
    // An S3M song without --losses is refused with what to run instead.
    const QrninfoRun c = run({"--sizes", dir.path("w.s3m")});
    EXPECT_EQ(c.exit_code, qrninfo_exit::invalid);
    EXPECT_NE(c.err.find("--sizes --losses"), std::string::npos) << c.err;
}

struct BudgetCase {
    const char* name;
    // The budget: the files' total minus this; -2 minus what trimming saves, -3 one byte more,
    // -4 a budget of 1000 bytes.
    int64_t below_total;
    // inaudible_cuts and audible_cuts say which headed sections of cuts the text lists; cuts_fit
    // says whether taking every listed cut brings the files within the budget.
    int exit_code;
    bool inaudible_cuts, audible_cuts, cuts_fit;
};

class Budget : public Sizes, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(Budget, ExitCodeAndCuts) {
    const BudgetCase& c = GetParam();
    const std::string a = module(wasteful_song(), "a.qrn"), b = module(wasteful_song(), "b.qrn");
    const std::vector<uint8_t> one = testing::read_file(a);
    std::vector<uint8_t> trimmed;
    ASSERT_TRUE(trim_module(one, trimmed));
    // Both files are the same song converted twice, so the total and the saving are each twice one
    // file's.
    const int64_t total = 2 * int64_t(one.size());
    const int64_t saved = 2 * int64_t(one.size() - trimmed.size());
    int64_t below = c.below_total;
    if (below == -2) below = saved;         // exactly what trimming both saves
    if (below == -3) below = saved + 1;     // one byte more than that
    if (below == -4) below = total - 1000;  // less than the two frames take
    // The budget is the total less below: 0 gives a budget equal to the total, which exits ok with
    // no cuts, and 1 leaves the files one byte over.
    const std::string budget = std::to_string(total - below);

    const QrninfoRun r = run({"--budget", budget, a, b});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    EXPECT_EQ(r.out.find("Without changing the sound") != std::string::npos, c.inaudible_cuts)
        << r.out;
    EXPECT_EQ(r.out.find("Changing the sound (") != std::string::npos, c.audible_cuts) << r.out;
    // When the files are over budget, the text says whether the listed cuts reach the budget or
    // fall short even all together.
    if (c.exit_code == qrninfo_exit::over_budget) {
        EXPECT_NE(r.out.find(c.cuts_fit ? "With these cuts" : "Even with all of them"),
                  std::string::npos)
            << r.out;
    }
    const auto doc = nlohmann::json::parse(run({"--budget", budget, "--json", a, b}).out);
    EXPECT_EQ(doc["total"], total);
    EXPECT_EQ(doc["budget"]["over"], c.exit_code == qrninfo_exit::over_budget);
    uint64_t cut = 0;
    for (const auto& k : doc["budget"]["cuts"]) cut += k["bytes"].get<uint64_t>();
    // after_cuts is the total less every listed cut, whether or not that fits the budget.
    EXPECT_EQ(doc["budget"]["after_cuts"], uint64_t(total) - cut);
    if (c.cuts_fit) {
        EXPECT_LE(doc["budget"]["after_cuts"], uint64_t(total - below));
    }
}

// Trimming's saving is the edge: a budget it reaches needs only inaudible cuts, one byte more
// needs an audible cut too, and a budget of 1000 bytes is out of reach even with all cuts. Each
// test is named by its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, Budget,
    ::testing::Values(
        BudgetCase{"ExactlyTheTotal", 0, qrninfo_exit::ok, false, false, true},
        BudgetCase{"OneByteUnder", 1, qrninfo_exit::over_budget, true, false, true},
        BudgetCase{"WhatTrimmingSaves", -2, qrninfo_exit::over_budget, true, false, true},
        BudgetCase{"OneByteMoreThanTrimmingSaves", -3, qrninfo_exit::over_budget, true, true, true},
        BudgetCase{"BelowEverything", -4, qrninfo_exit::over_budget, true, true, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ByteCount, SuffixesAndRefusals) {
    // K and M multiply by 1024 and 1048576, and K is taken in either case; a suffix alone, an
    // unknown or two-letter suffix, a sign, a fraction, an empty string and a count this long are
    // all refused.
    const std::vector<std::pair<std::string, int64_t>> table = {
        {"65536", 65536}, {"64K", 65536}, {"64k", 65536}, {"1M", 1048576},
        {"0", 0},         {"", -1},       {"K", -1},      {"12Q", -1},
        {"-5", -1},       {"1.5K", -1},   {"64KB", -1},   {"99999999999999", -1}};
    for (const auto& [text, expected] : table) {
        // bytes starts at 7 so that a successful parse must overwrite it; after a refusal it is
        // not checked.
        uint64_t bytes = 7;
        const bool ok = parse_byte_count(text, bytes);
        EXPECT_EQ(ok, expected >= 0) << text;
        if (expected >= 0) {
            EXPECT_EQ(bytes, uint64_t(expected)) << text;
        }
    }
}

TEST_F(Sizes, LossesTrimListsWhatTrimmingLeavesOut) {
    testing::write_file(dir.path("w.s3m"), wasteful_song().build());
    // Single-dash -trim is taken here and double-dash --trim below, both with --losses.
    const QrninfoRun r = run({"--losses", "-trim", dir.path("w.s3m")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("No change to the sound: trimming (-trim) leaves out"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("pattern 1: no order entry names it"), std::string::npos) << r.out;
    const auto doc =
        nlohmann::json::parse(run({"--losses", "--trim", "--json", dir.path("w.s3m")}).out);
    EXPECT_EQ(doc["trim"]["audibility"], "none");
    // The trim section lists four removed parts, as many as the sizes table's can_go cuts for this
    // song.
    EXPECT_EQ(doc["trim"]["removed"].size(), 4u);
    // Without --losses, --trim has nothing to say.
    EXPECT_EQ(run({"--trim", dir.path("w.s3m")}).exit_code, qrninfo_exit::usage);
    // A budget value that is no byte count, or a missing one, exits with the usage code.
    EXPECT_EQ(run({"--budget", "12X", dir.path("w.s3m")}).exit_code, qrninfo_exit::usage);
    EXPECT_EQ(run({"--budget"}).exit_code, qrninfo_exit::usage);
}

}  // namespace
}  // namespace s3m2qrn
