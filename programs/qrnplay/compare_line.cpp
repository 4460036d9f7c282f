/*
 * Turns the words of `qrnplay --compare` into a CompareRequest. Each word that is not an option is
 * taken as a song, and each option is read with its value by take_option. The first bad option, or
 * a song count other than one, gives a usage error instead.
 */
#include <optional>
#include <string>
#include <vector>

#include "core/text.h"
#include "programs/common/arguments.h"
#include "programs/qrnplay/compare_command.h"

// The command line of --compare, apart from the comparison itself: parsing it needs none of
// the comparison's code, so the page's render-only qrnplay links without it.
namespace s3m2qrn {

namespace {

QrnplayRun usage_error(const std::string& what) {
    // Dropping the first six characters of the usage text's indent lets it follow "usage:"
    // directly.
    return {qrnplay_exit::usage, "",
            "qrnplay: " + what + "\nusage:" + std::string(compare_usage_text).substr(6)};
}

// One option with its value; the usage error when it is wrong.
std::optional<std::string> take_option(const std::string& a, Arguments& args,
                                       CompareRequest& request) {
    // Only -maxinstr is matched ignoring case; every other option must match exactly.
    if (equal_ignoring_case(a, "-maxinstr")) {
        const std::string* v = args.value();
        // A missing value, or one outside 1 to 128, gives the error.
        const std::optional<long> n = v ? digits_number(*v, 1, 128, 6) : std::nullopt;
        if (!n) return "-maxinstr takes a number from 1 to 128";
        request.max_instruments = int(*n);
    } else if (a == "--as") {
        const std::string* v = args.value();
        if (v == nullptr || *v != "st3") return "--as takes st3";
        request.as_st3 = true;
    } else if (a == "--seconds") {
        const std::string* v = args.value();
        const std::optional<double> seconds = v ? decimal_number(*v) : std::nullopt;
        // The negated test also rejects a value that is not a number: 0 and 600.5 fail, while 0.1
        // and 600 pass.
        if (!seconds || !(*seconds > 0) || *seconds > 600)
            return "--seconds takes a number above 0 and up to 600";
        request.seconds = *seconds;
    } else if (a == "-o") {
        const std::string* v = args.value();
        if (v == nullptr || v->empty()) return "-o needs a folder";
        request.renders_dir = *v;
    } else if (a == "--with") {
        const std::string* v = args.value();
        if (v == nullptr || v->empty()) return "--with needs a module or song";
        request.with = *v;
    } else if (a == "--json") {
        request.json = true;
    } else if (a != "--compare") {
        return "unknown option " + a + " with --compare";
    }
    return std::nullopt;
}

}  // namespace

QrnplayRequest parse_compare_line(const std::vector<std::string>& args) {
    CompareRequest request;
    std::vector<std::string> songs;
    for (Arguments list(args); list.more();) {
        const std::string& a = list.next();
        if (!is_option(a)) {
            songs.push_back(a);
        } else if (const std::optional<std::string> error = take_option(a, list, request)) {
            return usage_error(*error);
        }
    }
    if (songs.size() != 1)
        return usage_error(songs.empty() ? "no song given" : "more than one song given");
    request.path = songs[0];
    return request;
}

}  // namespace s3m2qrn
