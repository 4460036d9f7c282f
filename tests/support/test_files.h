// Files around a test run: a fresh folder per test, whole-file reads and writes, and running
// the built executable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace s3m2qrn::testing {

// A fresh, empty folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path dir_;
};

void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> read_file(const std::string& path);

struct ProcessResult {
    int exit_code;       // -1 when the process did not exit by itself
    std::string output;  // standard output
    std::string error;   // standard error
};

// Runs the built s3m2qrn with these arguments from `working_dir`. With `output_file`, its
// standard output goes to that file (relative to `working_dir`) instead of `output`.
ProcessResult run_executable(const std::vector<std::string>& args, const std::string& working_dir,
                             const std::string& output_file = {});

}  // namespace s3m2qrn::testing
