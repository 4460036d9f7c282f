// The losses JSON is written as text a place at a time, without a tree of the places: it must
// read exactly as the tree would be written, whatever the report holds.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "convert/losses.h"
#include "programs/qrninfo/json.h"
#include "programs/qrninfo/qrninfo.h"
#include "testkit/s3m_builder.h"
#include "tests/support/test_files.h"

namespace s3m2qrn {
namespace {

using json = nlohmann::ordered_json;
using testing::cmd;
using testing::s3m_note;
using testing::S3mBuilder;
using testing::S3mInstrument;
using testing::S3mPattern;

// A song with groups under every heading, places of cells, instruments and orders, and an
// instrument name that is no UTF-8.
S3mBuilder lossy_song() {
    S3mBuilder b;
    S3mInstrument odd = S3mInstrument::sample16("caf\xE9 \x01", std::vector<int16_t>(20, 5));
    odd.volume = 70;
    b.instruments = {odd, S3mInstrument::sample8("ok", std::vector<uint8_t>(30, 1))};
    S3mPattern p;
    p.note(0, 0, s3m_note(4, 0), 1).command(0, 0, cmd('V'), 0x20);
    p.note(1, 1, 0xF3, 9).command(1, 1, cmd('D'), 0).command(2, 2, cmd('S'), 0x31);
    p.command(3, 3, cmd('C'), 0).note(4, 0, s3m_note(4, 0), 2);
    b.add_pattern(p);
    b.orders = {0, 255, 0};
    return b;
}

S3mBuilder clean_song() {
    S3mBuilder b;
    b.instruments = {S3mInstrument::sample8("ok", std::vector<uint8_t>(30, 1))};
    b.add_pattern(S3mPattern().note(0, 0, s3m_note(4, 0), 1));
    return b;
}

std::string tree_text(const json& value, int depth) {
    std::string out;
    for (char c : value.dump(2, ' ', false, json::error_handler_t::replace)) {
        out += c;
        if (c == '\n') out += std::string(size_t(2 * depth), ' ');
    }
    return out;
}

TEST(QrninfoJsonText, LossesReadAsTheirTreeAtEveryDepth) {
    S3mBuilder many = lossy_song();
    many.instruments.resize(60, S3mInstrument::none("gap"));
    struct Case {
        const char* name;
        std::vector<uint8_t> song;
        int max_instruments;
        size_t kept;
    };
    const Case cases[] = {
        {"every place", lossy_song().build(), 48, all_loss_places},
        {"the first places", lossy_song().build(), 48, loss_places_kept},
        {"nothing lost", clean_song().build(), 48, all_loss_places},
        {"refused", many.build(), 48, all_loss_places},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LossReport report = analyze_losses(c.song, c.max_instruments, c.kept);
        for (int depth : {0, 1, 3}) {
            std::string text;
            append_losses_text(text, report, depth);
            EXPECT_EQ(text, tree_text(losses_json(report), depth)) << "depth " << depth;
        }
    }
    // The cases hold what they are meant to: places beyond the first few, and names to replace.
    const LossReport report = analyze_losses(lossy_song().build(), 48, all_loss_places);
    EXPECT_GE(report.groups.size(), 5u);
}

// qrninfo's documents, with or without losses written from the report, are laid out as one
// tree written at once; a refused song that converts with its own -maxinstr holds the losses
// one level deeper.
TEST(QrninfoJsonText, DocumentsReadAsOneTree) {
    testing::TempDir dir;
    S3mBuilder many = lossy_song();
    many.instruments.resize(60, S3mInstrument::none("gap"));
    testing::write_file(dir.path("lossy.s3m"), lossy_song().build());
    testing::write_file(dir.path("many.s3m"), many.build());
    testing::write_file(dir.path("clean.s3m"), clean_song().build());
    const std::vector<std::vector<std::string>> runs = {
        {"--losses", "--all", "--json", dir.path("lossy.s3m")},
        {"--losses", "--json", dir.path("clean.s3m")},
        {"--losses", "--all", "--json", dir.path("many.s3m")},
        {"--losses", "--json", dir.path("lossy.s3m"), dir.path("many.s3m"), dir.path("gone.s3m")},
    };
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(args.back());
        const QrninfoRun r = run_qrninfo(args, "test");
        const json doc = json::parse(r.out);
        EXPECT_EQ(r.out, tree_text(doc, 0) + "\n");
        const json& first = doc.is_array() ? doc[0] : doc;
        EXPECT_TRUE(first.contains("groups") || first["refused"].contains("losses")) << r.out;
    }
}

}  // namespace
}  // namespace s3m2qrn
