// Converts a song with the installed library and checks the result against the module the
// build step made from the same song.
//
//   convert_in_process SONG.s3m BUILT.qrn SCRATCH.qrn
#include <s3m2qrn/s3m2qrn.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Reads the whole file. A path that cannot be opened gives an empty vector, which is why the
// comparison with the built module also requires it to be non-empty.
std::vector<std::uint8_t> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts failed checks over the whole run, and main exits with 1 when it is not zero.
int failures = 0;

// On failure, prints the conversion's exit code and its console text so the cause shows.
void check(bool ok, const char* what, const s3m2qrn::Conversion& conversion) {
    if (ok) return;
    std::fprintf(stderr, "FAILED: %s (exit code %d)\n%s", what, conversion.exit_code,
                 conversion.console.c_str());
    ++failures;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: convert_in_process SONG.s3m BUILT.qrn SCRATCH.qrn\n");
        return 2;
    }
    const std::vector<std::uint8_t> song = read_file(argv[1]);
    const std::vector<std::uint8_t> built = read_file(argv[2]);

    std::vector<std::uint8_t> output;
    s3m2qrn::Conversion data = s3m2qrn::convert_data(song, output);
    check(data.exit_code == 0 && ends_with(data.console, "All successfully done!\n\n"),
          "bytes convert", data);
    check(!built.empty() && output == built, "bytes match the module of the build step", data);

    // Converts through paths, writing to the scratch path, which is then read back and compared
    // with the built module.
    s3m2qrn::Conversion file = s3m2qrn::convert_file(argv[1], argv[3]);
    check(file.exit_code == 0, "file converts", file);
    check(read_file(argv[3]) == built, "file matches the module of the build step", file);

    // Bytes with no module signature. Output still holds the earlier conversion here, so
    // output.empty() also checks that a refusal clears it.
    const std::vector<std::uint8_t> junk = {'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'n', 'g'};
    s3m2qrn::Conversion refused = s3m2qrn::convert_data(junk, output);
    check(refused.exit_code == 3 &&
              ends_with(refused.console, "Error - not scream tracker 3!\n\n") && output.empty(),
          "junk is refused", refused);

    if (failures == 0) std::printf("library conversions agree with the build step\n");
    return failures == 0 ? 0 : 1;
}
