// qrninfo --sizes and --budget: what each song's bytes are, what can go without changing the
// sound, and the cuts that bring a set of songs within a memory budget; and the part of
// --losses --trim that says what trimming leaves out.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "convert/sizes.h"
#include "core/source.h"
#include "programs/qrninfo/qrninfo.h"

namespace s3m2qrn {

struct SizesOptions {
    bool losses = false;  // the files are S3M songs, sized as s3m2qrn converts them
    int max_instruments = default_max_instruments;
    bool json = false;
    std::optional<uint64_t> budget;  // --budget: bytes the files must fit in together
};

// The whole run of qrninfo --sizes or --budget over `files`.
QrninfoRun run_sizes(const std::vector<std::string>& files, const SizesOptions& options);

// The text of one song's sizes: the table, then what can go without changing the sound.
std::string format_song_sizes(const SongSizes& sizes, const std::string& path);
// The budget's verdict and, when the songs are over it, the cuts that bring them under.
std::string format_budget(const BudgetPlan& plan, const std::vector<SongInBudget>& songs);

// What one cut is, in words: `pattern 3: no order entry names it`.
std::string cut_text(const Cut& cut, const SongSizes& sizes);

// The module s3m2qrn makes of the S3M song in `source`, and its sizes. False when the source
// cannot be read or the converter refuses the song.
bool converted_sizes(Source& source, int max_instruments, SongSizes& sizes);

// --losses --trim: what trimming the converted song leaves out, as a change nothing hears.
std::string format_trim_losses(const SongSizes& sizes);
nlohmann::ordered_json trim_losses_json(const SongSizes& sizes);

}  // namespace s3m2qrn
