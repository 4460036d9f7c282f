/*
 * Turns a whole render into a stream and a stream into a whole render. read_whole reads a step at
 * a time and notes the position after each block. HeldRender keeps a finished render and hands out
 * its frames, matching each read to the position noted for the block it ended in.
 */
#include "compare/reference_player.h"

#include <algorithm>

namespace s3m2qrn {

namespace {

// A render made whole, handed out block by block.
class HeldRender : public ReferenceStream {
public:
    HeldRender(ReferenceRender render, size_t step) : render_(std::move(render)), step_(step) {}

    size_t read(float* out, size_t frames) override {
        // Frames are interleaved pairs, so the held count is half the floats; at the end this
        // gives 0.
        const size_t given = std::min(frames, render_.frames.size() / 2 - read_);
        std::copy_n(render_.frames.begin() + long(2 * read_), 2 * given, out);
        read_ += given;
        return given;
    }
    TrackerPosition position() const override {
        if (read_ == 0 || render_.positions.empty()) return {};
        // Uses the block holding the last frame read: with a step of 512, 512 frames read give
        // position 0 and 513 give position 1.
        return render_.positions[std::min((read_ - 1) / step_, render_.positions.size() - 1)];
    }

private:
    ReferenceRender render_;
    size_t step_;
    size_t read_ = 0;
};

}  // namespace

void read_whole(ReferenceStream& stream, size_t frame_limit, size_t step, ReferenceRender& out) {
    out = {};
    std::vector<float> block(2 * step);
    for (size_t done = 0; done < frame_limit;) {
        const size_t want = std::min(step, frame_limit - done);
        const size_t got = stream.read(block.data(), want);
        // A short last block still gets its position, then the loop stops.
        out.positions.push_back(stream.position());
        out.frames.insert(out.frames.end(), block.begin(), block.begin() + long(2 * got));
        done += got;
        if (got < want) break;
    }
}

std::unique_ptr<ReferenceStream> ReferencePlayer::open(std::span<const uint8_t> song, int channel,
                                                       uint32_t rate, size_t frame_limit,
                                                       size_t step, std::string& error) const {
    ReferenceRender render;
    const bool rendered =
        channel < 0 ? render_mix(song, rate, frame_limit, step, render, error)
                    : render_channel(song, channel, rate, frame_limit, step, render, error);
    if (!rendered) return nullptr;
    // A step of at least 1 keeps the division in position() from being by zero.
    return std::make_unique<HeldRender>(std::move(render), std::max<size_t>(1, step));
}

}  // namespace s3m2qrn
