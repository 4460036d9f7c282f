// A FileSource's calls on POSIX systems: pread(2) at a position, so no call moves the file's
// offset.

// 64-bit file offsets on 32-bit POSIX systems too.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#include "core/source_platform.h"

namespace s3m2qrn::source_platform {

int open_for_reading(const char* path) { return ::open(path, O_RDONLY | O_CLOEXEC); }

void close_file(int descriptor) { ::close(descriptor); }

bool is_directory(int descriptor) {
    struct stat status;
    return fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode);
}

int64_t end_of(int descriptor) { return lseek(descriptor, 0, SEEK_END); }

int64_t size_now(int descriptor) {
    struct stat status;
    return fstat(descriptor, &status) == 0 ? int64_t(status.st_size) : -1;
}

int64_t read_from(int descriptor, int64_t offset, uint8_t* dst, size_t n) {
    ssize_t got;
    do {
        got = pread(descriptor, dst, n, off_t(offset));
    } while (got < 0 && errno == EINTR);
    return got;
}

}  // namespace s3m2qrn::source_platform
