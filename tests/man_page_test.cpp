// The manual pages render cleanly and document what the programs do: every message of the
// converter under its exit status, and every option and exit code of qrninfo --help.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qrn/qrninfo.h"
#include "song/failure.h"

namespace s3m2qrn {
namespace {

const std::string man_dir = std::string(S3M2QRN_SOURCE_DIR) + "/man/";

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
    return shell("LC_ALL=C MANWIDTH=100 man " + options + " -l '" + man_dir + page + "' " + redirect);
}

// The lines of one section of a rendered page, heading excluded.
std::vector<std::string> section(const std::string& page, const std::string& heading) {
    std::istringstream text(man("", page, "2>/dev/null"));
    std::vector<std::string> lines;
    bool inside = false;
    for (std::string line; std::getline(text, line);) {
        bool is_heading = !line.empty() && line[0] != ' ';
        if (is_heading) inside = line == heading;
        else if (inside) lines.push_back(line);
    }
    return lines;
}

// Tags of a section: the words a rendered paragraph starts with at the given indent.
std::set<std::string> tags(const std::vector<std::string>& lines, const std::string& pattern) {
    const std::regex tag("^       (" + pattern + ")( .*)?$");
    std::set<std::string> found;
    std::smatch m;
    for (const std::string& line : lines) {
        if (std::regex_match(line, m, tag)) found.insert(m[1]);
    }
    return found;
}

TEST(ManPages, RenderWithoutWarnings) {
    for (const char* page : {"s3m2qrn.1", "qrninfo.1"}) {
        SCOPED_TRACE(page);
        EXPECT_EQ(man("--warnings", page, "2>&1 >/dev/null; echo status $?"), "status 0\n");
        EXPECT_NE(man("", page, "2>/dev/null").find("EXAMPLES"), std::string::npos);
    }
}

TEST(ManPages, ConverterPageListsEveryMessageUnderItsExitStatus) {
    const std::regex code_tag("^       ([0-9]+)( .*)?$");
    const std::regex message_tag("^              (Error - .*!)$");
    std::map<std::string, int> listed;  // message: the exit status it is listed under
    int code = -1;
    std::smatch m;
    for (const std::string& line : section("s3m2qrn.1", "EXIT STATUS")) {
        if (std::regex_match(line, m, code_tag)) code = std::stoi(m[1]);
        if (std::regex_match(line, m, message_tag)) listed[m[1]] = code;
    }

    size_t messages = 0;
    for (int f = int(Failure::none) + 1; failure_text(Failure(f)).exit_code != 0; ++f) {
        const FailureText text = failure_text(Failure(f));
        const std::string message(text.message, std::string(text.message).find('\n'));
        SCOPED_TRACE(message);
        ASSERT_EQ(listed.count(message), 1u);
        EXPECT_EQ(listed[message], text.exit_code);
        ++messages;
    }
    EXPECT_EQ(listed.size(), messages);
}

TEST(ManPages, QrninfoPageHasTheOptionsAndExitCodesOfItsHelp) {
    const std::string help = run_qrninfo({"--help"}, "test").out;
    std::set<std::string> help_options, help_codes;
    std::smatch m;
    const std::regex option("^  (--[a-z]+) .*$"), code("^  ([0-9]+)  .*$");
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_match(line, m, option)) help_options.insert(m[1]);
        if (std::regex_match(line, m, code)) help_codes.insert(m[1]);
    }
    ASSERT_FALSE(help_options.empty());
    ASSERT_FALSE(help_codes.empty());

    EXPECT_EQ(tags(section("qrninfo.1", "OPTIONS"), "--[a-z]+"), help_options);
    EXPECT_EQ(tags(section("qrninfo.1", "EXIT STATUS"), "[0-9]+"), help_codes);
}

}  // namespace
}  // namespace s3m2qrn
