/*
 * Lists a folder's names and waits on a child process with a deadline, for tests that run the
 * program as a child. Both folder helpers read the folder fresh on each call, and wait_for_child
 * polls the process once a millisecond until it ends or the time runs out.
 */
#include "tests/support/child_runs.h"

#ifndef _WIN32

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace s3m2qrn::testing {

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    // Sorted because directory_iterator gives no set order, so tests can compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

bool has_temporary_file(const std::string& folder) {
    for (const std::string& name : names_in(folder)) {
        if (name.find(".tmp-") != std::string::npos) return true;
    }
    return false;
}

ChildEnd wait_for_child(pid_t pid, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    ChildEnd result;
    // WNOHANG makes waitpid return 0 while the child still runs; any other return ends the loop.
    while (waitpid(pid, &result.status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            result.killed = true;
            kill(pid, SIGKILL);
            // The blocking wait after SIGKILL reaps the child and fills the status with its kill.
            waitpid(pid, &result.status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return result;
}

}  // namespace s3m2qrn::testing

#endif  // _WIN32
