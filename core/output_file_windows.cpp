// The destination file on Windows, with the C library and std::filesystem alone: a temporary
// file beside the destination, renamed over it once complete (std::filesystem::rename replaces
// an existing file there). Symbolic links are not followed, the permission bits of an existing
// file are not carried over, and no console control handler removes the temporary file yet:
// those are the Windows build's to add here.
#ifdef _WIN32

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "core/output_file.h"

namespace s3m2qrn {

namespace {
std::string quoted(const std::string& path) { return "\"" + path + "\""; }
}  // namespace

struct OutputFile::Platform {
    std::FILE* file = nullptr;
    std::filesystem::path temporary;  // empty: the destination is written in place
    std::filesystem::path target;
    std::string temporary_text;
    bool committed = false;
};

std::unique_ptr<OutputFile> OutputFile::create(const std::string& destination, Error& error) {
    namespace fs = std::filesystem;
    auto platform = std::make_unique<Platform>();
    platform->target = fs::path(destination);
    std::error_code status_error;
    fs::file_status status = fs::status(platform->target, status_error);
    if (fs::is_directory(status)) {
        error = {EISDIR, quoted(destination)};
        return nullptr;
    }
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        platform->file = std::fopen(destination.c_str(), "wb");
        if (platform->file == nullptr) {
            error = {errno, quoted(destination)};
            return nullptr;
        }
        std::setvbuf(platform->file, nullptr, _IONBF, 0);
        return std::unique_ptr<OutputFile>(new OutputFile(std::move(platform), quoted(destination)));
    }
    std::random_device random_source;
    fs::path folder = platform->target.parent_path();
    std::string name = platform->target.filename().string();
    for (int attempt = 0; attempt < 100 && platform->file == nullptr; ++attempt) {
        static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::string suffix;
        for (unsigned r = random_source(), i = 0; i < 6; ++i, r /= 62) suffix += letters[r % 62];
        fs::path candidate = folder / ("." + name + ".tmp-" + suffix);
        std::error_code exists_error;
        if (fs::exists(candidate, exists_error)) continue;
        platform->file = std::fopen(candidate.string().c_str(), "wb");
        if (platform->file == nullptr) {
            error = {errno, "a new file in folder " +
                                quoted(folder.empty() ? std::string(".") : folder.string())};
            return nullptr;
        }
        std::setvbuf(platform->file, nullptr, _IONBF, 0);
        platform->temporary = candidate;
        platform->temporary_text = candidate.string();
    }
    if (platform->file == nullptr) {
        error = {EEXIST, "a new file beside " + quoted(destination)};
        return nullptr;
    }
    return std::unique_ptr<OutputFile>(new OutputFile(std::move(platform), quoted(destination)));
}

OutputFile::OutputFile(std::unique_ptr<Platform> platform, std::string subject)
    : platform_(std::move(platform)), subject_(std::move(subject)) {}

OutputFile::~OutputFile() {
    Platform& p = *platform_;
    if (p.file != nullptr) std::fclose(p.file);
    if (!p.temporary.empty() && !p.committed) {
        std::error_code error;
        std::filesystem::remove(p.temporary, error);
    }
}

const std::string& OutputFile::temporary_path() const { return platform_->temporary_text; }

bool OutputFile::write_at(uint64_t at, const uint8_t* bytes, size_t n) {
    Platform& p = *platform_;
    if (_fseeki64(p.file, int64_t(at), SEEK_SET) != 0 || std::fwrite(bytes, 1, n, p.file) != n) {
        error_ = {errno, subject_};
        return false;
    }
    return true;
}

bool OutputFile::commit() {
    Platform& p = *platform_;
    std::FILE* file = p.file;
    p.file = nullptr;
    if (std::fclose(file) != 0) {
        error_ = {errno, subject_};
        return false;
    }
    if (p.temporary.empty()) return true;
    std::error_code error;
    std::filesystem::rename(p.temporary, p.target, error);
    if (error) {
        error_ = {error.default_error_condition().value(), subject_};
        return false;
    }
    p.committed = true;
    return true;
}

// Telling which file a console handle writes to needs the Win32 API; until then no
// destination is taken for the standard output.
bool is_standard_output(const std::string&) { return false; }

void remove_partial_output_on_signals() {}

}  // namespace s3m2qrn

#endif  // _WIN32
