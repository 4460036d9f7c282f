// The qrninfo command: shows and validates Quarnel modules, or reports what converting S3M
// songs loses. Callable in-process; the executable only passes arguments and output through.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/losses.h"
#include "qrn/cell_text.h"
#include "qrn/reader.h"

namespace s3m2qrn {

// Exit codes of qrninfo.
namespace qrninfo_exit {
constexpr int ok = 0;           // a valid module; a losses report; --help; --version
constexpr int usage = 1;        // the command line is wrong
constexpr int unreadable = 2;   // the file cannot be read, or memory ran out
constexpr int invalid = 3;      // the module has violations, or is an S3M song
constexpr int refused = 4;      // --losses: the converter refuses the song
constexpr int audible = 5;      // --check --losses: something changes the sound
constexpr int over_budget = 6;  // --budget: the files together take more bytes
}  // namespace qrninfo_exit

struct QrninfoRun {
    int exit_code = 0;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs the command line `args` (without the program's name); `version` is what --version shows.
QrninfoRun run_qrninfo(const std::vector<std::string>& args, const std::string& version);

// What the pattern view shows: one pattern or all (-1), and channels first..last counted from
// 0 as the file stores them.
struct PatternView {
    int pattern = -1;
    int first_channel = 0, last_channel = 31;
};

// The pieces of the output, for a module already read.
std::string format_summary(const QrnModule& module, const std::string& path);
std::string format_patterns(const QrnModule& module, const PatternView& view = {});
std::string format_verdict(const QrnModule& module);
// Every effect code the format has, with what it does.
std::string format_legend();

// The losses report: groups under their audibility, each with why and what to change, then
// a line of totals. `more_hint` tells how to see every place when some are left out.
std::string format_losses(const LossReport& report, const std::string& path);
// One place as a tracker shows it: channels from 1, instruments with their names.
std::string loss_place_text(const LossPlace& place, const LossReport& report);

// The effects a module's patterns use: code, for code 14 the sub-command (high nibble of the
// parameter, else -1), and how many entries use it; by code, then sub-command.
struct EffectUse {
    uint8_t code = 0;
    int subcommand = -1;
    uint64_t count = 0;
};
std::vector<EffectUse> effects_used(const QrnModule& module);

// Where the module's bytes go: frame and instrument headers, pattern streams, sample data.
struct ModuleSizes {
    uint64_t headers = 0, patterns = 0, samples = 0, total = 0;
};
ModuleSizes module_sizes(const QrnModule& module);

}  // namespace s3m2qrn
