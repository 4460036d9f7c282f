// The few calls a FileSource makes of the system, with 64-bit offsets: one implementation per
// platform (source_posix.cpp, source_windows.cpp), the one CMake builds for the target.
#pragma once

#include <cstddef>
#include <cstdint>

namespace s3m2qrn::source_platform {

// A descriptor of `path` opened for reading bytes as they are; negative when it cannot be
// opened, with errno telling why.
int open_for_reading(const char* path);
void close_file(int descriptor);
bool is_directory(int descriptor);
// The file's length, found by moving to its end; negative where there is no end (a pipe).
int64_t end_of(int descriptor);
// The file's length now, through its status; negative when that cannot be had.
int64_t size_now(int descriptor);
// Up to n bytes from `offset` into dst: how many were read, 0 at the end, negative on an error.
int64_t read_from(int descriptor, int64_t offset, uint8_t* dst, size_t n);

}  // namespace s3m2qrn::source_platform
