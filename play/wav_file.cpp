/*
 * Streams frames from a source into a WAV file, one block of 4096 frames at a time. write_frames
 * first writes a header that claims no data. It then turns each block of 16-bit samples into
 * little-endian bytes and writes them, and at the end seeks back to rewrite the header with the
 * real frame count before closing the sink. write_wav_file opens a FileSink for the path and turns
 * its error into a message. The Renderer overload passes the renderer's render call as the source.
 * A Progress object lasts as long as the loop and clears its line when destroyed.
 */
#include "play/wav_file.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "core/sink.h"
#include "play/wav.h"

namespace s3m2qrn {

namespace {

// Frames asked of the source per call. Both buffers are sized from it once, so memory stays the
// same however long the render is.
constexpr size_t block_frames = 4096;

// Reports how far a long render got, at most four times a second, after its first second.
class Progress {
public:
    Progress(std::FILE* out, uint32_t rate) : out_(out), rate_(rate) {}
    // Blanks the 40 columns of the progress line and returns the cursor, but only when something
    // was printed, so a short render leaves the stream untouched.
    ~Progress() {
        if (!reported_) return;
        std::fprintf(out_, "\r%40s\r", "");
        std::fflush(out_);
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(uint64_t frames) {
        if (out_ == nullptr) return;
        const auto now = std::chrono::steady_clock::now();
        // Both time points start at construction, so nothing prints in the first second, and after
        // that at most once every 250 ms. For example, a call at 1.1 s prints, and a call at 1.3 s
        // is skipped because only 0.2 s has passed since the last report.
        if (now - started_ <= std::chrono::seconds(1) ||
            now - last_report_ <= std::chrono::milliseconds(250)) {
            return;
        }
        std::fprintf(out_, "\rqrnplay: %.1f s rendered", double(frames) / rate_);
        std::fflush(out_);
        last_report_ = now;
        reported_ = true;
    }

private:
    std::FILE* out_;
    uint32_t rate_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_report_ = started_;
    bool reported_ = false;
};

// The header goes first with a length of 0 and is written again at the end, so nothing but
// the file's bytes is held.
bool write_frames(Sink& sink, uint32_t rate, int width, const WavFrameSource& source,
                  uint64_t frame_limit, std::FILE* progress, uint64_t& frames_written) {
    auto header = wav_header(rate, width, 0);
    if (!sink.write(header.data(), header.size())) return false;

    // Interleaved samples for one block, and twice as many bytes for their little-endian copy.
    std::vector<int16_t> block(block_frames * size_t(width));
    std::vector<uint8_t> bytes(block.size() * 2);
    Progress shown(progress, rate);
    frames_written = 0;
    while (frames_written < frame_limit) {
        // The smaller of a full block and what remains of the limit. For example, a limit of 10000
        // asks for 4096, then 4096, then 1808.
        const size_t want = size_t(std::min<uint64_t>(block_frames, frame_limit - frames_written));
        const size_t got = source(block.data(), want);
        const size_t values = got * size_t(width);
        for (size_t k = 0; k < values; ++k) {
            // Low byte first, then high byte, as WAV stores 16-bit PCM, whatever the host's byte
            // order.
            bytes[2 * k] = uint8_t(uint16_t(block[k]));
            bytes[2 * k + 1] = uint8_t(uint16_t(block[k]) >> 8);
        }
        if (!sink.write(bytes.data(), 2 * values)) return false;
        frames_written += got;
        // A short block means the source has ended. Progress is updated only after full blocks.
        if (got < want) break;
        shown.update(frames_written);
    }
    // The header is written again with the true count. wav_header caps its size fields when the
    // data does not fit them. Any failure in seeking, writing or closing makes the whole write
    // false.
    header = wav_header(rate, width, frames_written);
    return sink.seek(0) && sink.write(header.data(), header.size()) && sink.close();
}

std::string reason(const char* action, const OutputFile::Error& error) {
    return std::string(action) + " " + error.subject + ": " + std::strerror(error.code);
}

}  // namespace

WavFileWrite write_wav_file(const std::string& path, uint32_t rate, int channels,
                            const WavFrameSource& source, uint64_t frame_limit,
                            std::FILE* progress) {
    WavFileWrite result;
    OutputFile::Error error;
    std::unique_ptr<FileSink> sink = FileSink::create(path, error);
    if (!sink) {
        result.failure = reason("can't create", error);
        return result;
    }
    result.written =
        write_frames(*sink, rate, channels, source, frame_limit, progress, result.frames);
    // The sink's recorded error gives the system reason for whichever write, seek or close failed.
    if (!result.written) result.failure = reason("can't write", sink->error());
    return result;
}

WavFileWrite write_wav_file(const std::string& path, Renderer& renderer, uint64_t frame_limit,
                            std::FILE* progress) {
    return write_wav_file(
        path, renderer.rate(), renderer.output_channels(),
        [&renderer](int16_t* out, size_t frames) { return renderer.render(out, frames); },
        frame_limit, progress);
}

}  // namespace s3m2qrn
