// What a run of a program as a child process leaves: the names in its destination's folder, a
// temporary file among them, and how the process ended. POSIX.
#pragma once

#ifndef _WIN32

#include <sys/types.h>

#include <string>
#include <vector>

namespace s3m2qrn::testing {

// Every name in a folder, hidden ones included, in order.
std::vector<std::string> names_in(const std::string& folder);

// Whether the folder holds a destination's temporary file (".NAME.tmp-XXXXXX").
bool has_temporary_file(const std::string& folder);

struct ChildEnd {
    int status = 0;       // the wait status
    bool killed = false;  // still running after the time given, so killed
};

// Waits for the child process at most `seconds`, then kills it.
ChildEnd wait_for_child(pid_t pid, double seconds);

}  // namespace s3m2qrn::testing

#endif  // _WIN32
