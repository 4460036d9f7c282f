#include "programs/qrnplay/live_comparison.h"

#include <exception>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__APPLE__)
#include <pthread.h>
#elif defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace s3m2qrn {

namespace {

// The calling thread below everything else of the process, so that the sound device's buffer is
// filled first: the renderer's thread and the device's callback keep their priority.
void lower_this_thread() {
#if defined(_WIN32)
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
#elif defined(__APPLE__)
    pthread_set_qos_class_self_np(QOS_CLASS_BACKGROUND, 0);
#elif defined(__linux__)
    // Linux keeps a nice value per thread: this one alone becomes the nicest.
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 19);
#endif
}

}  // namespace

BackgroundComparison::BackgroundComparison(std::vector<uint8_t> s3m, int max_instruments,
                                           bool as_st3, Compare compare)
    : thread_([this, song = std::move(s3m), max_instruments, as_st3, how = std::move(compare)] {
          run(song, max_instruments, as_st3, how);
      }) {}

BackgroundComparison::~BackgroundComparison() {
    stop();
    thread_.join();
}

std::optional<CompareResult> BackgroundComparison::take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(result_, std::nullopt);
}

void BackgroundComparison::run(const std::vector<uint8_t>& s3m, int max_instruments, bool as_st3,
                               const Compare& compare) {
    lower_this_thread();
    CompareOptions options;
    options.max_instruments = max_instruments;
    options.as_st3 = as_st3;
    options.threads = 1;
    options.progress = [this](double share) { permille_.store(int(share * 1000)); };
    // The comparison looks at the flag before each block it renders: a stop (the song left or
    // saved again) ends it within a block, with the display waiting on no more than that.
    options.cancel = &stop_;
    CompareResult result;
    try {
        result = compare(s3m, options);
    } catch (const std::exception& e) {
        result.outcome = CompareOutcome::unplayable;
        result.error = e.what();
    }
    if (result.outcome == CompareOutcome::cancelled) return;
    permille_.store(1000);
    const std::lock_guard<std::mutex> lock(mutex_);
    result_ = std::move(result);
}

}  // namespace s3m2qrn
