// qrnplay --watch: an S3M song converted in memory as s3m2qrn converts it, and converted
// again each time the file changes on disk (a tracker saving it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace s3m2qrn {

struct WatchedSong {
    int exit_code = 0;            // qrnplay_exit: ok, unreadable or invalid
    std::vector<uint8_t> module;  // the Quarnel module, when it converted
    std::vector<uint8_t> song;    // the S3M song it was converted from, when it converted
    // When it did not: the converter's error line and its hints, one a line, for people.
    std::string error;
    // When it converted: what could not be done besides (the module not written to -o DIR).
    std::vector<std::string> notes;
};

class SongWatch {
public:
    // `output_dir`, when not empty, receives NAME.qrn of each good conversion, written whole
    // or not at all.
    SongWatch(std::string path, int max_instruments, std::string output_dir);

    // Reads and converts the song as it is now.
    WatchedSong convert();
    // Converts the song again when it has changed since the last look and has stayed the
    // same for one more look (a save written in several steps is taken once complete);
    // nothing otherwise. Looks at the file at most every 200 ms.
    std::optional<WatchedSong> poll();

private:
    struct Stamp {
        std::filesystem::file_time_type time{};
        uintmax_t size = 0;
        bool exists = false;
        bool operator==(const Stamp&) const = default;
    };
    Stamp stamp() const;

    std::string path_;
    int max_instruments_;
    std::string output_dir_;
    Stamp converted_;               // the file as last converted
    std::optional<Stamp> changed_;  // a change seen, converted once it holds still
    std::chrono::steady_clock::time_point last_look_{};
};

}  // namespace s3m2qrn
