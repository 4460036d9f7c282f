// What a run reads from: a source of bytes read by position, in a file form and an in-memory
// form, and the one reading position the reading steps hand on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace s3m2qrn {

class Source {
public:
    virtual ~Source() = default;
    virtual int64_t size() const = 0;
    // Copies at most n bytes starting at `offset` into dst; returns how many the source holds.
    virtual size_t read_at(int64_t offset, uint8_t* dst, size_t n) = 0;
    // True once a read failed, or the source ended before the size it had when it was opened:
    // what was read may then be incomplete, which is not the same as a short source.
    virtual bool failed() const { return false; }
};

class MemorySource final : public Source {
public:
    explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    int64_t size() const override { return int64_t(bytes_.size()); }
    size_t read_at(int64_t offset, uint8_t* dst, size_t n) override;

private:
    std::span<const uint8_t> bytes_;
};

// A file read through two windows of up to window_size bytes, each filled by one positional
// read, so that the reading steps' small reads and moves cost no system call. One window holds
// the start of the file, where the header and the parapointer tables are that the steps come
// back to after each instrument and pattern; the other moves to wherever a read falls outside
// both. A read of window_size bytes or more (a long sample) goes from the file straight into
// its destination.
class FileSource final : public Source {
public:
    // 16 KB: a page a window touches for the first time costs more than a read call.
    static constexpr size_t window_size = size_t(1) << 14;

    // Null when the path cannot be opened for reading as a file (a directory cannot).
    static std::unique_ptr<FileSource> open(const std::string& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    int64_t size() const override { return size_; }
    size_t read_at(int64_t offset, uint8_t* dst, size_t n) override;
    bool failed() const override;

private:
    // Bytes [at, at + held) of the file.
    struct Window {
        std::unique_ptr<uint8_t[]> bytes;
        int64_t at = 0;
        size_t held = 0;
        bool holds(int64_t offset, size_t n) const {
            return offset >= at && offset + int64_t(n) <= at + int64_t(held);
        }
    };

    FileSource(int descriptor, int64_t size);
    // n bytes from the file at `offset`, which holds them unless it shrank or a read
    // failed (then fewer, and the source has failed).
    size_t read_file(int64_t offset, uint8_t* dst, size_t n);
    void fill(Window& window, int64_t offset);

    int descriptor_;
    int64_t size_;
    size_t window_bytes_;  // window_size, or less for a smaller file
    Window start_, moving_;
    bool failed_ = false;
};

// The source as the reading steps see it: one position handed on from step to step. Reading
// past the end is no error: bytes the source does not hold are not written.
class SourceReader {
public:
    explicit SourceReader(Source& source) : source_(source) {}

    int64_t size() const { return source_.size(); }
    int64_t tell() const { return pos_; }
    void seek(int64_t pos) { pos_ = pos; }

    // Reads n bytes into dst and moves on by n; bytes past the end leave dst as it was.
    // Returns how many bytes the source supplied.
    size_t read(uint8_t* dst, size_t n);
    // Single fields; a field past the end reads as 0.
    uint32_t u8();
    uint32_t u16();
    int32_t s32();
    // One byte without moving on (the read-and-put-back of the pad byte).
    uint32_t peek_u8();

private:
    Source& source_;
    int64_t pos_ = 0;
};

}  // namespace s3m2qrn
