// The rewrite machinery (see rewrite.h).
#include "config/rewrite.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "model/catalog.h"
#include "model/output.h"
#include "platform/files.h"

namespace keldrun {

namespace {

// Builds the new texts of configuration files in memory and puts them in place together.
// IncludingRewrite walks the bytes the run read, and handleLine may call include, which recurses
// into rewrite for the next file. Each file reserves its entry in a RewriteSet before its walk and
// fills it afterwards; commit then picks names, checks the current files, and runs the batch's
// prepare before its install. IncludeTracker stops a file from being walked twice, and failed_
// stops run before the commit. Errors of the batch pass through reportFailure, which outputs them
// and turns the failed step into a result code.
RewriteResult reportFailure(const ReplaceError& error) {
    switch (error.step) {
    case ReplaceStep::NotRegular:
        output(LevelError, catalogText(Text::NotRegularFileNotSaved, error.file));
        return RewriteFailed;
    case ReplaceStep::CreateTemporary:
        output(LevelError, catalogText(Text::CannotOpenFile, error.file));
        return RewriteNoTemporary;
    case ReplaceStep::WriteTemporary:
        output(LevelError, "ERROR: " + error.file + ": " + std::strerror(error.error));
        return RewriteFailed;
    case ReplaceStep::SyncTemporary:
        output(LevelError, "ERROR: " + error.file + ": " + std::strerror(error.error));
        return RewriteNotFlushed;
    case ReplaceStep::RemoveBackup:
        output(LevelError, catalogText(Text::CannotDeleteFile, error.file));
        return RewriteNoBackup;
    case ReplaceStep::MakeBackup:
        output(LevelError, catalogText(Text::CannotRenameFile, error.file));
        return RewriteNoBackup;
    case ReplaceStep::Rename:
        output(LevelError, catalogText(Text::CannotRenameFile, error.file));
        return RewriteNotRenamed;
    case ReplaceStep::NameBackup:
        output(LevelError, catalogText(Text::CannotRenameFile, error.file));
        return RewriteNoBackup;
    case ReplaceStep::None:
        break;
    }
    return RewriteDone;
}

}  // namespace

// The configured spelling is kept for messages, while the names used on disk come from the
// resolved path. Saving is output before the file is compared or written, so an error for the same
// name can still follow.
RewriteFile prepareRewrite(const std::string& name) {
    RewriteFile file;
    file.name = name;
    file.names = replaceNamesFor(resolveExistingPath(name));
    output(LevelProgress, catalogText(Text::Saving, name));
    return file;
}

RewriteText::RewriteText(std::string_view oldContents) {
    // Only the first line end counts: "a\nb\r\n" selects LF, "a\r\nb\n" keeps CR LF. The test for
    // end == 0 covers a file starting with a line feed, where no character precedes it.
    const std::size_t end = oldContents.find('\n');
    if (end != std::string_view::npos && (end == 0 || oldContents[end - 1] != '\r'))
        lineEnd_ = "\n";
    // Room for the old text plus an eighth and 256 bytes, so 8000 bytes reserve 9256 and moderate
    // growth needs no reallocation.
    text_.reserve(oldContents.size() + oldContents.size() / 8 + 256);
}

void RewriteText::endOpenLine() {
    if (openLine_) {
        text_ += lineEnd_;
        openLine_ = false;
    }
}

// An empty line without a line end adds nothing, so it must not mark the text as open; otherwise
// the next write would insert a stray blank line.
void RewriteText::copy(const PhysicalLine& line) {
    endOpenLine();
    text_.append(line.text);
    text_.append(line.lineEnd);
    openLine_ = line.lineEnd.empty() && !line.text.empty();
}

// Empty text returns before endOpenLine, so writing nothing leaves a last line without its line
// end exactly as it was.
void RewriteText::write(std::string_view text) {
    if (text.empty()) return;
    endOpenLine();
    text_.append(text);
}

void RewriteText::line(std::string_view text) {
    lineFrom([text](std::string& line) { line.append(text); });
}

// Unlike copy, even an empty line leaves the text open when it has no line end, because "; " has
// been written.
void RewriteText::comment(const PhysicalLine& line) {
    endOpenLine();
    text_.append("; ");
    text_.append(line.text);
    text_.append(line.lineEnd);
    openLine_ = line.lineEnd.empty();
}

namespace {

// A name as one text per file, whatever its spelling (./X, a/../X).
std::string comparableName(const std::string& name) {
    // The normalisation is purely lexical, so it also works for temporary and backup names that do
    // not exist yet. /etc/a/../X becomes /etc/X.
    std::error_code ignored;
    return std::filesystem::absolute(name, ignored).lexically_normal().string();
}

}  // namespace

std::size_t RewriteSet::reserve(RewriteFile file) {
    entries_.push_back(Entry{std::move(file), {}, false, false});
    return entries_.size() - 1;
}

// Reserved entries count even while unfilled, so a file still being walked is found too.
bool RewriteSet::holds(const std::string& canonicalName) const {
    for (const Entry& entry : entries_)
        if (canonicalFileName(entry.file.names.current) == canonicalName) return true;
    return false;
}

RewriteSet::~RewriteSet() { finishWritingAhead(); }

void RewriteSet::writeAhead(std::vector<std::string> coming) { coming_ = std::move(coming); }

void RewriteSet::fill(std::size_t entry, std::string content, bool sameAsRead) {
    entries_[entry].content = std::move(content);
    entries_[entry].sameAsRead = sameAsRead;
    entries_[entry].filled = true;
    if (entry == 0 && coming_ && !ahead_) startWritingAhead();
}

std::set<std::string> RewriteSet::takenNames() const {
    std::set<std::string> taken;
    for (const Entry& entry : entries_) taken.insert(comparableName(entry.file.names.current));
    for (const ConfigFileRead& file : files_.filesRead())
        taken.insert(comparableName(resolveExistingPath(file.name)));
    for (const std::string& name : files_.usedNames()) taken.insert(name);
    return taken;
}

ReplaceNames RewriteSet::freeNames(const std::string& current, const std::set<std::string>& taken) {
    for (unsigned variant = 0;; ++variant) {
        ReplaceNames names = replaceNames(current, variant);
        if (!taken.contains(comparableName(names.temporary)) &&
            !taken.contains(comparableName(names.backup)) &&
            !taken.contains(comparableName(names.staging)))
            return names;
    }
}

void RewriteSet::startWritingAhead() {
    // The first file picks its names first: what the set holds so far, the
    // files the run read (every file a later place can be but the coming
    // ones) and the coming files decide them, as they will at the commit.
    std::set<std::string> taken = takenNames();
    for (const std::string& name : *coming_) taken.insert(comparableName(resolveExistingPath(name)));
    auto ahead = std::make_unique<Ahead>();
    ahead->names = freeNames(entries_[0].file.names.current, taken);
    Ahead& a = *ahead;
    const std::string_view content = entries_[0].content;
    try {
        a.writer = std::thread(
            [&a, content] { a.written.result = writeTemporary(a.names, content, a.written.error); });
    } catch (const std::system_error&) {
        return;   // no thread: the commit writes the file as it writes the others
    }
    ahead_ = std::move(ahead);
}

void RewriteSet::finishWritingAhead() {
    if (!ahead_) return;
    if (ahead_->writer.joinable()) ahead_->writer.join();
    if (!ahead_->taken && ahead_->written.result == 0) discardTemporary(ahead_->names);
    ahead_.reset();
}

void RewriteSet::pickNames() {
    std::set<std::string> taken = takenNames();
    for (Entry& entry : entries_) {
        if (!entry.filled) continue;
        entry.file.names = freeNames(entry.file.names.current, taken);
        for (const std::string& name :
             {entry.file.names.temporary, entry.file.names.backup, entry.file.names.staging}) {
            taken.insert(comparableName(name));
            files_.useName(comparableName(name));
        }
    }
}

RewriteResult RewriteSet::commit(const std::string& journal) {
    installed_ = false;
    pickNames();
    if (ahead_ && ahead_->writer.joinable()) ahead_->writer.join();
    // Whatever the commit does not take of the file written ahead goes when
    // it is done.
    struct Finish {
        RewriteSet& set;
        ~Finish() { set.finishWritingAhead(); }
    } finish{*this};
    ReplaceBatch batch(journal);
    bool aheadInBatch = false;
    for (Entry& entry : entries_) {
        if (!entry.filled) continue;
        const std::string& current = entry.file.names.current;
        struct stat status {};
        if (::stat(current.c_str(), &status) == 0) {
            if (!S_ISREG(status.st_mode))
                return reportFailure(ReplaceError{ReplaceStep::NotRegular, 0, entry.file.name});
            // A file the sysop made read-only keeps its bytes; that costs
            // nothing when its text would not change anyway. When it would,
            // the other files must not change without it.
            if (!mayWrite(current)) {
                if (!entry.sameAsRead) {
                    output(LevelError,
                           catalogText(Text::FileWriteProtectedNotSaved, entry.file.name));
                    return RewriteFailed;
                }
                continue;
            }
        }
        const bool writtenAhead = &entry == &entries_.front() && ahead_ &&
                                  ahead_->names.temporary == entry.file.names.temporary &&
                                  ahead_->names.current == entry.file.names.current;
        aheadInBatch = aheadInBatch || writtenAhead;
        batch.add(entry.file.names, entry.content, writtenAhead ? &ahead_->written : nullptr);
    }

    ReplaceError error;
    if (batch.prepare(error) != 0) return reportFailure(error);
    // The batch has the file written ahead now: it puts it in place or
    // removes it.
    if (aheadInBatch) ahead_->taken = true;
    std::vector<ReplaceError> warnings;
    if (batch.install(error, warnings) != 0) return reportFailure(error);
    installed_ = true;
    RewriteResult result = RewriteDone;
    // The files are in place; a backup that could not take its name is
    // reported, the previous backup stays.
    for (const ReplaceError& warning : warnings) {
        const RewriteResult code = reportFailure(warning);
        if (result == RewriteDone) result = code;
    }
    return result;
}

// Active files are checked first. If A includes B and B includes A, the second A is Cycle; if A
// includes B twice, the second B is Done.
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

// Enter outputs nothing. rewrite also passes Cycle when the set already holds the file through
// another rewrite.
void reportRefusedInclude(IncludeTracker::Result why, const std::string& name) {
    if (why == IncludeTracker::Cycle)
        output(LevelError, catalogText(Text::IncludeAlreadyBeingSaved, name));
    else if (why == IncludeTracker::Done)
        output(LevelWarning, catalogText(Text::IncludeAlreadySaved, name));
}

// stat follows symbolic links, so a link and its target give the same text, such as "2049:77" for
// device 2049 and inode 77.
std::string canonicalFileName(const std::string& name) {
    struct stat status {};
    if (::stat(name.c_str(), &status) != 0) return name;
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

RewriteResult IncludingRewrite::prepare(const std::string& name) {
    rewrite(name, true);
    return failed_ ? RewriteFailed : RewriteDone;
}

RewriteResult IncludingRewrite::run(const std::string& name) {
    // A failed walk may leave filled entries in the set, so the set must not be committed after
    // prepare fails. failed_ is never reset.
    if (prepare(name) != RewriteDone) return RewriteFailed;
    return set_.commit();
}

void IncludingRewrite::rewrite(const std::string& name, bool topLevel) {
    const ConfigFileRead* read = files_.find(name);
    if (read == nullptr || !read->contentsKept) {
        // Nothing of the file is in the model: rewritten, it would lose what it
        // holds. Its reader has reported it; an included file stays as it is.
        if (topLevel) {
            output(LevelError, catalogText(Text::CannotOpenFile, name));
            failed_ = true;
        }
        return;
    }
    RewriteFile file = prepareRewrite(name);
    const std::string canonical = canonicalFileName(file.names.current);
    // A file another rewrite of the same commit writes already (SQUISH.CFG
    // included by the main configuration): two new texts for one file, and
    // whichever came last would win. Nothing is written.
    if (set_.holds(canonical)) {
        reportRefusedInclude(IncludeTracker::Cycle, name);
        failed_ = true;
        return;
    }
    // Reserved before the walk so that this file precedes its includes. The index stays valid when
    // nested calls grow the entries, which a reference would not.
    const std::size_t entry = set_.reserve(file);
    includes_.enter(canonical);
    bool same = false;
    // A file is rewritten once per run: its bytes are gone after that.
    if (read->contentsReleased ||
        compareWholeFile(file.names.current, read->contents, same) != 0) {
        output(LevelError, catalogText(Text::CannotOpenFile, name));
        failed_ = true;
    } else if (!same) {
        output(LevelError, catalogText(Text::FileChangedSinceRead, name));
        failed_ = true;
    }
    if (failed_) {
        includes_.leave(canonical);
        return;
    }
    // The file holds what was read: the walk goes over the bytes read.
    const std::string& old = read->contents;
    RewriteText out(old);
    LineReader lines(old);
    PhysicalLine line;
    // handleLine, fileEnd and appendix may ask for currentName, which reads the top of this stack;
    // nested includes push and pop above it.
    open_.push_back(OpenFile{name, canonical});
    while (lines.next(line)) handleLine(line, lines, out);
    fileEnd(out);
    if (topLevel) appendix(out);
    open_.pop_back();
    const bool sameAsRead = out.text() == old;
    set_.fill(entry, out.release(), sameAsRead);
    // Must follow the walk and the comparison above, since old refers to these contents.
    files_.releaseContents(name);
    includes_.leave(canonical);
}

void IncludingRewrite::include(const std::string& name) {
    // After a failure no further include is opened, though the including file's walk still runs to
    // its end.
    if (failed_) return;
    const IncludeTracker::Result state =
        includes_.state(canonicalFileName(resolveExistingPath(name)));
    if (state != IncludeTracker::Enter) {
        reportRefusedInclude(state, name);
        return;
    }
    rewrite(name, false);
}

}  // namespace keldrun
