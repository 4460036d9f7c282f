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

#include "core/output_file.h"
#include "core/text.h"

namespace s3m2qrn {

// Console text of a run. Everything printed is kept in `text` and, when `echo` is set, also
// written there as it is printed.
//
// Hints are text for people beside it (standard error for the command): one line each,
// beginning "s3m2qrn: ". A hint is made where its facts are known, usually before the error
// line it explains is printed, so it waits in `pending_hints` until release_hints() shows it.
struct Console {
    std::string text;
    std::FILE* echo = nullptr;
    std::string hints;  // every hint shown so far
    std::FILE* hint_echo = nullptr;
    std::string pending_hints;

    void print(const char* format, ...) S3M2QRN_PRINTF(2, 3);
    void hint(const char* format, ...) S3M2QRN_PRINTF(2, 3);
    // Moves the pending hints to `hints`, writing them to `hint_echo` when it is set.
    void release_hints();
};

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
    // Opens the destination as an OutputFile (written beside it and put in place by close());
    // null when it cannot be created, with `error` telling why.
    static std::unique_ptr<FileSink> create(const std::string& path, OutputFile::Error& error);
    ~FileSink() override;
    bool write(const uint8_t* bytes, size_t n) override;
    bool seek(uint64_t pos) override;
    // Writes what is buffered and puts the file in place of the destination.
    bool close() override;
    // Why the first failed write or close failed.
    const OutputFile::Error& error() const { return file_->error(); }

private:
    explicit FileSink(std::unique_ptr<OutputFile> file);
    bool flush();
    bool put(uint64_t at, const uint8_t* bytes, size_t n);

    // Destroying an OutputFile that was not committed removes what it wrote.
    std::unique_ptr<OutputFile> file_;
    bool closed_ = false;
    bool failed_ = false;
    // Bytes not yet handed to the file: they belong at [buffer_at, buffer_at + buffered).
    std::unique_ptr<uint8_t[]> buffer_;
    size_t buffered_ = 0;
    uint64_t buffer_at_ = 0;
    uint64_t extent_ = 0;  // end of everything written so far, flushed or not
};

}  // namespace s3m2qrn
