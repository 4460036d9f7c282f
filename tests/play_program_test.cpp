// The qrnplay program as installed: the executable passes its run through, and the manual
// page renders cleanly and documents every option and exit code of --help.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "convert/run.h"
#include "programs/qrnplay/qrnplay.h"
#include "testkit/s3m_builder.h"
#include "tests/support/test_files.h"

namespace s3m2qrn {
namespace {

std::string rendered_page(const std::string& redirect) {
    const std::string command = "LC_ALL=C MANWIDTH=100 man --warnings -l '" +
                                std::string(S3M2QRN_SOURCE_DIR) + "/man/qrnplay.1' " + redirect;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "";
    std::string output;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    pclose(pipe);
    return output;
}

// The options (words starting with '-') and exit codes that lines of `text` begin with after
// exactly `indent` blanks, within the section `heading` (the whole text when empty).
std::set<std::string> tags(const std::string& text, size_t indent, const std::string& heading) {
    std::set<std::string> found;
    std::istringstream lines(text);
    bool inside = heading.empty();
    for (std::string line; std::getline(lines, line);) {
        if (!heading.empty() && !line.empty() && line[0] != ' ') inside = line == heading;
        if (!inside || line.size() <= indent || line.find_first_not_of(' ') != indent) continue;
        const std::string word = line.substr(indent, line.find(' ', indent) - indent);
        if (word[0] == '-' || word.find_first_not_of("0123456789") == std::string::npos)
            found.insert(word);
    }
    return found;
}

TEST(PlayProgram, ManPageRendersAndHasTheOptionsAndExitCodesOfTheHelp) {
    EXPECT_EQ(rendered_page("2>&1 >/dev/null; echo status $?"), "status 0\n");
    const std::string page = rendered_page("2>/dev/null");
    const std::string help = run_qrnplay({"--help"}, "test").out;
    const std::set<std::string> from_help = tags(help, 2, "");
    // seventeen options (four of them --compare's) and seven exit codes
    ASSERT_EQ(from_help.size(), 24u);
    std::set<std::string> from_page = tags(page, 7, "OPTIONS");
    const std::set<std::string> codes = tags(page, 7, "EXIT STATUS");
    from_page.insert(codes.begin(), codes.end());
    EXPECT_EQ(from_page, from_help);
}

// Standard error is no terminal here, so no progress is shown.
TEST(PlayProgram, PassesItsRunThrough) {
    testing::TempDir dir;
    testing::S3mBuilder b;
    b.instruments = {testing::S3mInstrument::sample8("hit", std::vector<uint8_t>(800, 0xC0))};
    testing::S3mPattern p;
    p.note(0, 0, testing::s3m_note(4, 0), 1);
    b.add_pattern(p);
    std::vector<uint8_t> qrn;
    ASSERT_EQ(convert_bytes(b.build(), qrn).exit_code, 0);
    testing::write_file(dir.path("song.qrn"), qrn);

    auto run = [&](const std::string& args) {
        const int status = std::system((std::string("'") + QRNPLAY_EXE + "' " + args + " >'" +
                                        dir.path("out.txt") + "' 2>'" + dir.path("err.txt") + "'")
                                           .c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    auto text = [&](const char* name) {
        const std::vector<uint8_t> bytes = testing::read_file(dir.path(name));
        return std::string(bytes.begin(), bytes.end());
    };
    EXPECT_EQ(run("'" + dir.path("song.qrn") + "' --render --seconds 0.5"), qrnplay_exit::ok);
    EXPECT_EQ(text("out.txt"), "");
    EXPECT_EQ(text("err.txt"),
              "qrnplay: wrote \"" + dir.path("song.wav") + "\": 0.50 s, 44100 Hz, stereo\n");
    EXPECT_EQ(testing::read_file(dir.path("song.wav")).size(), 44 + 22050u * 4);

    EXPECT_EQ(run("--rate 5 x.qrn"), qrnplay_exit::usage);
    EXPECT_EQ(text("err.txt").substr(0, 24), "qrnplay: --rate takes a ");
    EXPECT_EQ(run("--version"), qrnplay_exit::ok);
    EXPECT_EQ(text("out.txt").rfind("qrnplay ", 0), 0u);
}

}  // namespace
}  // namespace s3m2qrn
