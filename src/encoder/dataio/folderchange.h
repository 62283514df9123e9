#pragma once

// Changes of a coded results folder that its readers see whole or not at all.
//
// Saving a sub-trial changes several files (its trajectory file,
// "trials.csv", "strokes.csv", "characters.csv") and may remove others (the
// trajectory files of sub-trials it replaces). Each file is written whole by
// the checked write path, but a process that dies between two of them would
// leave tables that disagree. A change is therefore made in three steps:
//
//   1. Each new file is written and synced beside its target under the
//      staged name ".{name}.new" (staged_file_name). No reader looks at
//      these: the folder still reads as before.
//   2. The change record ".committed_change.csv" (kChangeRecordName), which
//      lists the staged files and the files to remove, is written in one
//      step. From then on the change is made: readers read every listed file
//      from its staged version as long as that exists (CommittedFiles), so
//      they see the new state whole.
//   3. The staged files are renamed over their targets (each rename is
//      atomic, and a reader takes the target once the staged file is gone),
//      the files to remove are deleted, the folder is synced and the record
//      deleted.
//
// A process that dies in step 1 leaves staged (and partial) files that no
// reader looks at; one that dies in step 3 leaves a record that readers
// follow and that the next writer carries out. The next change, the start
// of a coding session and the characters rebuild begin with
// finish_interrupted_change, which does both.
//
// One writer at a time: whoever changes a folder holds its lock (FolderLock,
// penvora/folderlock.h) or otherwise knows that nobody else writes there.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "penvora/errors.h"
#include "penvora/fileio.h"

namespace penvora::encoder::dataio {

// The record of a change that is made but not yet wholly in place.
inline constexpr std::string_view kChangeRecordName = ".committed_change.csv";

// ".{name}.new", shortened like the checked write path's partial names when
// the name is long.
std::string staged_file_name(std::string_view name);

// The change is made (its record is written) but not all of its files are
// in place; the next writer completes it and readers already see it.
class ChangeNotInPlaceError : public IoError {
public:
    using IoError::IoError;
};

// One change of the folder `dir`. Constructing it first completes a change
// that a dead writer left (finish_interrupted_change). Destroying it before
// commit() deletes its staged files: the folder is then as it was.
class FolderChange {
public:
    explicit FolderChange(std::string dir);
    ~FolderChange();
    FolderChange(const FolderChange&) = delete;
    FolderChange& operator=(const FolderChange&) = delete;

    // Stages `content` as the new file `name` (a plain file name). IoError
    // naming join_path(dir, name) and the system's reason when it cannot be
    // written; the folder then reads as before.
    void replace(const std::string& name, std::string_view content);
    // `name` is deleted once the change is made (when it exists then).
    void remove(const std::string& name);
    bool empty() const { return replaced_.empty() && removed_.empty(); }

    // Steps 2 and 3. IoError when the record cannot be written: nothing is
    // changed and the staged files are deleted. ChangeNotInPlaceError when
    // a later step fails: the change is made, readers see it, and the next
    // writer puts the rest in place.
    void commit();

private:
    std::string dir_;
    std::vector<std::string> replaced_; // in the order of renaming
    std::vector<std::string> removed_;
    bool committed_ = false;
};

// The files of a folder as its readers must see them: every file that the
// record of a made change lists is read from its staged version while that
// exists, any other file from the folder itself. Takes the record once, when
// constructed; a folder without a record reads as it is.
class CommittedFiles {
public:
    explicit CommittedFiles(std::string dir);

    const std::string& dir() const { return dir_; }
    // Whether the folder's file `name` exists in this view.
    bool exists(std::string_view name) const;
    // The content of `name`, as read_file gives it; messages name
    // join_path(dir, name). A staged file renamed into place meanwhile is
    // read from its target.
    std::string read(std::string_view name, std::uint64_t max_size = kMaxReadSize) const;
    // The same, as read_file_in_folder: the file must lie inside the folder.
    std::string read_in_folder(std::string_view name, std::uint64_t max_size = kMaxReadSize) const;

private:
    std::string staged_path(std::string_view name) const;

    std::string dir_;
    std::set<std::string, std::less<>> staged_; // names whose staged version is the current one
    mutable FolderFiles in_folder_;              // the folder's links resolved once for all its files
};

// CommittedFiles for one file given by its path (folder + separator +
// name): whether it exists, and its content as read_file gives it.
bool committed_file_exists(const std::string& path);
std::string read_committed_file(const std::string& path);

// Completes a change whose record is left in `dir` (renames its staged
// files that are still there, deletes its files to remove, deletes the
// record) and deletes what cut changes and cut writes left: staged files and
// partial files of the folder's own files (the tables, the trajectory files,
// the record). Returns the names it dealt with, for the console. IoError when
// a file cannot be renamed or deleted; what is done stays done and the
// folder reads consistently either way.
std::vector<std::string> finish_interrupted_change(const std::string& dir);

// For tests only: called after each step of every change with the step's
// name ("staged {name}", "recorded", "placed {name}", "removed {name}",
// "finished"), so that a test can stop the process or fill the disk there.
// An empty function (the default) does nothing.
void set_change_step_hook(std::function<void(const std::string& step)> hook);

} // namespace penvora::encoder::dataio
