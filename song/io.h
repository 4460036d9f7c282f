// What a run reads from, writes to and prints on: a source of bytes, a destination with
// positioning, and the console. Each has a file form and an in-memory form, so that a whole
// run can be made in-process.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "song/printf_format.h"

namespace s3m2qrn {

// Console text of a run. Everything printed is kept in `text` and, when `echo` is set, also
// written there as it is printed.
struct Console {
    std::string text;
    std::FILE* echo = nullptr;

    void print(const char* format, ...) S3M2QRN_PRINTF_FORMAT(2, 3);
};

class Source {
public:
    virtual ~Source() = default;
    virtual int64_t size() const = 0;
    // Copies at most n bytes starting at `offset` into dst; returns how many the source holds.
    virtual size_t read_at(int64_t offset, uint8_t* dst, size_t n) = 0;
};

class MemorySource final : public Source {
public:
    explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    int64_t size() const override { return int64_t(bytes_.size()); }
    size_t read_at(int64_t offset, uint8_t* dst, size_t n) override;

private:
    std::span<const uint8_t> bytes_;
};

class FileSource final : public Source {
public:
    // Null when the path cannot be opened for reading as a file (a directory cannot).
    static std::unique_ptr<FileSource> open(const std::string& path);
    ~FileSource() override;
    int64_t size() const override { return size_; }
    size_t read_at(int64_t offset, uint8_t* dst, size_t n) override;

private:
    FileSource(std::FILE* file, int64_t size) : file_(file), size_(size), at_(0) {}
    std::FILE* file_;
    int64_t size_;
    int64_t at_;  // where the stream stands, so sequential reads need no seek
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

// The destination: writes at a position that can be moved back for back-patching. Moving past
// the end and writing later leaves zero bytes in between; moving past the end without a later
// write does not lengthen the file. Every call reports failure as false; after the first one
// the sink stays failed.
class Sink {
public:
    virtual ~Sink() = default;
    virtual bool write(const uint8_t* bytes, size_t n) = 0;
    virtual bool seek(uint64_t pos) = 0;
    virtual bool close() = 0;
    uint64_t tell() const { return pos_; }
    bool skip(uint64_t n) { return seek(pos_ + n); }
    bool write_byte(uint8_t b) { return write(&b, 1); }

protected:
    uint64_t pos_ = 0;
};

class MemorySink final : public Sink {
public:
    explicit MemorySink(std::vector<uint8_t>& out) : out_(out) { out_.clear(); }
    bool write(const uint8_t* bytes, size_t n) override;
    bool seek(uint64_t pos) override;
    bool close() override { return true; }

private:
    std::vector<uint8_t>& out_;
};

class FileSink final : public Sink {
public:
    // Creates or empties the file; null when it cannot be created.
    static std::unique_ptr<FileSink> create(const std::string& path);
    ~FileSink() override;
    bool write(const uint8_t* bytes, size_t n) override;
    bool seek(uint64_t pos) override;
    bool close() override;
    // Closes if still open and removes the file when it is a regular file.
    void discard(const std::string& path);

private:
    explicit FileSink(std::FILE* file);
    bool flush();
    bool put(uint64_t at, const uint8_t* bytes, size_t n);

    std::FILE* file_;
    bool failed_ = false;
    // Bytes not yet handed to the file: they belong at [buffer_at, buffer_at + buffered).
    std::unique_ptr<uint8_t[]> buffer_;
    size_t buffered_ = 0;
    uint64_t buffer_at_ = 0;
    uint64_t extent_ = 0;  // end of everything written so far, flushed or not
};

}  // namespace s3m2qrn
