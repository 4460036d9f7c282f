// A FileSource's calls on Windows (MinGW's C runtime), with its 64-bit seeks and status.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdio>

#include "core/source_platform.h"

namespace s3m2qrn::source_platform {

int open_for_reading(const char* path) { return _open(path, _O_RDONLY | _O_BINARY); }

void close_file(int descriptor) { _close(descriptor); }

bool is_directory(int descriptor) {
    struct _stat64 status;
    return _fstat64(descriptor, &status) == 0 && (status.st_mode & _S_IFDIR) != 0;
}

int64_t end_of(int descriptor) { return _lseeki64(descriptor, 0, SEEK_END); }

int64_t size_now(int descriptor) {
    struct _stat64 status;
    return _fstat64(descriptor, &status) == 0 ? int64_t(status.st_size) : -1;
}

// Windows has no positional read: a move and a read, which is the same here since a source is
// read by nothing else.
int64_t read_from(int descriptor, int64_t offset, uint8_t* dst, size_t n) {
    if (_lseeki64(descriptor, offset, SEEK_SET) != offset) return -1;
    return _read(descriptor, dst, unsigned(std::min<size_t>(n, 1u << 30)));
}

}  // namespace s3m2qrn::source_platform
