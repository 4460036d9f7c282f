#include "programs/qrnplay/compare_command.h"

#include <filesystem>
#include <optional>

#include "compare/compare.h"
#include "compare/report.h"
#include "core/text.h"
#include "programs/common/arguments.h"

namespace s3m2qrn {

namespace {

QrnplayRun usage_error(const std::string& what) {
    return {qrnplay_exit::usage, "",
            "qrnplay: " + what + "\nusage:" + std::string(compare_usage_text).substr(6)};
}

// One option with its value; the usage error when it is wrong.
std::optional<std::string> take_option(const std::string& a, Arguments& args,
                                       CompareRequest& request) {
    if (equal_ignoring_case(a, "-maxinstr")) {
        const std::string* v = args.value();
        const std::optional<long> n = v ? whole_number(*v, 1, 128) : std::nullopt;
        if (!n) return "-maxinstr takes a number from 1 to 128";
        request.max_instruments = int(*n);
    } else if (a == "--as") {
        const std::string* v = args.value();
        if (v == nullptr || *v != "st3") return "--as takes st3";
        request.as_st3 = true;
    } else if (a == "--seconds") {
        const std::string* v = args.value();
        const std::optional<double> seconds = v ? decimal_number(*v) : std::nullopt;
        if (!seconds || !(*seconds > 0) || *seconds > 600)
            return "--seconds takes a number above 0 and up to 600";
        request.seconds = *seconds;
    } else if (a == "-o") {
        const std::string* v = args.value();
        if (v == nullptr || v->empty()) return "-o needs a folder";
        request.renders_dir = *v;
    } else if (a != "--compare") {
        return "unknown option " + a + " with --compare";
    }
    return std::nullopt;
}

// The exit code of how a comparison ended.
int exit_code_of(CompareOutcome outcome) {
    switch (outcome) {
        case CompareOutcome::same:
            return compare_exit::same;
        case CompareOutcome::diverges:
            return compare_exit::diverges;
        case CompareOutcome::unplayable:
            return compare_exit::unplayable;
        case CompareOutcome::unwritable:
            return compare_exit::unwritable;
        case CompareOutcome::no_reference:
            return compare_exit::no_openmpt;
    }
    return compare_exit::unplayable;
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

QrnplayRun run_compare(const CompareRequest& request) {
    QrnplayRun run;
    const std::string& path = request.path;
    CompareOptions options;
    options.max_instruments = request.max_instruments;
    options.as_st3 = request.as_st3;
    options.seconds = request.seconds;
    options.renders_dir = request.renders_dir;
    if (!options.renders_dir.empty()) {
        std::error_code error;
        if (!std::filesystem::is_directory(options.renders_dir, error)) {
            run.err = "qrnplay: \"" + options.renders_dir + "\" is not a folder\n";
            run.exit_code = compare_exit::unwritable;
            return run;
        }
    }
    std::vector<uint8_t> bytes;
    if (!read_whole_file(path, bytes)) {
        run.err = "qrnplay: can't read \"" + path + "\"\n";
        run.exit_code = compare_exit::unreadable;
        return run;
    }
    const CompareResult result = compare_song(bytes, options);
    run.exit_code = exit_code_of(result.outcome);
    run.out = compare_report(result, path);
    if (!result.error.empty()) {
        run.err = result.conversion + "qrnplay: " + result.error + "\n";
    }
    for (const std::string& render : result.renders) {
        run.err += "qrnplay: wrote \"" + render + "\"\n";
    }
    return run;
}

}  // namespace s3m2qrn
