// The comparison of an S3M song with its module (qrnplay --compare), run while the song plays
// live, on one thread at the lowest priority, so that the differences it hears join the places
// n and N go to once it is done.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "compare/compare.h"

namespace s3m2qrn {

class BackgroundComparison {
public:
    // What compares: compare_song, or a test's own reference player behind it.
    using Compare =
        std::function<CompareResult(std::span<const uint8_t>, const CompareOptions& options)>;

    // Starts comparing `s3m`, converted with `max_instruments`, by the rules of the tracker that
    // saved it or, `as_st3`, of ScreamTracker 3.
    BackgroundComparison(std::vector<uint8_t> s3m, int max_instruments, bool as_st3,
                         Compare compare = default_compare);
    // Stops the comparison and waits for its thread: at most a block of a render.
    ~BackgroundComparison();
    BackgroundComparison(const BackgroundComparison&) = delete;
    BackgroundComparison& operator=(const BackgroundComparison&) = delete;

    // The share of the comparison done, 0 to 1.
    double share() const { return double(permille_.load()) / 1000; }
    // The result, once, when the comparison is done; nothing before and after.
    std::optional<CompareResult> take();
    // Asks the comparison to stop at its next block, from any thread, without waiting; it then
    // gives no result.
    void stop() { stop_.store(true); }

private:
    static CompareResult default_compare(std::span<const uint8_t> s3m,
                                         const CompareOptions& options) {
        return compare_song(s3m, options);
    }
    void run(const std::vector<uint8_t>& s3m, int max_instruments, bool as_st3,
             const Compare& compare);

    std::atomic<bool> stop_{false};
    std::atomic<int> permille_{0};
    std::mutex mutex_;
    std::optional<CompareResult> result_;
    std::thread thread_;
};

}  // namespace s3m2qrn
