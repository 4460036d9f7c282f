// qrnplay's manual page renders cleanly and documents every option and exit code of --help.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "play/qrnplay.h"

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

TEST(PlayManPage, RendersAndHasTheOptionsAndExitCodesOfTheHelp) {
    EXPECT_EQ(rendered_page("2>&1 >/dev/null; echo status $?"), "status 0\n");
    const std::string page = rendered_page("2>/dev/null");
    const std::string help = run_qrnplay({"--help"}, "test").out;
    const std::set<std::string> from_help = tags(help, 2, "");
    ASSERT_EQ(from_help.size(), 11u);  // six options and five exit codes
    std::set<std::string> from_page = tags(page, 7, "OPTIONS");
    const std::set<std::string> codes = tags(page, 7, "EXIT STATUS");
    from_page.insert(codes.begin(), codes.end());
    EXPECT_EQ(from_page, from_help);
}

}  // namespace
}  // namespace s3m2qrn
