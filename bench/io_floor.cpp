// The least work of any converter that reads a whole song into memory before it writes: read
// every byte of the source, keep KEEP_BYTES of it in newly obtained memory, write those bytes
// to the destination. Timed beside cp and s3m2qrn, it shows how much of the converter's time
// the reading, holding and writing alone take on this machine.
//
//   io_floor SOURCE DESTINATION KEEP_BYTES
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: io_floor SOURCE DESTINATION KEEP_BYTES\n");
        return 1;
    }
    const size_t keep = std::strtoull(argv[3], nullptr, 10);
    std::FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr) return 2;
    std::unique_ptr<unsigned char[]> held(new unsigned char[std::max<size_t>(keep, 1)]);
    static unsigned char chunk[65536];
    size_t kept = 0;
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;) {
        size_t n = std::min(got, keep - kept);
        std::copy(chunk, chunk + n, held.get() + kept);
        kept += n;
    }
    std::fclose(in);
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) return 3;
    bool ok = std::fwrite(held.get(), 1, kept, out) == kept;
    return std::fclose(out) == 0 && ok ? 0 : 4;
}
