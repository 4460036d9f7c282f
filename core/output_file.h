// A destination file that appears whole or not at all.
//
// A regular file, existing or new, is written to a temporary file beside it, named
// ".NAME.tmp-XXXXXX", and renamed over it only once complete and closed; until then the old
// file stays as it was, and a failed or abandoned file removes its temporary file. A symbolic
// link is followed, so the file it names is replaced and the link stays. A new file gets the
// permission bits a plainly created file gets; an existing one keeps its own. Anything that is
// not a regular file (a device such as /dev/null, a FIFO) is written in place.
//
// Everything that depends on the platform's file operations lives behind this interface, in
// output_file_posix.cpp and output_file_windows.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace s3m2qrn {

class OutputFile {
public:
    // Why the file could not be created or written: the system's error number and what it
    // concerns, ready to be named in a sentence (`"out/a.qrn"`, `a new file in folder "out"`).
    struct Error {
        int code = 0;
        std::string subject;
    };

    // Opens the file to write for `destination`. Null when it cannot be made, with `error` set.
    static std::unique_ptr<OutputFile> create(const std::string& destination, Error& error);
    // Closes the file and, unless it was committed, removes the temporary file.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes n bytes at offset `at`; false when the write failed (error() tells why).
    bool write_at(uint64_t at, const uint8_t* bytes, size_t n);
    // Closes the file and puts it in place of the destination; false when that failed, in
    // which case the destination is as it was before.
    bool commit();
    const Error& error() const { return error_; }
    // The temporary file's path; empty when the destination is written in place.
    const std::string& temporary_path() const;

    struct Platform;  // the open file and its temporary name, as the platform keeps them

private:
    OutputFile(std::unique_ptr<Platform> platform, std::string subject);
    std::unique_ptr<Platform> platform_;
    Error error_;
    std::string subject_;  // the destination as named in errors
};

// Whether `path` names the file the process's standard output goes to (the same device and
// inode), so that writing a module there would mix it with the console text. The null device
// never counts: both simply vanish there.
bool is_standard_output(const std::string& path);

// Makes the interrupting signals (SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ; on Windows the
// console's Ctrl-C, Ctrl-Break and close) remove the temporary file being written and then end
// the process as that signal would. For a program's main: a library leaves its host's signals
// alone. A signal the process was started with ignored (nohup) stays ignored.
void remove_partial_output_on_signals();

}  // namespace s3m2qrn
