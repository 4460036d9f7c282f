// 64-bit file offsets on 32-bit POSIX systems too.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include "core/io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/bytes.h"
#include "core/text.h"

namespace s3m2qrn {

void Console::print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string line = vformat_text(format, args);
    va_end(args);
    text += line;
    if (echo != nullptr && !line.empty()) {
        std::fwrite(line.data(), 1, line.size(), echo);
        std::fflush(echo);
    }
}

void Console::hint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    pending_hints += "s3m2qrn: " + vformat_text(format, args) + "\n";
    va_end(args);
}

void Console::release_hints() {
    if (pending_hints.empty()) return;
    hints += pending_hints;
    if (hint_echo != nullptr) {
        std::fwrite(pending_hints.data(), 1, pending_hints.size(), hint_echo);
        std::fflush(hint_echo);
    }
    pending_hints.clear();
}

size_t MemorySource::read_at(int64_t offset, uint8_t* dst, size_t n) {
    if (offset < 0 || uint64_t(offset) >= bytes_.size() || n == 0) return 0;
    size_t count = std::min(n, bytes_.size() - size_t(offset));
    std::memcpy(dst, bytes_.data() + offset, count);
    return count;
}

// The few calls a FileSource needs, on POSIX systems and on Windows (MinGW), with 64-bit
// offsets on both.
namespace {

#ifdef _WIN32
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
#else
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
#endif

}  // namespace

std::unique_ptr<FileSource> FileSource::open(const std::string& path) {
    int descriptor = open_for_reading(path.c_str());
    if (descriptor < 0) return nullptr;
    // A source whose end cannot be found (a pipe) cannot be read by position.
    int64_t size = is_directory(descriptor) ? -1 : end_of(descriptor);
    if (size < 0) {
        close_file(descriptor);
        return nullptr;
    }
    return std::unique_ptr<FileSource>(new FileSource(descriptor, size));
}

// A window is never larger than the file; its memory is obtained when it is first filled.
FileSource::FileSource(int descriptor, int64_t size)
    : descriptor_(descriptor),
      size_(size),
      window_bytes_(size_t(std::min<int64_t>(size, int64_t(window_size)))) {}

FileSource::~FileSource() { close_file(descriptor_); }

size_t FileSource::read_file(int64_t offset, uint8_t* dst, size_t n) {
    size_t done = 0;
    while (done < n) {
        int64_t got = read_from(descriptor_, offset + int64_t(done), dst + done, n - done);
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
bool FileSource::failed() const { return failed_ || size_now(descriptor_) < size_; }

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

bool MemorySink::write(const uint8_t* bytes, size_t n) {
    if (n == 0) return true;
    if (pos_ + n > out_.size()) out_.resize(pos_ + n);
    std::memcpy(out_.data() + pos_, bytes, n);
    pos_ += n;
    return true;
}

bool MemorySink::seek(uint64_t pos) {
    pos_ = pos;
    return true;
}

namespace {
// Each fresh page a run touches costs more than a write call here, so the buffer is one that
// a run fills and empties many times over rather than one the size of the output.
constexpr size_t sink_buffer_size = size_t(1) << 16;
// Runs at least this long (sample data) go to the file at once, not through the buffer.
constexpr size_t direct_write_size = size_t(1) << 16;
}  // namespace

std::unique_ptr<FileSink> FileSink::create(const std::string& path, OutputFile::Error& error) {
    std::unique_ptr<OutputFile> file = OutputFile::create(path, error);
    if (!file) return nullptr;
    return std::unique_ptr<FileSink>(new FileSink(std::move(file)));
}

// The buffer is left uninitialized: only bytes written into it, and zeros for the gaps
// between them, are ever handed to the file.
FileSink::FileSink(std::unique_ptr<OutputFile> file)
    : file_(std::move(file)), buffer_(new uint8_t[sink_buffer_size]) {}

FileSink::~FileSink() = default;

bool FileSink::put(uint64_t at, const uint8_t* bytes, size_t n) {
    if (!file_->write_at(at, bytes, n)) failed_ = true;
    return !failed_;
}

bool FileSink::flush() {
    if (failed_) return false;
    if (buffered_ == 0) return true;
    bool ok = put(buffer_at_, buffer_.get(), buffered_);
    buffered_ = 0;
    return ok;
}

bool FileSink::write(const uint8_t* bytes, size_t n) {
    if (failed_ || closed_) return false;
    if (n == 0) return true;
    if (n >= direct_write_size) {
        if (!flush() || !put(pos_, bytes, n)) return false;
        pos_ += n;
        extent_ = std::max(extent_, pos_);
        return true;
    }
    if (buffered_ == 0) buffer_at_ = pos_;
    uint64_t buffer_end = buffer_at_ + buffered_;
    bool inside = pos_ >= buffer_at_ && pos_ + n <= buffer_at_ + sink_buffer_size;
    // A gap after the buffer may be filled with zeros only where nothing has been written yet.
    bool joins = pos_ <= buffer_end || buffer_end >= extent_;
    if (!(inside && joins)) {
        if (!flush()) return false;
        buffer_at_ = pos_;
    }
    size_t offset = size_t(pos_ - buffer_at_);
    if (offset > buffered_) std::memset(buffer_.get() + buffered_, 0, offset - buffered_);
    std::memcpy(buffer_.get() + offset, bytes, n);
    buffered_ = std::max(buffered_, offset + n);
    pos_ += n;
    extent_ = std::max(extent_, pos_);
    return true;
}

bool FileSink::seek(uint64_t pos) {
    pos_ = pos;
    return !failed_;
}

bool FileSink::close() {
    if (closed_) return !failed_;
    closed_ = true;
    if (!flush() || !file_->commit()) failed_ = true;
    return !failed_;
}

}  // namespace s3m2qrn
