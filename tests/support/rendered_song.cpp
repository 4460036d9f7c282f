/*
 * Runs the converter on built S3M songs and plays the result for tests. quarnel_of converts S3M
 * bytes with convert_bytes, module_of reads that output back with read_quarnel, and render pulls
 * frames from a Renderer in pieces. Each check is a gtest EXPECT, so a failed step is recorded but
 * the test still gets a value to look at.
 */
#include "tests/support/rendered_song.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "convert/run.h"

namespace s3m2qrn::testing {

std::vector<uint8_t> quarnel_of(const std::vector<uint8_t>& s3m) {
    std::vector<uint8_t> qrn;
    const RunResult r = convert_bytes(s3m, qrn);
    EXPECT_EQ(r.exit_code, 0) << r.console;
    return qrn;
}

std::vector<uint8_t> quarnel_of(const S3mBuilder& song) { return quarnel_of(song.build()); }

QrnModule module_of(const std::vector<uint8_t>& s3m) {
    QrnModule module = read_quarnel(quarnel_of(s3m));
    EXPECT_TRUE(module.valid()) << module.violations.front().message;
    return module;
}

QrnModule module_of(const S3mBuilder& song) { return module_of(song.build()); }

std::vector<int16_t> render(Renderer& renderer, size_t frames) {
    // A device's buffer is seldom a divisor of a tick: pieces of 1000 frames cross tick and row
    // boundaries at odd places.
    constexpr size_t piece = 1000;
    // Two int16 values per stereo frame, and room for the whole request, so each piece is written
    // straight into place: 3000 frames make 6000 values, filled by pieces of 1000, 1000 and 1000.
    std::vector<int16_t> out(2 * frames);
    size_t done = 0;
    while (done < frames) {
        const size_t n = renderer.render(out.data() + 2 * done, std::min(piece, frames - done));
        // A piece of 0 frames means the song has ended; without this check the loop would ask
        // forever.
        if (n == 0) break;
        done += n;
    }
    // Drops the unwritten tail: a song that ends after 2500 of 3000 frames leaves 5000 values.
    out.resize(2 * done);
    return out;
}

std::vector<int16_t> render(const QrnModule& module, size_t frames,
                            const RenderSettings& settings) {
    Renderer renderer(module, settings);
    return render(renderer, frames);
}

}  // namespace s3m2qrn::testing
