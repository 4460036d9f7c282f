// The manual pages render cleanly and document what the programs do: every message of the
// converter under its exit status, and every option and exit code of qrninfo --help.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/failure.h"
#include "programs/qrninfo/qrninfo.h"

namespace s3m2qrn {
namespace {

const std::string man_dir = std::string(S3M2QRN_SOURCE_DIR) + "/man/";

// POSIX only: the pages are rendered with man and groff through a POSIX shell.
#ifdef _WIN32
#define SKIP_WITHOUT_MAN() \
    GTEST_SKIP() << "POSIX only: man, groff and a POSIX shell render the pages"
#define popen _popen
#define pclose _pclose
#else
#define SKIP_WITHOUT_MAN()
#endif

// Standard output of a shell command.
std::string shell(const std::string& command) {
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "";
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    pclose(pipe);
    return output;
}

std::string man(const std::string& options, const std::string& page, const std::string& redirect) {
    return shell("LC_ALL=C MANWIDTH=100 man " + options + " -l '" + man_dir + page + "' " +
                 redirect);
}

// The lines of one section of a rendered page, heading excluded.
std::vector<std::string> section(const std::string& page, const std::string& heading) {
    std::istringstream text(man("", page, "2>/dev/null"));
    std::vector<std::string> lines;
    bool inside = false;
    for (std::string line; std::getline(text, line);) {
        bool is_heading = !line.empty() && line[0] != ' ';
        if (is_heading)
            inside = line == heading;
        else if (inside)
            lines.push_back(line);
    }
    return lines;
}

// What a line holds after exactly `indent` blanks; empty when it is indented otherwise.
std::string after_indent(const std::string& line, size_t indent) {
    if (line.size() <= indent || line.find_first_not_of(' ') != indent) return "";
    return line.substr(indent);
}

// The first word after exactly `indent` blanks.
std::string first_word(const std::string& line, size_t indent) {
    std::string rest = after_indent(line, indent);
    return rest.substr(0, rest.find(' '));
}

bool is_number(const std::string& word) {
    return !word.empty() && word.find_first_not_of("0123456789") == std::string::npos;
}

bool is_long_option(const std::string& word) { return word.size() > 2 && word.rfind("--", 0) == 0; }

// The words that paragraphs of a rendered section start with, when `pick` accepts them.
std::set<std::string> tags(const std::vector<std::string>& lines,
                           bool (*pick)(const std::string&)) {
    std::set<std::string> found;
    for (const std::string& line : lines) {
        std::string word = first_word(line, 7);
        if (pick(word)) found.insert(word);
    }
    return found;
}

TEST(ManPages, RenderWithoutWarnings) {
    SKIP_WITHOUT_MAN();
    for (const char* page : {"s3m2qrn.1", "qrninfo.1"}) {
        SCOPED_TRACE(page);
        EXPECT_EQ(man("--warnings", page, "2>&1 >/dev/null; echo status $?"), "status 0\n");
        EXPECT_NE(man("", page, "2>/dev/null").find("EXAMPLES"), std::string::npos);
    }
}

TEST(ManPages, ConverterPageListsEveryMessageUnderItsExitStatus) {
    SKIP_WITHOUT_MAN();
    std::map<std::string, int> listed;  // message: the exit status it is listed under
    int code = -1;
    for (const std::string& line : section("s3m2qrn.1", "EXIT STATUS")) {
        if (is_number(first_word(line, 7))) code = std::stoi(first_word(line, 7));
        std::string tag = after_indent(line, 14);
        if (tag.rfind("Error - ", 0) == 0 && tag.back() == '!') listed[tag] = code;
    }

    size_t messages = 0;
    for (int f = int(Failure::none) + 1; failure_text(Failure(f)).exit_code != 0; ++f) {
        const FailureText text = failure_text(Failure(f));
        std::string message(text.message, std::string(text.message).find('\n'));
        // A message's detail is documented under its name.
        if (text.detail_name != nullptr) message.replace(message.find("%s"), 2, text.detail_name);
        SCOPED_TRACE(message);
        ASSERT_EQ(listed.count(message), 1u);
        EXPECT_EQ(listed[message], text.exit_code);
        ++messages;
    }
    EXPECT_EQ(listed.size(), messages);
}

TEST(ManPages, QrninfoPageHasTheOptionsAndExitCodesOfItsHelp) {
    SKIP_WITHOUT_MAN();
    std::set<std::string> help_options, help_codes;
    std::istringstream help(run_qrninfo({"--help"}, "test").out);
    for (std::string line; std::getline(help, line);) {
        std::string word = first_word(line, 2);
        if (is_long_option(word)) help_options.insert(word);
        if (is_number(word)) help_codes.insert(word);
    }
    ASSERT_FALSE(help_options.empty());
    ASSERT_FALSE(help_codes.empty());

    EXPECT_EQ(tags(section("qrninfo.1", "OPTIONS"), is_long_option), help_options);
    EXPECT_EQ(tags(section("qrninfo.1", "EXIT STATUS"), is_number), help_codes);
}

}  // namespace
}  // namespace s3m2qrn
