#include "core/source.h"

#include <algorithm>
#include <cstring>

#include "core/bytes.h"
#include "core/source_platform.h"

namespace s3m2qrn {

size_t MemorySource::read_at(int64_t offset, uint8_t* dst, size_t n) {
    if (offset < 0 || uint64_t(offset) >= bytes_.size() || n == 0) return 0;
    size_t count = std::min(n, bytes_.size() - size_t(offset));
    std::memcpy(dst, bytes_.data() + offset, count);
    return count;
}

std::unique_ptr<FileSource> FileSource::open(const std::string& path) {
    int descriptor = source_platform::open_for_reading(path.c_str());
    if (descriptor < 0) return nullptr;
    // A source whose end cannot be found (a pipe) cannot be read by position.
    int64_t size =
        source_platform::is_directory(descriptor) ? -1 : source_platform::end_of(descriptor);
    if (size < 0) {
        source_platform::close_file(descriptor);
        return nullptr;
    }
    return std::unique_ptr<FileSource>(new FileSource(descriptor, size));
}

// A window is never larger than the file; its memory is obtained when it is first filled.
FileSource::FileSource(int descriptor, int64_t size)
    : descriptor_(descriptor),
      size_(size),
      window_bytes_(size_t(std::min<int64_t>(size, int64_t(window_size)))) {}

FileSource::~FileSource() { source_platform::close_file(descriptor_); }

size_t FileSource::read_file(int64_t offset, uint8_t* dst, size_t n) {
    size_t done = 0;
    while (done < n) {
        int64_t got =
            source_platform::read_from(descriptor_, offset + int64_t(done), dst + done, n - done);
        if (got <= 0) break;
        done += size_t(got);
    }
    if (done < n) failed_ = true;
    return done;
}

void FileSource::fill(Window& window, int64_t offset) {
    if (!window.bytes) window.bytes.reset(new uint8_t[window_bytes_]);
    window.at = offset;
    window.held = read_file(offset, window.bytes.get(),
                            size_t(std::min<int64_t>(int64_t(window_bytes_), size_ - offset)));
}

size_t FileSource::read_at(int64_t offset, uint8_t* dst, size_t n) {
    if (offset < 0 || offset >= size_ || n == 0) return 0;
    n = size_t(std::min<int64_t>(int64_t(n), size_ - offset));
    if (!start_.bytes && offset + int64_t(n) <= int64_t(window_bytes_)) fill(start_, 0);
    const Window* from = &start_;
    if (!start_.holds(offset, n)) {
        if (n >= window_size) return read_file(offset, dst, n);
        if (!moving_.holds(offset, n)) fill(moving_, offset);
        from = &moving_;
    }
    // Where the file ends early (it shrank since it was opened), the window holds less.
    int64_t held_from_offset = from->at + int64_t(from->held) - offset;
    size_t count = size_t(std::clamp<int64_t>(held_from_offset, 0, int64_t(n)));
    std::memcpy(dst, from->bytes.get() + (offset - from->at), count);
    return count;
}

// The file's size now: a source that has shrunk since it was opened may have given bytes from
// a window filled before, so each read alone cannot tell.
bool FileSource::failed() const {
    return failed_ || source_platform::size_now(descriptor_) < size_;
}

size_t SourceReader::read(uint8_t* dst, size_t n) {
    size_t got = source_.read_at(pos_, dst, n);
    pos_ += int64_t(n);
    return got;
}

uint32_t SourceReader::u8() {
    uint8_t b[1] = {0};
    read(b, 1);
    return b[0];
}

uint32_t SourceReader::u16() {
    uint8_t b[2] = {0, 0};
    read(b, 2);
    return get_le16(b);
}

int32_t SourceReader::s32() {
    uint8_t b[4] = {0, 0, 0, 0};
    read(b, 4);
    return get_le32s(b);
}

uint32_t SourceReader::peek_u8() {
    uint32_t b = u8();
    pos_ -= 1;
    return b;
}

}  // namespace s3m2qrn
