#include "tests/support/test_files.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace s3m2qrn::testing {

TempDir::TempDir() {
    std::random_device random;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        dir_ = base / ("s3m2qrn-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(dir_)) return;
    }
}

TempDir::~TempDir() {
    std::error_code error;
    std::filesystem::remove_all(dir_, error);
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("can't write " + path);
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("can't read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}
}  // namespace

ProcessResult run_executable(const std::vector<std::string>& args, const std::string& working_dir,
                             const std::string& output_file) {
    TempDir scratch;
    const std::string errors = scratch.path("stderr");
    std::string command = "cd " + quoted(working_dir) + " && " + quoted(S3M2QRN_EXE);
    for (const std::string& arg : args) command += " " + quoted(arg);
    command += " 2>" + quoted(errors);
    if (!output_file.empty()) command += " >" + quoted(output_file);
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("can't run " + command);
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    int status = pclose(pipe);
    std::vector<uint8_t> error = read_file(errors);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output,
            std::string(error.begin(), error.end())};
}

}  // namespace s3m2qrn::testing
