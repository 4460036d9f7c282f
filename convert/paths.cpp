#include "convert/paths.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/text.h"

namespace s3m2qrn {

namespace {

#ifdef _WIN32
constexpr bool on_windows = true;
constexpr const char* path_separators = "/\\";
constexpr const char* separator = "\\";  // the one Windows writes itself
#else
constexpr bool on_windows = false;
constexpr const char* path_separators = "/";
constexpr const char* separator = "/";
#endif

// The path as Windows opens it: without the dots and spaces that end its file name. A name of
// dots alone ("." and "..") is a folder and stays as it is.
std::string as_windows_opens(const std::string& path) {
    size_t name_start = path.find_last_of("/\\");
    name_start = name_start == std::string::npos ? 0 : name_start + 1;
    if (path.find_first_not_of('.', name_start) == std::string::npos) return path;
    size_t end = path.find_last_not_of(". ");
    if (end == std::string::npos || end < name_start) return path;
    return path.substr(0, end + 1);
}

}  // namespace

std::string as_opened(const std::string& path) {
    return on_windows ? as_windows_opens(path) : path;
}

std::optional<std::string> derive_destination(const std::string& song) {
    const std::string source = as_opened(song);
    size_t dot = source.rfind('.');
    if (dot == std::string::npos || !equal_ignoring_case(source.substr(dot), ".s3m")) {
        return std::nullopt;
    }
    return source.substr(0, dot) + ".qrn";
}

std::optional<std::string> destination_in(const std::string& folder, const std::string& song) {
    size_t slash = song.find_last_of(path_separators);
    std::optional<std::string> name =
        derive_destination(slash == std::string::npos ? song : song.substr(slash + 1));
    if (!name) return std::nullopt;
    if (folder.empty()) return name;
    bool separated = std::strchr(path_separators, folder.back()) != nullptr;
    return folder + (separated ? "" : separator) + *name;
}

bool names_an_s3m_file(const std::string& given) {
    const std::string path = as_opened(given);
    return path.size() >= 4 && equal_ignoring_case(path.substr(path.size() - 4), ".s3m");
}

// Windows takes a device's name, whatever follows its first dot, from the file name of any
// folder; spaces before the dot and a colon after the name do not count.
bool is_windows_console_name(const std::string& path) {
    const std::string opened = as_windows_opens(path);
    size_t start = opened.find_last_of("/\\");
    start = start == std::string::npos ? 0 : start + 1;
    std::string name = opened.substr(start, opened.find('.', start) - start);
    if (!name.empty() && name.back() == ':') name.pop_back();
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return equal_ignoring_case(name, "CON");
}

bool names_the_console(const std::string& path) {
    return on_windows && is_windows_console_name(path);
}

bool same_file(const std::string& source, const std::string& destination) {
    if (equal_ignoring_case(source, destination)) return true;
    std::error_code error;
    return std::filesystem::equivalent(source, destination, error) && !error;
}

}  // namespace s3m2qrn
