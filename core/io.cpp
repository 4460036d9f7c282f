#include "core/io.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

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

std::unique_ptr<FileSource> FileSource::open(const std::string& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return nullptr;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return nullptr;
    int64_t size = 0;
    if (fseeko(file, 0, SEEK_END) == 0) size = ftello(file);
    if (size < 0 || fseeko(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return nullptr;
    }
    return std::unique_ptr<FileSource>(new FileSource(file, size));
}

FileSource::~FileSource() { std::fclose(file_); }

size_t FileSource::read_at(int64_t offset, uint8_t* dst, size_t n) {
    if (offset < 0 || offset >= size_ || n == 0) return 0;
    if (offset != at_ && fseeko(file_, offset, SEEK_SET) != 0) {
        at_ = -1;
        failed_ = true;
        return 0;
    }
    size_t count = std::fread(dst, 1, n, file_);
    at_ = offset + int64_t(count);
    // Fewer bytes than asked for are the end of the source only where its size says so.
    if (count < n && at_ < size_) failed_ = true;
    return count;
}

// The file's size now: a source that has shrunk since it was opened may have given bytes from
// a buffer filled before, so each read alone cannot tell.
bool FileSource::failed() const {
    if (failed_) return true;
#if defined(_WIN32)
    struct _stat64 now {};
    if (_fstat64(_fileno(file_), &now) != 0) return true;
#else
    struct stat now {};
    if (fstat(fileno(file_), &now) != 0) return true;
#endif
    return int64_t(now.st_size) < size_;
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
constexpr size_t sink_buffer_size = size_t(1) << 20;
// Runs at least this long (sample data) go to the file at once, not through the buffer.
constexpr size_t direct_write_size = size_t(1) << 16;
}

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
