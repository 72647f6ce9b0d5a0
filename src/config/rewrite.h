// The rewrite machinery of the configuration writers: the names of a rewrite,
// the text of the new file, and putting it in place with its backup, with the
// system's reports.
//
// Calling sequence of a writer:
//
//   RewriteFile file = prepareRewrite(name);      // "Sichere: <name>", level 2
//   std::string old;
//   if (readCurrentFile(file, old) != 0) return 1;   // text 278 reported
//   RewriteText out(old);                          // line ends as in the old file
//   ... out.copy(line) / writeConfigText(text, out) / out.line(text) ...
//   return commitRewrite(file, out);               // 0, 1, 2, 4, 5 or 6
//
// A writer that rewrites several files together (a file and the files it
// includes) collects them in a RewriteSet and commits once: every temporary file
// is written first, and only when all were written does any current file change.
//
// Results (those of the system's writers): 1 the current file cannot be read or
// a write failed, 2 the temporary file cannot be created, 4 the backup cannot be
// made, 5 the temporary file cannot be renamed over the current one, 6 flushing
// or closing the temporary file failed. Reports: text 278 with the current or
// temporary name, 271 with the backup name, 356 with the current or temporary
// name, all at level 3; a failed write or flush outputs "ERROR: " with the
// temporary name and the system's reason at level 3. After any failure the
// current file is unchanged and no temporary file is left.
//
// Generated lines end as the old file's lines do: CR LF, or LF alone in a file
// whose first line ends in LF alone (a file edited on Linux stays one). A new
// file, or one without any line end, gets CR LF. When the old file's last line
// has no line end, one is added before anything is written after it, so that no
// generated line is glued to it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/syntax.h"
#include "platform/replace.h"

namespace keldrun {

struct RewriteFile {
    std::string name;        // as configured
    ReplaceNames names;      // current (the existing file found), temporary, backup
};

// Derives the names (an existing file is found in any case of its name) and
// outputs text 321 followed by the name at level 2.
RewriteFile prepareRewrite(const std::string& name);

// Reads the whole current file. 0; or 1 after text 278 with the name.
int readCurrentFile(const RewriteFile& file, std::string& contents);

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

// Appends text to the output. Kept for the writers' shared vocabulary: the
// output is collected in memory and written once, so nothing can fail here and
// the result is always 0.
int writeConfigText(std::string_view text, RewriteText& out);

// Writes the new content and puts it in place (see the results above).
int commitRewrite(const RewriteFile& file, std::string_view content);

class RewriteSet {
public:
    void add(RewriteFile file, std::string content);
    bool empty() const { return entries_.empty(); }
    // Writes every temporary file, then installs each. The first failure while
    // writing leaves every current file unchanged; a failure while installing
    // leaves that file unchanged and the others are still installed. 0 or the
    // result of the first failure.
    int commit();

private:
    struct Entry {
        RewriteFile file;
        std::string content;
    };
    std::vector<Entry> entries_;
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
// reported, and a file that cannot be read (missing when the configuration was
// read, so nothing of it is in the model) is left alone.
class IncludingRewrite {
public:
    virtual ~IncludingRewrite() = default;
    // 0, 1 when the top-level file cannot be read, or the commit's result.
    int run(const std::string& name);

protected:
    virtual void handleLine(const PhysicalLine& line, LineReader& lines, RewriteText& out) = 0;
    virtual void appendix(RewriteText& out) = 0;
    void include(const std::string& name);
    // The file being rewritten: its name as configured, and the text equal for
    // every name of it (canonicalFileName), as the readers identify it.
    const std::string& currentName() const { return open_.back().name; }
    const std::string& currentIdentity() const { return open_.back().identity; }

private:
    int rewrite(const std::string& name, bool topLevel);

    struct OpenFile {
        std::string name;
        std::string identity;
    };
    RewriteSet set_;
    IncludeTracker includes_;
    std::vector<OpenFile> open_;
};

}  // namespace keldrun
