// The samples between the renderer's thread and the sound device's callback: a ring of 16-bit
// frames with one writer and one reader, handed over through two atomic counters alone, so the
// callback never waits, locks or allocates.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace s3m2qrn {

class SampleRing {
public:
    // Room for `frames` frames (rounded up to a power of two) of `channels` values each.
    SampleRing(size_t frames, int channels) : channels_(size_t(channels)) {
        capacity_ = 1;
        while (capacity_ < frames) capacity_ *= 2;
        values_.assign(capacity_ * channels_, 0);
    }
    SampleRing(const SampleRing&) = delete;
    SampleRing& operator=(const SampleRing&) = delete;

    size_t capacity() const { return capacity_; }
    int channels() const { return int(channels_); }

    // Writer: frames that can be written now.
    size_t free_frames() const {
        return capacity_ - size_t(write_.load(std::memory_order_relaxed) -
                                  read_.load(std::memory_order_acquire));
    }
    // Writer: frames written and not yet taken by the reader (nor thrown away).
    size_t queued_frames() const {
        const uint64_t w = write_.load(std::memory_order_relaxed);
        const uint64_t r = std::max(read_.load(std::memory_order_acquire),
                                    discard_to_.load(std::memory_order_relaxed));
        return size_t(w - std::min(r, w));
    }

    // Writer: appends up to `frames` frames and gives how many fitted.
    size_t write(const int16_t* frames, size_t count) {
        const uint64_t w = write_.load(std::memory_order_relaxed);
        count = std::min(count, free_frames());
        for (size_t k = 0; k < count; ++k) {
            const size_t slot = size_t((w + k) & (capacity_ - 1)) * channels_;
            std::memcpy(&values_[slot], frames + k * channels_, channels_ * sizeof(int16_t));
        }
        write_.store(w + count, std::memory_order_release);
        return count;
    }

    // Writer: everything written so far is no longer wanted (a seek): the reader skips it the
    // next time it reads. Until then its slots stay taken.
    void discard() { discard_before(write_.load(std::memory_order_relaxed)); }
    // Writer: the same for what was written before `position` only. Written after what follows
    // it, the reader goes from the one to the other without running dry: it plays on what it
    // has until it skips.
    void discard_before(uint64_t position) {
        discard_to_.store(position, std::memory_order_release);
    }

    // Reader (the callback): copies up to `count` frames into `out` and gives how many there
    // were. Never blocks.
    size_t read(int16_t* out, size_t count) {
        uint64_t r = read_.load(std::memory_order_relaxed);
        const uint64_t skip_to = discard_to_.load(std::memory_order_acquire);
        if (r < skip_to) r = skip_to;
        const uint64_t w = write_.load(std::memory_order_acquire);
        count = std::min<uint64_t>(count, w - r);
        for (size_t k = 0; k < count; ++k) {
            const size_t slot = size_t((r + k) & (capacity_ - 1)) * channels_;
            std::memcpy(out + k * channels_, &values_[slot], channels_ * sizeof(int16_t));
        }
        read_.store(r + count, std::memory_order_release);
        return count;
    }

    // Frames the reader has taken since the start (those it skipped not counted as taken, but
    // as passed): the position, in the writer's count, of the next frame the device gets.
    uint64_t read_position() const { return read_.load(std::memory_order_acquire); }
    uint64_t write_position() const { return write_.load(std::memory_order_relaxed); }

private:
    size_t channels_;
    size_t capacity_ = 0;
    std::vector<int16_t> values_;
    std::atomic<uint64_t> write_{0};
    std::atomic<uint64_t> read_{0};
    std::atomic<uint64_t> discard_to_{0};
};

}  // namespace s3m2qrn
