// The keys of the Windows console's input records, as live playback's terminal reads them there
// (terminal_windows.cpp): the same keys the terminal's escape sequences give on other systems.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <cstddef>
#include <vector>

#include "programs/qrnplay/terminal.h"

namespace s3m2qrn {

std::vector<Key> keys_of_records(const INPUT_RECORD* records, size_t count);

}  // namespace s3m2qrn
#endif
