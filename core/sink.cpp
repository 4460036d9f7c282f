#include "core/sink.h"

#include <algorithm>
#include <cstring>

namespace s3m2qrn {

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
