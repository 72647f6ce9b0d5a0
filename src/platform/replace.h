// Atomic replacement of a configuration file, and the file deletions of the
// message-file clean-up.
//
// A configuration file is never rewritten in place. Its new content goes to a
// temporary file beside it, which is flushed to disk; the previous version is
// kept as the backup file (a hard link to the current file, or a copy where the
// file system has no hard links); then the temporary file is renamed over the
// current name. There is no moment without a complete current file: a failure at
// any step, or a process killed at any moment, leaves the current file as it was
// (or already whole in its new version once the rename is done).
//
// Calling sequence (one file, or a set of files that must change together):
//
//   ReplaceNames names = replaceNames("SQUISH.CFG");  // SQUISH.$$$, SQUISH.OLD
//   ReplaceError error;
//   if (writeTemporary(names, content, error) != 0) ...   // current untouched
//   if (installTemporary(names, error) != 0) ...          // current untouched
//
// writeTemporary for every file of a set first, installTemporary for each only
// when all were written: a full disk or a file size limit then leaves every file
// of the set as it was. Every failure removes the temporary file again and names
// the step, the file and the errno value; nothing is reported here (the callers
// report with the system's texts).
//
// Names: the temporary and backup names replace the extension of the file's
// last name component by "$$$" and "OLD" (SQUISH.CFG gives SQUISH.$$$ and
// SQUISH.OLD); a name without extension gets them appended (SQUISH gives
// SQUISH$$$ and SQUISHOLD). A dot in a folder name is never taken for an
// extension, so the temporary file always lies in the file's own folder. A
// current name that is a symbolic link is followed: the file it points to is
// replaced and the link stays. Two files of one stem (KELDRUN.CFG and
// KELDRUN.NOD) would share these names; the caller then takes a later variant
// for one of them, which appends to the whole name (KELDRUN.NOD.$$$ and
// KELDRUN.NOD.OLD, then KELDRUN.NOD.$$$2 and KELDRUN.NOD.OLD2, ...).
//
// The backup is first made under a staging name (the backup name followed by
// "$") and renamed over the previous backup only after the current file has
// been replaced: the previous backup is never removed before its file is safely
// replaced. A staging name left by a killed run holds that run's previous
// version and is simply made anew.
//
// Only regular files are replaced: a current name that is a device, a FIFO or
// a folder is refused (and never opened). The temporary file takes the mode bits
// (and, for root, the owner) of the current file. A temporary file left by a
// killed run is removed and created anew (never truncated in place: that name
// may have become a second link to another file): the instance lock makes this
// program its only writer. A current file that does not exist yet is created and
// gets no backup; that is not an error.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace keldrun {

struct ReplaceNames {
    std::string current;     // the file to replace (symbolic links followed)
    std::string temporary;   // extension replaced by "$$$"
    std::string backup;      // extension replaced by "OLD"
    std::string staging;     // the backup name followed by "$"
};

// The names for a file name; pure text, looks at nothing on disk. variant 0
// gives the names above; variant n > 0 the n-th name that appends to the whole
// name, for a file whose variant-0 names are taken.
ReplaceNames replaceNames(std::string_view name, unsigned variant = 0);
// The same, after following a symbolic link at name to the file it names.
ReplaceNames replaceNamesFor(const std::string& name, unsigned variant = 0);

enum class ReplaceStep {
    None,
    NotRegular,        // the current name is no regular file (device, FIFO, folder)
    CreateTemporary,   // the temporary file cannot be created
    WriteTemporary,    // a write to it failed (full disk, file size limit)
    SyncTemporary,     // flushing it to disk or closing it failed
    RemoveBackup,      // the previous backup (or a staging name) cannot be removed
    MakeBackup,        // neither a hard link nor a copy made the backup
    Rename,            // the temporary file cannot be renamed over the current
    NameBackup,        // the new file is in place, but its backup could not
                       // take the backup name (the previous backup stays)
};

struct ReplaceError {
    ReplaceStep step = ReplaceStep::None;
    int error = 0;          // errno value
    std::string file;       // the file the failed step worked on
};

// Writes content to the temporary file and flushes it to disk. 0 on success;
// otherwise -1, error filled in, and no temporary file left behind.
int writeTemporary(const ReplaceNames& names, std::string_view content, ReplaceError& error);
// Makes the backup from the current file (when there is one) and renames the
// temporary file over it. 0 on success; otherwise -1, error filled in, the
// temporary file removed and the current file unchanged (except after
// NameBackup, where only the backup is not in place).
int installTemporary(const ReplaceNames& names, ReplaceError& error);
// Renames the temporary file over the current one without keeping a backup,
// for files that the program writes anew from its model and that others only
// read (an exported area list): a reader sees the old file or the new one,
// never half of it. 0 on success; otherwise -1, error filled in, the temporary
// file removed and the current file unchanged.
int renameTemporary(const ReplaceNames& names, ReplaceError& error);
// Removes a temporary file that is not going to be installed.
void discardTemporary(const ReplaceNames& names);

// Files that must change together (a configuration file with the files it
// includes, the tosser's file beside the program's own): either all are
// replaced, or none is.
//
//   ReplaceBatch batch(journalNameFor("KELDRUN.CFG"));
//   batch.add(names, content);                       // for every file
//   if (batch.prepare(error) != 0) ...               // nothing changed
//   if (batch.install(error, warnings) != 0) ...     // nothing changed
//
// prepare writes and flushes every temporary file, then keeps every current
// file under its staging name (as installTemporary does); the first failure
// removes all it made. install renames one temporary file after the other over
// its current file, without a flush between them. Should a rename fail, the
// files renamed before it get their previous version back from the staging
// name (a new file goes again), and every file is as it was. Once all are in
// place the staged backups take the backup names (a failure there is listed in
// warnings; the files are replaced all the same) and the folders are flushed.
//
// A run killed between the first and the last rename would leave some files
// new and some old. Before the first rename the journal is written and flushed
// (every name of the batch as a full name, then an end mark); it is removed when the batch is
// done. finishInterruptedBatch, called by the next run before it reads any
// file, finishes the renames a journal names, so that a kill leaves the old
// files or the new ones, never a mix. An empty journal name writes none.
// Contents added must live until install.
class ReplaceBatch {
public:
    explicit ReplaceBatch(std::string journal = {});
    ~ReplaceBatch();
    ReplaceBatch(const ReplaceBatch&) = delete;
    ReplaceBatch& operator=(const ReplaceBatch&) = delete;

    // A file's temporary file written ahead by writeTemporary under names (on
    // another thread, say), with that call's result and error.
    struct WrittenAhead {
        int result = 0;
        ReplaceError error;
    };
    void add(const ReplaceNames& names, std::string_view content,
             const WrittenAhead* ahead = nullptr);
    bool empty() const { return entries_.empty(); }
    [[nodiscard]] int prepare(ReplaceError& error);
    [[nodiscard]] int install(ReplaceError& error, std::vector<ReplaceError>& warnings);
    // Removes the temporary and staging files of a batch not installed.
    void discard();

private:
    struct Entry {
        ReplaceNames names;
        std::string_view content;
        bool written;   // the temporary file exists
        bool staged;    // the staging name holds the previous file
        const WrittenAhead* ahead;
    };
    std::string journal_;
    std::vector<Entry> entries_;
};

// The journal's name for a batch kept beside name: its extension replaced by
// "$$J" (KELDRUN.CFG gives KELDRUN.$$J).
std::string journalNameFor(std::string_view name);
// Finishes the batch a killed run left in its journal, and removes the journal.
// Returns the number of files it put in place (0 also when there is no
// journal, or one the killed run had not finished writing).
int finishInterruptedBatch(const std::string& journal);

// readWholeFile's result for a name that is neither a regular file nor a
// folder (a device, a FIFO, a socket): it is never opened, so /dev/zero is not
// read without end and a FIFO without writer does not hold the run.
inline constexpr int NotRegularFile = -1;

// Reads a whole regular file. forUpdate: the file must also open for writing.
// 0, NotRegularFile, EISDIR for a folder, or the errno value of the failed
// open or read; contents are empty after a failure.
int readWholeFile(const std::string& name, std::string& contents, bool forUpdate = false);
// Whether the regular file name holds exactly the bytes expected, read piece by
// piece (the file is not held in memory a second time). 0 with same set, or a
// result as readWholeFile's.
int compareWholeFile(const std::string& name, std::string_view expected, bool& same);
// Whether this process may write to the existing file name (the effective
// user's permissions; always true for root, except on a read-only file
// system).
bool mayWrite(const std::string& name);

// Deletes one file. 0 when it is gone, also when it (or its folder) did not
// exist; otherwise the errno value.
int deleteFile(const std::string& name);
// The regular files (not folders, not links) in folder whose names satisfy the
// test, as full paths "folder/name", sorted by name. Empty when the folder
// cannot be read.
std::vector<std::string> findRegularFiles(
    const std::string& folder, const std::function<bool(std::string_view name)>& test);

}  // namespace keldrun
