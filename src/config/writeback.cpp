// The write-back run and the message-file clean-up (see writeback.h).
#include "config/writeback.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "config/mainwriter.h"
#include "config/rewrite.h"
#include "config/squishwriter.h"
#include "config/tosserconfig.h"
#include "model/catalog.h"
#include "model/output.h"
#include "model/text.h"
#include "platform/descriptor.h"
#include "platform/files.h"
#include "platform/replace.h"

namespace keldrun {

namespace {

bool endsWithNoCase(std::string_view name, std::string_view suffix) {
    return name.size() >= suffix.size() &&
           equalNoCase(name.substr(name.size() - suffix.size()), suffix);
}

// Deletes one file; reports a failure other than "not there". 0 or 1.
int deleteReported(const std::string& name) {
    if (deleteFile(name) == 0) return 0;
    output(LevelError, catalogText(Text::CannotDeleteFile, name));
    return 1;
}

int deleteSquishBase(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::string folder =
        slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string resolvedFolder = resolveExistingPath(folder);
    static constexpr std::string_view extensions[] = {".SQI", ".SQB", ".SQD", ".SQL", ".SQO"};
    // The place of a name's extension in the deletion order, or -1 when the
    // name is none of the base's five files.
    auto extensionOf = [&](std::string_view name) {
        if (name.size() != base.size() + 4 || !equalNoCase(name.substr(0, base.size()), base))
            return -1;
        for (int i = 0; i < 5; ++i)
            if (equalNoCase(name.substr(base.size()), extensions[i])) return i;
        return -1;
    };
    // One walk of the folder finds all five files: a folder of a big system
    // holds thousands of bases, and is not read once per extension.
    const std::vector<std::string> found = findRegularFiles(
        resolvedFolder, [&](std::string_view name) { return extensionOf(name) >= 0; });
    int result = 0;
    for (int i = 0; i < 5; ++i) {
        for (const std::string& file : found)
            if (extensionOf(std::string_view(file).substr(file.size() - base.size() - 4)) == i &&
                deleteReported(file) != 0)
                result = 1;
    }
    return result;
}

// A JAM base is its path with four extensions (crashmail writes them in
// lower case); a file that is not there is no failure.
int deleteJamBase(const std::string& path) {
    int result = 0;
    for (const char* extension : {".jhr", ".jdt", ".jdx", ".jlr"})
        if (deleteReported(path + extension) != 0) result = 1;
    return result;
}

int deleteMessageFolder(const std::string& path) {
    const std::string folder = resolveExistingPath(path);
    int result = 0;
    for (const std::string& file : findRegularFiles(folder, [](std::string_view name) {
             return endsWithNoCase(name, ".msg");
         }))
        if (deleteReported(file) != 0) result = 1;
    return result;
}

// Appends the deletion log's lines in one write. A log that cannot be opened
// or written costs the log lines, nothing else.
void appendDeleteLog(const std::string& name, const std::string& lines, FileDescriptor fd) {
    if (!fd) return;
    if (const int error = writeAll(fd.get(), lines); error != 0)
        output(LevelError, "ERROR: " + name + ": " + std::strerror(error));
}

}  // namespace

int deleteMessageFiles(std::uint32_t kind, const std::string& path) {
    output(LevelProgress, catalogText(Text::DeletingMessageFiles, path));
    if (path.empty()) return 0;
    if (kind & SquishFormat) return deleteSquishBase(path);
    if (kind & JamFormat) return deleteJamBase(path);
    return deleteMessageFolder(path);
}

int removeDeletedAreas(Settings& settings) {
    FileDescriptor logFd;
    std::string logName;
    if (settings.deleteLog) {
        logName = resolveExistingPath(*settings.deleteLog);
        logFd.reset(::open(logName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
        if (!logFd) output(LevelError, catalogText(Text::CannotOpenFile, *settings.deleteLog));
    }
    std::string logLines;
    int result = 0;
    for (AreaDef& area : settings.areas) {
        if (!(area.kind & Deleted)) continue;
        logLines += format("%-20s %s\r\n", area.tag.c_str(), area.path.c_str());
        if (deleteMessageFiles(area.kind, area.path) != 0) result = 1;
        area.kind &= ~Deleted;
    }
    appendDeleteLog(logName, logLines, std::move(logFd));
    return result;
}

WriteBackResult writeBack(Settings& settings, const RunState& run) {
    RewriteSet set(settings.configFiles);
    // The tosser's file, the largest, is written while the main
    // configuration's text is made.
    std::vector<std::string> coming = {run.configFileName};
    if (settings.oldAreasCfg) coming.push_back(*settings.oldAreasCfg);
    set.writeAhead(std::move(coming));
    WriteBackResult result;
    if (run.squishConfigChanged && prepareTosserConfig(settings, set) != RewriteDone)
        result.code = RewriteFailed;
    if (result.code == RewriteDone && run.mainConfigChanged) {
        if (settings.oldAreasCfg) prepareOldAreasConfig(settings, *settings.oldAreasCfg, set);
        if (prepareMainConfig(settings, run.configFileName, run.convertNodeLines, set) !=
            RewriteDone)
            result.code = RewriteFailed;
    }
    if (result.code == RewriteDone) {
        result.code = set.commit(writeBackJournal(run.configFileName));
        result.committed = set.installed();
    }
    // The areas are gone from the files only now: their message bases and
    // their lines in the deletion log follow, never go before.
    if (result.committed && run.mainConfigChanged) removeDeletedAreas(settings);
    return result;
}

std::string writeBackJournal(const std::string& configFileName) {
    return journalNameFor(replaceNamesFor(resolveExistingPath(configFileName)).current);
}

bool writeBackInterrupted(const std::string& configFileName) {
    return ::access(writeBackJournal(configFileName).c_str(), F_OK) == 0;
}

void finishInterruptedWriteBack(const std::string& configFileName) {
    const std::string journal = writeBackJournal(configFileName);
    const int files = finishInterruptedBatch(journal);
    const std::string summary =
        format(std::string(catalogText(Text::InterruptedSaveFinished)).c_str(), files);
    output(LevelError, summary + journal);
}

}  // namespace keldrun
