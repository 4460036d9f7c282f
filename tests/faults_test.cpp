// Faults around a run: sources cut at every length, sources and destinations that cannot be
// used, a full disk, and destinations that are the source itself. Every failing run must
// leave the folder as it was and the source untouched.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "convert/run.h"
#include "core/bytes.h"
#include "programs/s3m2qrn/command_line.h"
#include "qrn/reader.h"
#include "testkit/s3m_builder.h"
#include "tests/support/test_files.h"

namespace s3m2qrn {
namespace {

using testing::cmd;
using testing::layout_of;
using testing::read_file;
using testing::run_executable;
using testing::s3m_note;
using testing::S3mBuilder;
using testing::S3mInstrument;
using testing::S3mLayout;
using testing::S3mPattern;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// Small but complete: unsigned 8-bit and 16-bit samples (the data come last in the file), two
// patterns with notes, volumes and effects, a panning table and an odd order list with its pad.
S3mBuilder complete_song() {
    S3mBuilder b;
    b.title = "faults";
    b.sample_format = 2;
    std::vector<uint8_t> narrow(40);
    for (size_t i = 0; i < narrow.size(); ++i) narrow[i] = uint8_t(0x10 + i);
    std::vector<int16_t> wide(20);
    for (size_t i = 0; i < wide.size(); ++i) wide[i] = int16_t(0x1111 * (i % 7 + 1));
    b.instruments = {S3mInstrument::sample8("narrow", narrow),
                     S3mInstrument::sample16("wide", wide)};
    b.default_pan = 252;
    b.panning_table = std::array<uint8_t, 32>{0x20, 0x2F, 0x27, 0x23};
    b.add_pattern(S3mPattern()
                      .note(0, 0, s3m_note(4, 0), 1)
                      .volume(0, 0, 40)
                      .note(4, 1, s3m_note(3, 7), 2)
                      .command(4, 1, cmd('D'), 0x04)
                      .command(8, 2, cmd('C'), 0));
    b.add_pattern(S3mPattern().note(0, 3, s3m_note(5, 2), 2).command(1, 3, cmd('D'), 0));
    b.orders = {0, 1, 0};
    return b;
}

const std::string done = "All successfully done!\n\n";

// The full conversion with each sample's bytes from `supplied[i]` on silenced.
std::vector<uint8_t> with_silence(std::vector<uint8_t> output, const std::vector<int32_t>& lengths,
                                  const std::vector<int32_t>& supplied) {
    size_t at = get_le24(&output[1084]);
    for (size_t i = 0; i < lengths.size(); ++i) {
        std::fill(output.begin() + long(at) + supplied[i], output.begin() + long(at) + lengths[i],
                  0);
        at += size_t(lengths[i]) + 1;
    }
    return output;
}

TEST(Faults, EveryTruncationOfASongFailsCleanlyOrConvertsWithSilence) {
    const S3mBuilder builder = complete_song();
    const std::vector<uint8_t> song = builder.build();
    const S3mLayout layout = layout_of(builder);
    ASSERT_EQ(song.size(), layout.sample_data[1] + 40);  // the 16-bit data end the file

    std::vector<uint8_t> full;
    ASSERT_EQ(convert_bytes(song, full).exit_code, 0);
    const std::vector<int32_t> lengths = {40, 20};

    for (size_t cut = 0; cut < song.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        std::vector<uint8_t> output;
        RunResult run = convert_bytes(std::span(song.data(), cut), output);
        if (cut < 48) {
            // No signature to read.
            EXPECT_EQ(run.console,
                      "Processing file \"song.s3m\":\nError - not scream tracker 3!\n\n");
            EXPECT_EQ(run.exit_code, 3);
            EXPECT_TRUE(output.empty());
            continue;
        }
        // Past the signature every missing byte reads as 0, which no check refuses.
        ASSERT_EQ(run.exit_code, 0) << run.console;
        EXPECT_TRUE(run.console.ends_with("  - instruments data written\n\n" + done));
        QrnModule module = read_quarnel(output);
        EXPECT_TRUE(module.valid()) << module.violations.front().message;
        if (cut >= layout.sample_data[0]) {
            // Only sample data are missing: the same file, with the missing samples silent.
            int64_t narrow =
                std::clamp<int64_t>(int64_t(cut) - int64_t(layout.sample_data[0]), 0, 40);
            int64_t wide =
                std::clamp<int64_t>((int64_t(cut) - int64_t(layout.sample_data[1])) / 2, 0, 20);
            EXPECT_EQ(output, with_silence(full, lengths, {int32_t(narrow), int32_t(wide)}));
        }
    }
}

// Every entry below a folder, symbolic links marked with @ and not followed.
std::vector<std::string> listing(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir.dir())) {
        names.push_back(fs::relative(entry.path(), dir.dir()).string() +
                        (entry.is_symlink() ? "@" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Faults, FailedRunsThroughTheExecutableLeaveEverythingAsItWas) {
    const std::vector<uint8_t> song = complete_song().build();
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> prepare;
        std::vector<std::string> args;
        int exit_code;
        std::string message;
    };
    const std::string unreadable = "Error - can't read source file!";
    const std::string uncreatable = "Error - can't create output file!";
    const std::string identical = "Error - source and destination paths can't be identical!";
    auto none = [](const TempDir&) {};
    const Case cases[] = {
        {"source is a folder",
         [](const TempDir& d) { fs::create_directory(d.path("folder.s3m")); },
         {"folder.s3m", "out.qrn"},
         2,
         unreadable},
        {"source is missing", none, {"missing.s3m", "out.qrn"}, 2, unreadable},
        {"destination in a missing folder", none, {"a.s3m", "no/such/out.qrn"}, 4, uncreatable},
        {"destination is a folder",
         [](const TempDir& d) { fs::create_directory(d.path("taken.qrn")); },
         {"a.s3m", "taken.qrn"},
         4,
         uncreatable},
        {"destination is the source spelled otherwise", none, {"a.s3m", "./a.s3m"}, 1, identical},
        {"destination is a hard link to the source",
         [](const TempDir& d) { fs::create_hard_link(d.path("a.s3m"), d.path("hard.qrn")); },
         {"a.s3m", "hard.qrn"},
         1,
         identical},
#ifndef _WIN32  // POSIX only: MinGW's C++ library makes no symbolic links.
        {"destination is the source through a folder link",
         [](const TempDir& d) { fs::create_directory_symlink(d.dir(), d.path("here")); },
         {"a.s3m", "here/a.s3m"},
         1,
         identical},
        {"destination is a symbolic link to the source",
         [](const TempDir& d) { fs::create_symlink(d.path("a.s3m"), d.path("soft.qrn")); },
         {"a.s3m", "soft.qrn"},
         1,
         identical},
        {"derived destination is a link to the source",
         [](const TempDir& d) { fs::create_symlink("a.s3m", d.path("a.qrn")); },
         {"a.s3m"},
         1,
         identical},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir fresh;
        write_file(fresh.path("a.s3m"), song);
        c.prepare(fresh);
        const std::vector<std::string> before = listing(fresh);

        testing::ProcessResult run = run_executable(c.args, fresh.dir().string());
        EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
        EXPECT_TRUE(run.output.ends_with("\n" + c.message + "\n\n")) << run.output;
        EXPECT_EQ(listing(fresh), before);
        EXPECT_EQ(read_file(fresh.path("a.s3m")), song);
    }
}

TEST(Faults, FullDiskIsAWriteFailureAndTheDeviceStays) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: Windows has no /dev/full, a device whose every write fails";
#else
    TempDir dir;
    const std::vector<uint8_t> song = complete_song().build();
    write_file(dir.path("a.s3m"), song);
    struct stat device {};
    ASSERT_EQ(stat("/dev/full", &device), 0);
    ASSERT_TRUE(S_ISCHR(device.st_mode));
    const std::vector<std::string> before = listing(dir);
    // The writer buffers, so the failure can come after its progress lines.
    const std::string writing = "Writting output file \"/dev/full\":\n";
    const std::string expected_end = "\nError - can't write output file!\n\n";

    testing::ProcessResult run = run_executable({"a.s3m", "/dev/full"}, dir.dir().string());
    EXPECT_EQ(run.exit_code, 4);
    EXPECT_TRUE(run.output.ends_with(expected_end)) << run.output;
    EXPECT_NE(run.output.find(writing), std::string::npos);

    RunResult in_process = run_command_line({dir.path("a.s3m"), "/dev/full"});
    EXPECT_EQ(in_process.exit_code, 4);
    EXPECT_TRUE(in_process.console.ends_with(expected_end)) << in_process.console;
    EXPECT_EQ(in_process.console.find(done), std::string::npos);

    struct stat after {};
    ASSERT_EQ(stat("/dev/full", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, device.st_rdev);
    EXPECT_EQ(listing(dir), before);
    EXPECT_EQ(read_file(dir.path("a.s3m")), song);
#endif
}

// A source that reads like a file whose reads start failing after `good_reads` calls, as a disk
// error does: what it gives from then on is nothing.
class FailingSource final : public Source {
public:
    FailingSource(std::vector<uint8_t> bytes, int good_reads)
        : bytes_(std::move(bytes)), memory_(bytes_), good_reads_(good_reads) {}
    int64_t size() const override { return memory_.size(); }
    size_t read_at(int64_t offset, uint8_t* dst, size_t n) override {
        if (good_reads_-- > 0) return memory_.read_at(offset, dst, n);
        failed_ = true;
        return 0;
    }
    bool failed() const override { return failed_; }

private:
    std::vector<uint8_t> bytes_;
    MemorySource memory_;
    int good_reads_;
    bool failed_ = false;
};

// A read error is no end of file: the run ends with "can't read source file" and exit code 2
// before any destination exists, at whatever read it comes.
TEST(Faults, AFailingReadEndsTheRunBeforeTheDestinationExists) {
    TempDir dir;
    const std::vector<uint8_t> song = complete_song().build();
    const std::string destination = dir.path("out.qrn");
    int reads_of_a_whole_run = 0;
    {
        // Counts the reads of a whole run that fails none.
        MemorySource plain(song);
        class Counting final : public Source {
        public:
            explicit Counting(Source& inner, int& count) : inner_(inner), count_(count) {}
            int64_t size() const override { return inner_.size(); }
            size_t read_at(int64_t offset, uint8_t* dst, size_t n) override {
                ++count_;
                return inner_.read_at(offset, dst, n);
            }

        private:
            Source& inner_;
            int& count_;
        };
        Console discarded;
        ASSERT_EQ(convert(discarded, std::make_unique<Counting>(plain, reads_of_a_whole_run),
                          destination, default_max_instruments),
                  0);
        fs::remove(destination);
    }
    ASSERT_GT(reads_of_a_whole_run, 10);
    for (int good = 0; good < reads_of_a_whole_run; ++good) {
        Console console;
        int code = convert(console, std::make_unique<FailingSource>(song, good), destination,
                           default_max_instruments);
        EXPECT_EQ(code, 2) << good << "\n" << console.text;
        EXPECT_TRUE(console.text.ends_with("Error - can't read source file!\n\n")) << good;
        EXPECT_FALSE(fs::exists(destination)) << good;
    }
}

// A source that shrinks after it was opened is a failed read, not a short song.
TEST(Faults, ASourceThatShrinksWhileReadFails) {
    TempDir dir;
    const std::vector<uint8_t> song = complete_song().build();
    write_file(dir.path("a.s3m"), song);
    std::unique_ptr<FileSource> source = FileSource::open(dir.path("a.s3m"));
    ASSERT_TRUE(source);
    fs::resize_file(dir.path("a.s3m"), song.size() / 2);
    Console console;
    EXPECT_EQ(convert(console, std::move(source), dir.path("a.qrn"), default_max_instruments), 2)
        << console.text;
    EXPECT_TRUE(console.text.ends_with("Error - can't read source file!\n\n")) << console.text;
    EXPECT_FALSE(fs::exists(dir.path("a.qrn")));

    // The same file, really that short when opened, converts with silence as a short song does.
    RunResult short_song = run_command_line({dir.path("a.s3m"), dir.path("a.qrn")});
    EXPECT_EQ(short_song.exit_code, 0) << short_song.console;
}

}  // namespace
}  // namespace s3m2qrn
