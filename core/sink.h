// What a run writes to: a destination written by position, so that a header can be patched
// after what follows it, in a file form (through OutputFile) and an in-memory form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/output_file.h"

namespace s3m2qrn {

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
