// The folders are layers: every `#include "..."` of a folder names its own folder or one of
// the folders below it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// What each layer may include; "include" is the public header's folder (<s3m2qrn/...>).
const std::map<std::string, std::set<std::string>>& allowed() {
    static const std::map<std::string, std::set<std::string>> rules = {
        {"core", {"core"}},
        {"s3m", {"core", "s3m"}},
        {"qrn", {"core", "qrn"}},
        {"convert", {"core", "s3m", "qrn", "convert"}},
        {"play", {"core", "qrn", "play"}},
        {"lib", {"core", "s3m", "qrn", "convert", "lib", "include"}},
        {"compare", {"core", "s3m", "qrn", "convert", "play", "compare"}},
        {"programs",
         {"core", "s3m", "qrn", "convert", "play", "compare", "lib", "include", "programs"}},
        {"testkit", {"testkit"}},
        // The page's binding sits above the programs: it runs their command-line functions.
        {"web",
         {"core", "s3m", "qrn", "convert", "play", "compare", "lib", "include", "programs", "web"}},
    };
    return rules;
}

// The folder an include names: its first path part; <s3m2qrn/...> headers live in include/.
std::string included_folder(const std::string& path) {
    std::string first = path.substr(0, path.find('/'));
    return first == "s3m2qrn" ? "include" : first;
}

// The quoted includes of one file.
std::vector<std::string> quoted_includes(const fs::path& file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    const std::string directive = "#include \"";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(directive, 0) != 0) continue;
        size_t end = line.find('"', directive.size());
        if (end != std::string::npos)
            out.push_back(line.substr(directive.size(), end - directive.size()));
    }
    return out;
}

// "file: includes path" for each include of `layer`'s files that its rule does not allow.
std::vector<std::string> violations(const fs::path& root, const std::string& layer) {
    std::vector<std::string> out;
    const std::set<std::string>& may = allowed().at(layer);
    if (!fs::exists(root / layer)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(root / layer)) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".h" && ext != ".cpp") continue;
        for (const std::string& path : quoted_includes(entry.path())) {
            if (may.count(included_folder(path)) == 0) {
                out.push_back(fs::relative(entry.path(), root).generic_string() + ": includes " +
                              path);
            }
        }
    }
    return out;
}

TEST(Layout, IncludesPointDownward) {
    const fs::path root = S3M2QRN_SOURCE_DIR;
    size_t files_seen = 0;
    for (const auto& [layer, may] : allowed()) {
        for (const std::string& v : violations(root, layer)) ADD_FAILURE() << v;
        if (fs::exists(root / layer))
            files_seen += size_t(std::distance(fs::directory_iterator(root / layer), {}));
    }
    // The walk found the tree: a wrong root would pass with nothing read.
    EXPECT_GT(files_seen, 20u);
}

// The check itself finds an upward include, in a tree made for it.
TEST(Layout, AnUpwardIncludeIsFound) {
    s3m2qrn::testing::TempDir dir;
    const fs::path root = dir.dir();
    fs::create_directories(root / "core");
    fs::create_directories(root / "s3m");
    std::ofstream(root / "core" / "song.h")
        << "#include \"core/bytes.h\"\n#include \"convert/run.h\"\n";
    std::ofstream(root / "s3m" / "reader.cpp")
        << "#include \"core/song.h\"\n#include \"qrn/layout.h\"\n";
    EXPECT_EQ(violations(root, "core"),
              std::vector<std::string>{"core/song.h: includes convert/run.h"});
    EXPECT_EQ(violations(root, "s3m"),
              std::vector<std::string>{"s3m/reader.cpp: includes qrn/layout.h"});
}

}  // namespace
