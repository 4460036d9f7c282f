// Runs one program as a child process and measures it: wall time, CPU time (user and system)
// and peak resident memory, all from the parent. Shared by the benchmark programs.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace bench {

struct Measured {
    double seconds;      // wall time from fork to the end of wait4
    double cpu_seconds;  // user + system time of the child
    long peak_rss_kib;
};

inline double seconds_of(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; }

// Runs argv (argv[0] a path) with standard output and error sent to /dev/null (standard output
// into the file `out`, when given) and waits for it. When the program fails, with an exit
// code other than those `succeeded` or by a signal, `failed` is set where given; else the
// benchmark exits: a failed run is no figure.
inline Measured run(const std::vector<std::string>& argv, const std::vector<int>& succeeded = {0},
                    const std::string& out = "", int* failed = nullptr) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(out.empty() ? null : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        dup2(null, 2);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) {
        std::perror("benchmark: fork/wait");
        std::exit(1);
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    bool success = false;
    for (int code : succeeded)
        success = success || (WIFEXITED(status) && WEXITSTATUS(status) == code);
    if (!success && failed != nullptr) {
        *failed = status;
    } else if (!success) {
        std::fprintf(stderr, "benchmark: %s failed (status %d)\n", argv[0].c_str(), status);
        std::exit(1);
    }
    double seconds = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) * 1e-9;
    return {seconds, seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime), usage.ru_maxrss};
}

}  // namespace bench
