#include "programs/qrnplay/compare_command.h"

#include <cctype>
#include <filesystem>
#include <memory>

#include "compare/compare.h"
#include "compare/report.h"
#include "core/source.h"

namespace s3m2qrn {

namespace {

bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes) {
    std::unique_ptr<FileSource> source = FileSource::open(path);
    if (!source) return false;
    bytes.resize(size_t(source->size()));
    return source->read_at(0, bytes.data(), bytes.size()) == bytes.size();
}

bool whole_number(const std::string& text, long& value) {
    if (text.empty() || text.size() > 6) return false;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    value = std::stol(text);
    return true;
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

QrnplayRun run_compare_command(const std::vector<std::string>& args) {
    QrnplayRun run;
    auto usage_error = [&](const std::string& what) {
        run.err = "qrnplay: " + what + "\nusage:" + std::string(compare_usage_text).substr(6);
        run.exit_code = qrnplay_exit::usage;
        return run;
    };
    CompareOptions options;
    std::vector<std::string> songs;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const std::string* value = i + 1 < args.size() ? &args[i + 1] : nullptr;
        std::string lower = a;
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (a == "--compare") continue;
        if (lower == "-maxinstr") {
            long n = 0;
            if (value == nullptr || !whole_number(*value, n) || n < 1 || n > 128) {
                return usage_error("-maxinstr takes a number from 1 to 128");
            }
            options.max_instruments = int(n);
            ++i;
        } else if (a == "--as") {
            if (value == nullptr || *value != "st3") return usage_error("--as takes st3");
            options.as_st3 = true;
            ++i;
        } else if (a == "--seconds") {
            size_t used = 0;
            double seconds = 0;
            try {
                if (value != nullptr) seconds = std::stod(*value, &used);
            } catch (...) {
                used = 0;
            }
            if (value == nullptr || used == 0 || used != value->size() || !(seconds > 0) ||
                seconds > 600) {
                return usage_error("--seconds takes a number above 0 and up to 600");
            }
            options.seconds = seconds;
            ++i;
        } else if (a == "-o") {
            if (value == nullptr || value->empty()) return usage_error("-o needs a folder");
            options.renders_dir = *value;
            ++i;
        } else if (a.size() > 1 && a[0] == '-') {
            return usage_error("unknown option " + a + " with --compare");
        } else {
            songs.push_back(a);
        }
    }
    if (songs.size() != 1) {
        return usage_error(songs.empty() ? "no song given" : "more than one song given");
    }
    const std::string& path = songs[0];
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
