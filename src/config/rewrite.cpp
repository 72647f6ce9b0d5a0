// The rewrite machinery (see rewrite.h).
#include "config/rewrite.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "model/catalog.h"
#include "model/output.h"
#include "platform/files.h"

namespace keldrun {

namespace {

int reportFailure(const ReplaceError& error) {
    switch (error.step) {
    case ReplaceStep::CreateTemporary:
        output(LevelError, catalogText(278, error.file));
        return 2;
    case ReplaceStep::WriteTemporary:
        output(LevelError, "ERROR: " + error.file + ": " + std::strerror(error.error));
        return 1;
    case ReplaceStep::SyncTemporary:
        output(LevelError, "ERROR: " + error.file + ": " + std::strerror(error.error));
        return 6;
    case ReplaceStep::RemoveBackup:
        output(LevelError, catalogText(271, error.file));
        return 4;
    case ReplaceStep::MakeBackup:
        output(LevelError, catalogText(356, error.file));
        return 4;
    case ReplaceStep::Rename:
        output(LevelError, catalogText(356, error.file));
        return 5;
    case ReplaceStep::None:
        break;
    }
    return 0;
}

}  // namespace

RewriteFile prepareRewrite(const std::string& name) {
    RewriteFile file;
    file.name = name;
    file.names = replaceNamesFor(resolveExistingPath(name));
    output(LevelProgress, catalogText(321, name));
    return file;
}

int readCurrentFile(const RewriteFile& file, std::string& contents) {
    if (readWholeFile(file.names.current, contents) != 0) {
        output(LevelError, catalogText(278, file.name));
        return 1;
    }
    return 0;
}

RewriteText::RewriteText(std::string_view oldContents) {
    const std::size_t end = oldContents.find('\n');
    if (end != std::string_view::npos && (end == 0 || oldContents[end - 1] != '\r'))
        lineEnd_ = "\n";
    text_.reserve(oldContents.size() + oldContents.size() / 8 + 256);
}

void RewriteText::endOpenLine() {
    if (openLine_) {
        text_ += lineEnd_;
        openLine_ = false;
    }
}

void RewriteText::copy(const PhysicalLine& line) {
    endOpenLine();
    text_.append(line.text);
    text_.append(line.lineEnd);
    openLine_ = line.lineEnd.empty() && !line.text.empty();
}

void RewriteText::write(std::string_view text) {
    if (text.empty()) return;
    endOpenLine();
    text_.append(text);
}

void RewriteText::line(std::string_view text) {
    endOpenLine();
    text_.append(text);
    text_.append(lineEnd_);
}

void RewriteText::comment(const PhysicalLine& line) {
    endOpenLine();
    text_.append("; ");
    text_.append(line.text);
    text_.append(line.lineEnd);
    openLine_ = line.lineEnd.empty();
}

int writeConfigText(std::string_view text, RewriteText& out) {
    out.write(text);
    return 0;
}

int commitRewrite(const RewriteFile& file, std::string_view content) {
    ReplaceError error;
    if (writeTemporary(file.names, content, error) != 0) return reportFailure(error);
    if (installTemporary(file.names, error) != 0) return reportFailure(error);
    return 0;
}

void RewriteSet::add(RewriteFile file, std::string content) {
    entries_.push_back(Entry{std::move(file), std::move(content)});
}

int RewriteSet::commit() {
    ReplaceError error;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (writeTemporary(entries_[i].file.names, entries_[i].content, error) != 0) {
            for (std::size_t j = 0; j < i; ++j) discardTemporary(entries_[j].file.names);
            return reportFailure(error);
        }
    }
    int result = 0;
    for (const Entry& entry : entries_) {
        if (installTemporary(entry.file.names, error) != 0) {
            const int code = reportFailure(error);
            if (result == 0) result = code;
        }
    }
    return result;
}

IncludeTracker::Result IncludeTracker::state(const std::string& canonicalName) const {
    for (const std::string& name : active_)
        if (name == canonicalName) return Cycle;
    for (const std::string& name : done_)
        if (name == canonicalName) return Done;
    return Enter;
}

void IncludeTracker::enter(const std::string& canonicalName) {
    active_.push_back(canonicalName);
}

void IncludeTracker::leave(const std::string& canonicalName) {
    if (!active_.empty() && active_.back() == canonicalName) active_.pop_back();
    done_.push_back(canonicalName);
}

void reportRefusedInclude(IncludeTracker::Result why, const std::string& name) {
    if (why == IncludeTracker::Cycle)
        output(LevelError, "Fehler: Datei wird schon gesichert, INCLUDE abgelehnt, " + name);
    else if (why == IncludeTracker::Done)
        output(LevelWarning, "Warnung: Datei ist schon gesichert, INCLUDE doppelt, " + name);
}

std::string canonicalFileName(const std::string& name) {
    struct stat status {};
    if (::stat(name.c_str(), &status) != 0) return name;
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

int IncludingRewrite::run(const std::string& name) {
    if (rewrite(name, true) != 0) return 1;
    return set_.commit();
}

int IncludingRewrite::rewrite(const std::string& name, bool topLevel) {
    RewriteFile file = prepareRewrite(name);
    const std::string canonical = canonicalFileName(file.names.current);
    includes_.enter(canonical);
    std::string old;
    if (readCurrentFile(file, old) != 0) {
        includes_.leave(canonical);
        return 1;
    }
    RewriteText out(old);
    LineReader lines(old);
    PhysicalLine line;
    open_.push_back(OpenFile{name, canonical});
    while (lines.next(line)) handleLine(line, lines, out);
    if (topLevel) appendix(out);
    open_.pop_back();
    set_.add(std::move(file), out.release());
    includes_.leave(canonical);
    return 0;
}

void IncludingRewrite::include(const std::string& name) {
    const IncludeTracker::Result state =
        includes_.state(canonicalFileName(resolveExistingPath(name)));
    if (state != IncludeTracker::Enter) {
        reportRefusedInclude(state, name);
        return;
    }
    rewrite(name, false);
}

}  // namespace keldrun
