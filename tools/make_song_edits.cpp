// make_song_edits SONG.s3m DIR: writes copies of SONG with one known edit each into DIR, as
// NAME.KIND.s3m, and prints one line per copy on standard output, tab-separated:
//   KIND  FILE  ORDER  PATTERN  ROW  CHANNEL  LAST_ROW  SECONDS  WHAT
// ORDER, PATTERN and ROW count from 0 and CHANNEL from 1, as the comparison prints places;
// LAST_ROW is the last row of that order the edit sounds in (-1: to the end of the song);
// SECONDS, about when the edited row plays.
// Kinds the song has no place for are named on standard error with the reason.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/song_edits.h"

namespace fs = std::filesystem;
using namespace s3m2qrn::song_edits;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_song_edits SONG.s3m DIR\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "make_song_edits: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::vector<uint8_t> song{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    const SongEdits result = make_edits(song);
    if (!result.error.empty()) {
        std::fprintf(stderr, "make_song_edits: %s: %s\n", argv[1], result.error.c_str());
        return 1;
    }
    const fs::path dir = argv[2];
    std::error_code ec;
    fs::create_directories(dir, ec);
    const std::string stem = fs::path(argv[1]).stem().string();
    for (const SongEdit& e : result.edits) {
        const fs::path file = dir / (stem + "." + kind_name(e.kind) + ".s3m");
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(e.bytes.data()), std::streamsize(e.bytes.size()));
        if (!out.flush()) {
            std::fprintf(stderr, "make_song_edits: cannot write %s\n", file.string().c_str());
            return 1;
        }
        std::printf("%s\t%s\t%d\t%d\t%d\t%d\t%d\t%.1f\t%s\n", kind_name(e.kind),
                    file.string().c_str(), e.place.order, e.place.pattern, e.place.row,
                    e.place.channel + 1, e.place.last_row, e.place.seconds, e.what.c_str());
    }
    for (const std::string& why : result.skipped) {
        std::fprintf(stderr, "make_song_edits: %s: no edit %s\n", argv[1], why.c_str());
    }
    return 0;
}
