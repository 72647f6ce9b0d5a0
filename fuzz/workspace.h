// What the fuzz entries that drive whole steps of a run share: a mail system
// folder of their own, emptied for every input, and the guard that keeps the
// names an input holds inside it.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "model/output.h"

namespace keldrun::fuzz {

inline void require(bool condition) {
    if (!condition) __builtin_trap();
}

// A temporary folder made on first use and removed when the process ends.
class Workspace {
public:
    static const std::filesystem::path& root() {
        static Workspace workspace;
        return workspace.root_;
    }

    // Empties the folder, makes it the current folder and quiets the screen
    // for the life of the scope; the log is closed and the output state put
    // back at its end.
    class Scope {
    public:
        Scope() {
            char buffer[4096];
            previous_ = getcwd(buffer, sizeof buffer) ? buffer : "/";
            for (const auto& entry : std::filesystem::directory_iterator(root()))
                std::filesystem::remove_all(entry.path());
            require(chdir(root().c_str()) == 0);
            resetOutput();
            setScreenMask(0);
        }
        ~Scope() {
            closeLog();
            resetOutput();
            (void)!chdir(previous_.c_str());
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::string previous_;
    };

private:
    Workspace() {
        std::string pattern = (std::filesystem::temp_directory_path() / "keldrun-fuzz-XXXXXX").string();
        require(mkdtemp(pattern.data()) != nullptr);
        root_ = pattern;
    }
    ~Workspace() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    std::filesystem::path root_;
};

// Whether every file name the text may hold stays inside the current folder:
// no "..", and no '/' or '\' that could start a name (one that follows
// anything but a letter, a digit, '.', '_' or '-'). Inputs that fail are
// skipped: the fuzzer must not make the program write elsewhere on the machine
// it runs on.
inline bool namesStayInside(std::string_view text) {
    if (text.find("..") != std::string_view::npos) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '/' && text[i] != '\\') continue;
        if (i == 0) return false;
        const char before = text[i - 1];
        const bool plain = (before >= 'a' && before <= 'z') || (before >= 'A' && before <= 'Z') ||
                           (before >= '0' && before <= '9') || before == '.' || before == '_' ||
                           before == '-';
        if (!plain) return false;
    }
    return true;
}

inline void writeFile(const std::string& name, std::string_view text) {
    std::ofstream(name, std::ios::binary).write(text.data(), std::streamsize(text.size()));
}

inline std::string readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The parts of an input, split at each separator; at most limit parts, the
// last one taking the rest.
inline std::vector<std::string_view> splitInput(std::string_view input, std::string_view separator,
                                                std::size_t limit) {
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < limit) {
        const std::size_t at = input.find(separator);
        if (at == std::string_view::npos) break;
        parts.push_back(input.substr(0, at));
        input.remove_prefix(at + separator.size());
    }
    parts.push_back(input);
    return parts;
}

}  // namespace keldrun::fuzz
