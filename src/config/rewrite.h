// The rewrite machinery of the configuration writers: the names of a rewrite,
// the text of the new file, and putting it in place with its backup, with the
// system's reports.
//
// Calling sequence of a writer of one file (the old areas file):
//
//   RewriteFile file = prepareRewrite(name);      // "Sichere: <name>", level 2
//   RewriteText out;
//   ... out.copy(line) / out.write(text) / out.line(text) ...
//   RewriteSet set(settings.configFiles);
//   set.add(std::move(file), out.release());
//   return set.commit();                           // a RewriteResult
//
// A writer that rewrites a file and the files it includes derives from
// IncludingRewrite (below), which reads each file, collects the new texts in a
// RewriteSet and commits once: every temporary file is written first, and only
// when all were written does any current file change.
//
// Names: every file of a set gets a temporary, a backup and a staging name of
// its own (platform/replace.h). The names of the configuration (SQUISH.$$$ and
// SQUISH.OLD for SQUISH.CFG) are taken unless one of them is already in use:
// by a file of the set (SQUISH.CFG with an included SQUISH.ARE, or an included
// file named SQUISH.OLD), by a file the run read (an old areas file named
// KELDRUN.OLD), or by an earlier rewrite of the run. Then the file takes the
// next variant that appends to its whole name (SQUISH.ARE.$$$, SQUISH.ARE.OLD).
// Files are named in the order they were met, so the top-level file keeps the
// usual names.
//
// Results: RewriteResult below, numbered as the system's writers have always
// numbered them. Reports: CannotOpenFile with the current or temporary name,
// CannotDeleteFile with the backup name, CannotRenameFile with the current or
// temporary name, all at level 3; a failed write or flush outputs "ERROR: "
// with the temporary name and the system's reason at level 3. After any failure
// the current file is unchanged and no temporary file is left.
//
// A current file this process may not write (a read-only included file, when
// the run is not root) is left as it is; when its new text would differ from
// what it holds, that is reported at level 3, the commit's result is 1 and no
// file of the set is written.
//
// Generated lines end as the old file's lines do: CR LF, or LF alone in a file
// whose first line ends in LF alone (a file edited on Linux stays one). A new
// file, or one without any line end, gets CR LF. When the old file's last line
// has no line end, one is added before anything is written after it, so that no
// generated line is glued to it.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/syntax.h"
#include "model/configfiles.h"
#include "platform/replace.h"

namespace keldrun {

enum RewriteResult : int {
    RewriteDone = 0,
    // The current file cannot be read, no longer holds what the run read, is
    // no regular file or may not be written, or a write failed.
    RewriteFailed = 1,
    RewriteNoTemporary = 2,   // the temporary file cannot be created
    RewriteNoBackup = 4,      // the backup cannot be made
    RewriteNotRenamed = 5,    // the temporary file cannot be renamed over the current one
    RewriteNotFlushed = 6,    // flushing or closing the temporary file failed
};

struct RewriteFile {
    std::string name;        // as configured
    ReplaceNames names;      // current (the existing file found), temporary, backup;
                             // RewriteSet::commit may pick other temporary and
                             // backup names
};

// Derives the names (an existing file is found in any case of its name) and
// outputs Saving followed by the name at level 2.
RewriteFile prepareRewrite(const std::string& name);

class RewriteText {
public:
    // oldContents decides the line end of generated lines.
    explicit RewriteText(std::string_view oldContents = {});

    // A physical line exactly as read, line end included.
    void copy(const PhysicalLine& line);
    // Text as it stands; a line end is added first when the text before ends in
    // the middle of a line that was copied without one.
    void write(std::string_view text);
    // text followed by the line end.
    void line(std::string_view text);
    // A line that write(text) appends to the new text, followed by the line end.
    template <typename Write>
    void lineFrom(Write&& write) {
        endOpenLine();
        write(text_);
        text_.append(lineEnd_);
    }
    // A physical line made a comment: "; " before it, its line end kept.
    void comment(const PhysicalLine& line);
    const std::string& lineEnd() const { return lineEnd_; }
    const std::string& text() const { return text_; }
    std::string release() { return std::move(text_); }

private:
    void endOpenLine();

    std::string text_;
    std::string lineEnd_ = "\r\n";
    bool openLine_ = false;   // the last copied line had no line end
};

class RewriteSet {
public:
    explicit RewriteSet(ConfigFiles& files) : files_(files) {}
    ~RewriteSet();
    RewriteSet(const RewriteSet&) = delete;
    RewriteSet& operator=(const RewriteSet&) = delete;
    // From now on the first file's temporary file is written (and flushed) on
    // a thread of its own as soon as its text is complete, while the texts of
    // the other files are still being made; the commit takes it as written.
    // coming names the files the caller will still add that the run may not
    // have read (a new old areas file): with them, the names picked for the
    // first file now are those the commit gives it. A temporary file the
    // commit does not take is removed.
    void writeAhead(std::vector<std::string> coming);
    // Takes a file's place in the set before its text is known (files are
    // named in the order they took their places: a file before the files it
    // includes); a place never filled writes nothing.
    std::size_t reserve(RewriteFile file);
    // The new text; sameAsRead when it is exactly what the run read from the
    // file (a file that may not be written is then left alone, no failure).
    void fill(std::size_t entry, std::string content, bool sameAsRead = false);
    void add(RewriteFile file, std::string content) { fill(reserve(std::move(file)), std::move(content)); }
    // Names every file and replaces them all as one (ReplaceBatch, with the
    // journal named when one is given): every temporary file is written and
    // flushed and every backup staged before the first file changes. A file
    // that is no regular file, a file that may not be written and whose text
    // would change, or any failure before the files are in place leaves every
    // file of the set as it was. 0 or the result of the first failure; after a
    // failure to name a backup, installed() is true all the same.
    [[nodiscard]] RewriteResult commit(const std::string& journal = {});
    // Whether a file of the set is this file (canonicalFileName).
    bool holds(const std::string& canonicalName) const;
    // The new files are in place (the last commit put them there).
    bool installed() const { return installed_; }
    bool empty() const { return entries_.empty(); }

private:
    struct Entry {
        RewriteFile file;
        std::string content;
        bool sameAsRead = false;
        bool filled = false;
    };
    struct Ahead {
        ReplaceNames names;
        std::thread writer;
        ReplaceBatch::WrittenAhead written;
        bool taken = false;   // handed to the commit's batch
    };
    // The names no temporary or backup file may take: the files of the set,
    // every file the run read, what earlier rewrites of the run used.
    std::set<std::string> takenNames() const;
    // The first variant of the names of current none of whose names is taken.
    static ReplaceNames freeNames(const std::string& current, const std::set<std::string>& taken);
    void pickNames();
    void startWritingAhead();
    // Waits for the file written ahead; removes it unless the commit took it.
    void finishWritingAhead();
    ConfigFiles& files_;
    // A deque: the thread writing ahead reads the first file's text while
    // more files take their places.
    std::deque<Entry> entries_;
    bool installed_ = false;
    std::optional<std::vector<std::string>> coming_;
    std::unique_ptr<Ahead> ahead_;
};

// The files of one rewrite that includes others: an include of a file that is
// being rewritten further up (a cycle) is refused, and a file rewritten once in
// this rewrite is not rewritten again (its second pass would find the model
// already consumed and drop its lines).
class IncludeTracker {
public:
    enum Result { Enter, Cycle, Done };
    // Whether the file may be rewritten now (Enter) or not.
    Result state(const std::string& canonicalName) const;
    // The file is now being rewritten; leave when done with it.
    void enter(const std::string& canonicalName);
    void leave(const std::string& canonicalName);

private:
    std::vector<std::string> active_;
    std::vector<std::string> done_;
};

// Reports an include that is not rewritten again at level 3, naming the file.
void reportRefusedInclude(IncludeTracker::Result why, const std::string& name);

// A text equal for two names of one existing file (device and inode), to
// recognise a file under any spelling; the name as given when it does not exist.
std::string canonicalFileName(const std::string& name);

// The walk of a rewrite that follows INCLUDE lines (SQUISH.CFG, the main
// configuration): each file is read once, handed to handleLine physical line by
// physical line, the top-level file gets its appendix, and all new texts are
// committed together as one RewriteSet. A derived writer calls include() where
// an INCLUDE line names a file; a cycle or a file met twice is refused and
// reported.
//
// Only files the run read are rewritten (settings.configFiles): a file that
// could not be read, or that is no regular file, is left alone, whatever it
// holds by now. And only while every file still holds the bytes the run read:
// when one was changed since (SQUISH.CFG by the tosser while the run worked
// without its lock, a file by a sysop's editor), or has gone, that is reported
// at level 3 and none of the files is written (result 1); the change stays.
class IncludingRewrite {
public:
    // The new texts go to set, committed by the caller with the other files
    // that must change with them; without a set, to one of the rewrite's own.
    explicit IncludingRewrite(ConfigFiles& files, RewriteSet* set = nullptr)
        : files_(files), ownSet_(files), set_(set ? *set : ownSet_) {}
    virtual ~IncludingRewrite() = default;
    // Walks the files and puts their new texts in the set. RewriteFailed when
    // a file cannot be read or was changed since the run read it.
    [[nodiscard]] RewriteResult prepare(const std::string& name);
    // prepare, then the commit of the set.
    [[nodiscard]] RewriteResult run(const std::string& name);

protected:
    virtual void handleLine(const PhysicalLine& line, LineReader& lines, RewriteText& out) = 0;
    virtual void appendix(RewriteText& out) = 0;
    // The end of every file, the top-level one before its appendix.
    virtual void fileEnd(RewriteText&) {}
    void include(const std::string& name);
    // The file being rewritten: its name as configured, and the text equal for
    // every name of it (canonicalFileName), as the readers identify it.
    const std::string& currentName() const { return open_.back().name; }
    const std::string& currentIdentity() const { return open_.back().identity; }

private:
    void rewrite(const std::string& name, bool topLevel);

    struct OpenFile {
        std::string name;
        std::string identity;
    };
    ConfigFiles& files_;
    RewriteSet ownSet_;
    RewriteSet& set_;
    IncludeTracker includes_;
    std::vector<OpenFile> open_;
    bool failed_ = false;   // a file could not be read again, or was changed
};

}  // namespace keldrun
