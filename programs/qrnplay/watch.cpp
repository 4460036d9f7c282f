/*
 * Keeps an S3M song converted in memory. convert reads the file, runs the converter on its bytes
 * and, given an output folder, writes the module there too. poll watches the file's write time,
 * size and existence to tell when to convert again. A new stamp is converted only once two looks,
 * at least 200 ms apart, find it the same. convert records the stamp before reading, so a failed
 * conversion is retried only after a further change.
 */
#include "programs/qrnplay/watch.h"

#include <cerrno>
#include <cstring>

#include "convert/run.h"
#include "core/output_file.h"
#include "programs/common/arguments.h"
#include "programs/qrnplay/qrnplay.h"

namespace s3m2qrn {

namespace {

// The module's name in DIR: the song's file name with its .s3m ending (any letter case)
// replaced, as s3m2qrn -o DIR names it.
std::string module_name(const std::string& song_path) {
    // Only the file name counts: "music/Boss.S3M" gives "Boss.qrn", and "tune.mod" keeps its
    // ending as "tune.mod.qrn".
    std::filesystem::path name = std::filesystem::path(song_path).filename();
    std::string ext = name.extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".s3m") name.replace_extension();
    return name.string() + ".qrn";
}

// The lines of the converter's error and hints: its "Error - " line first.
std::string error_text(const RunResult& run) {
    std::string out;
    // Gives the first "Error - " line through its newline, then the hints; without such a line,
    // only the hints.
    const size_t at = run.console.find("Error - ");
    if (at != std::string::npos) {
        const size_t end = run.console.find('\n', at);
        out =
            run.console.substr(at, end == std::string::npos ? std::string::npos : end - at) + "\n";
    }
    return out + run.hints;
}

}  // namespace

SongWatch::SongWatch(std::string path, int max_instruments, std::string output_dir)
    : path_(std::move(path)),
      max_instruments_(max_instruments),
      output_dir_(std::move(output_dir)) {}

SongWatch::Stamp SongWatch::stamp() const {
    Stamp s;
    std::error_code e1, e2;
    s.time = std::filesystem::last_write_time(path_, e1);
    s.size = std::filesystem::file_size(path_, e2);
    s.exists = !e1 && !e2;
    return s;
}

WatchedSong SongWatch::convert() {
    converted_ = stamp();
    changed_.reset();
    WatchedSong out;
    std::vector<uint8_t> bytes;
    if (!read_whole_file(path_, bytes)) {
        out.exit_code = qrnplay_exit::unreadable;
        out.error = "qrnplay: can't read \"" + path_ + "\"\n";
        return out;
    }
    const std::string destination =
        output_dir_.empty() ? std::string("song.qrn")
                            : (std::filesystem::path(output_dir_) / module_name(path_)).string();
    const RunResult run = convert_bytes(bytes, out.module, max_instruments_, path_, destination);
    if (run.exit_code != 0) {
        // Converter code 2 means a source it cannot read; every other failure means an invalid
        // song.
        out.exit_code = run.exit_code == 2 ? qrnplay_exit::unreadable : qrnplay_exit::invalid;
        out.error = error_text(run);
        out.module.clear();
        return out;
    }
    out.song = std::move(bytes);
    if (!output_dir_.empty()) {
        OutputFile::Error error;
        std::unique_ptr<OutputFile> file = OutputFile::create(destination, error);
        bool written = file && file->write_at(0, out.module.data(), out.module.size());
        if (file) {
            written = written && file->commit();
            if (!written) error = file->error();
        }
        // A module that cannot be written only adds a note: the conversion still counts, exit_code
        // stays 0 and the module is kept.
        if (!written)
            out.notes.push_back("can't write " + error.subject + ": " + std::strerror(error.code));
    }
    return out;
}

std::optional<WatchedSong> SongWatch::poll() {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_look_ < std::chrono::milliseconds(200)) return std::nullopt;
    last_look_ = now;
    const Stamp s = stamp();
    if (s == converted_) {
        changed_.reset();
        return std::nullopt;
    }
    // Example: converted at A, a look finding B only notes B. A next look still finding B
    // converts, while one finding C notes C and waits again.
    if (!changed_ || !(*changed_ == s)) {
        changed_ = s;
        return std::nullopt;
    }
    return convert();
}

}  // namespace s3m2qrn
