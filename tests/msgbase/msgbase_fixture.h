// Helpers of the message base tests: a temporary folder, whole-file reads and
// writes, and byte strings written as C++ literals.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace keldrun::testing {

// Gives a test its own folder on disk and moves whole files between disk and byte vectors. The
// folder exists as long as its TempFolder object, so anything open inside should be closed before
// that object goes.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp writes the final name over the X's, so it needs a buffer of its own that it may
        // change.
        std::string pattern = (std::filesystem::temp_directory_path() / "keldrun-msgbase-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // With an error code remove_all reports failures without throwing, which a destructor must
        // not do.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::vector<std::uint8_t> readBytes(const std::string& path) {
    // A file that cannot be opened gives an empty vector, just like an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> toBytes(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

inline std::vector<std::string> folderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting makes lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace keldrun::testing
