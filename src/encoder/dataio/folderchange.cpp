/*
 * Makes a set of file changes in one folder appear at once by way of a record file. FolderChange
 * stages new contents under hidden names, and commit writes the record, which is the moment the
 * change counts; renames and deletions follow, and the record goes last. The record holds target
 * names, from which staged_file_name derives the hidden ones, and whether a staged file still
 * exists tells if it was placed. Both finish_interrupted_change, which completes a cut change, and
 * CommittedFiles, which redirects reads, depend on that through read_record.
 */
#include "folderchange.h"

#include "penvora/csv.h"
#include "penvora/folderlock.h"
#include "penvora/utils.h"

#include <algorithm>

namespace penvora::encoder::dataio {

namespace {

constexpr std::string_view kStagedSuffix = ".new";
constexpr std::string_view kPartialSuffix = ".partial";
// A record lists a handful of files; anything larger is not one of ours.
constexpr std::uint64_t kMaxRecordSize = 1 << 20;

std::function<void(const std::string&)>& step_hook()
{
    static std::function<void(const std::string&)> hook;
    return hook;
}

void step_done(const std::string& step)
{
    if (const auto& hook = step_hook())
        hook(step);
}

bool starts_with(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The files a coded folder's writers make.
bool is_own_file_name(std::string_view name)
{
    return name == "trials.csv" || name == "strokes.csv" || name == "characters.csv" || name == "strokes_new.csv" ||
           (starts_with(name, "trajectory_") && ends_with(name, ".csv"));
}

// "prefix~0123456789abcdef": a hidden name shortened for length, whose file
// is one of ours when the prefix shows it.
bool is_shortened_own_name(std::string_view inner)
{
    // At least one prefix character, the "~" and 16 hex digits make 18; with n characters the "~"
    // sits at n - 17.
    if (inner.size() < 18 || inner[inner.size() - 17] != '~')
        return false;
    for (char c : inner.substr(inner.size() - 16))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return starts_with(inner, "trajectory_") || starts_with(inner, ".trajectory_");
}

// Staged files and partial files of our own files, left by a cut change or
// a cut write.
bool is_leftover(std::string_view entry)
{
    if (entry.size() < 2 || entry[0] != '.')
        return false;
    for (const std::string_view suffix : {kStagedSuffix, kPartialSuffix}) {
        if (!ends_with(entry, suffix))
            continue;
        // ".trials.csv.new" has 15 characters, so 15 - 1 - 4 = 10 are kept: "trials.csv". For the
        // bare entry ".new" the count wraps, substr clamps it, and the resulting "new" matches no
        // file of ours.
        const std::string_view inner = entry.substr(1, entry.size() - 1 - suffix.size());
        if (is_own_file_name(inner) || is_shortened_own_name(inner))
            return true;
        if (suffix == kPartialSuffix) {
            if (inner == kChangeRecordName)
                return true;
            // The partial file of a staged file.
            if (inner.size() > 1 + kStagedSuffix.size() && inner[0] == '.' && ends_with(inner, kStagedSuffix)) {
                // From "..trials.csv.new.partial" the first cut leaves ".trials.csv.new" and this
                // one "trials.csv".
                const std::string_view staged_of = inner.substr(1, inner.size() - 1 - kStagedSuffix.size());
                if (is_own_file_name(staged_of) || is_shortened_own_name(staged_of))
                    return true;
            }
        }
    }
    return false;
}

// What a change may delete: a file of the folder other than its tables, the
// record and the lock (an old trajectory file, normally).
bool may_remove(std::string_view name)
{
    // Checked when a removal is requested and again when a record is read, so a record row cannot
    // make recovery delete a table or the lock.
    return is_plain_file_name(name) && name != "trials.csv" && name != "strokes.csv" && name != "characters.csv" &&
           name != kChangeRecordName && name != kLockFileName;
}

struct Record {
    std::vector<std::string> replaced;
    std::vector<std::string> removed;
};

std::string record_text(const std::vector<std::string>& replaced, const std::vector<std::string>& removed)
{
    std::string text;
    CsvWriter w(text);
    w.write_row(std::vector<std::string>{"action", "file"});
    for (const auto& name : replaced)
        w.add("replace").add(name).end_row();
    for (const auto& name : removed)
        w.add("remove").add(name).end_row();
    return text;
}

// The record of a made change, when the folder has one. Rows that name no
// plain file of the folder are passed over: the record is ours, and nothing
// else may make a reader or a writer reach elsewhere.
std::optional<Record> read_record(const std::string& dir)
{
    std::string text;
    try {
        text = read_file_in_folder(dir, kChangeRecordName, kMaxRecordSize);
    } catch (const FileNotFoundError&) {
        // No record is the ordinary state of a folder. Other errors pass through, so an unreadable
        // record stops readers and writers and is not taken for an unchanged folder.
        return std::nullopt;
    }
    const std::string path = join_path(dir, kChangeRecordName);
    CsvReader reader(std::move(text), path);
    validate_csv_format(path, reader, {"action", "file"});
    const int c_action = reader.column("action");
    const int c_file = reader.column("file");
    Record record;
    while (reader.read_row()) {
        const std::string_view action = reader.field(c_action).value_or(std::string_view());
        const std::string name(reader.field(c_file).value_or(std::string_view()));
        if (!is_plain_file_name(name) || name == kChangeRecordName)
            continue;
        if (action == "replace")
            record.replaced.push_back(name);
        else if (action == "remove" && may_remove(name))
            record.removed.push_back(name);
    }
    return record;
}

void delete_if_there(const std::string& path)
{
    try {
        delete_file(path);
    } catch (const FileNotFoundError&) {
    }
}

// An IoError of writing a staged file, told about the file it stands for.
[[noreturn]] void throw_for_target(const IoError& e, const std::string& target)
{
    // The bare throw rethrows the exception being handled, so this must be called from inside a
    // catch block; without a system error code there is no reason text to rebuild.
    if (e.error_code() == 0)
        throw;
    const std::string message =
        "[Errno " + std::to_string(e.error_code()) + "] " + system_error_text(e.error_code()) + ": '" + target + "'";
    if (dynamic_cast<const FileNotFoundError*>(&e))
        throw FileNotFoundError(message, e.error_code());
    throw IoError(message, e.error_code());
}

} // namespace

std::string staged_file_name(std::string_view name)
{
    return hidden_sibling_name(name, kStagedSuffix);
}

// ---------------------------------------------------------------- writing

FolderChange::FolderChange(std::string dir) : dir_(std::move(dir))
{
    // Has to precede any staging: the recovery also deletes staged files that no record lists, so
    // a second FolderChange on the same folder would delete what the first has staged.
    finish_interrupted_change(dir_);
}

FolderChange::~FolderChange()
{
    // Once the record exists its staged files are the current contents, even if placing them
    // failed, so they must stay.
    if (committed_)
        return;
    for (const auto& name : replaced_) {
        try {
            delete_if_there(join_path(dir_, staged_file_name(name)));
        } catch (...) {
            // Left for the next change to delete; no reader looks at it.
        }
    }
}

void FolderChange::replace(const std::string& name, std::string_view content)
{
    if (!is_plain_file_name(name) || name == kChangeRecordName || name == kLockFileName)
        throw ProgramError("FolderChange: \"" + shown_value(name) + "\" is not a file the change may write");
    if (committed_)
        throw ProgramError("FolderChange: the change is already made");
    const std::string target = join_path(dir_, name);
    try {
        write_file(join_path(dir_, staged_file_name(name)), content);
    } catch (const IoError& e) {
        throw_for_target(e, target);
    }
    // Listed after the write succeeded, so commit records no file that was never staged. Staging a
    // name twice overwrites the staged file and keeps its first place in the order.
    if (std::find(replaced_.begin(), replaced_.end(), name) == replaced_.end())
        replaced_.push_back(name);
    step_done("staged " + name);
}

void FolderChange::remove(const std::string& name)
{
    if (!may_remove(name))
        throw ProgramError("FolderChange: \"" + shown_value(name) + "\" is not a file the change may remove");
    if (std::find(removed_.begin(), removed_.end(), name) == removed_.end())
        removed_.push_back(name);
}

void FolderChange::commit()
{
    if (committed_)
        throw ProgramError("FolderChange: the change is already made");
    // A file both written and removed is written.
    std::vector<std::string> removed;
    // Deletions run after the renames, so without this filter commit would delete the file it had
    // just placed.
    for (const auto& name : removed_)
        if (std::find(replaced_.begin(), replaced_.end(), name) == replaced_.end())
            removed.push_back(name);
    if (replaced_.empty() && removed.empty()) {
        committed_ = true;
        return;
    }
    const std::string record = join_path(dir_, kChangeRecordName);
    write_file(record, record_text(replaced_, removed));
    // Set directly after the record is written: before it, a failure lets the destructor discard
    // the staged files; after it, discarding them would lose contents that readers already see.
    committed_ = true;
    step_done("recorded");
    try {
        for (const auto& name : replaced_) {
            rename_file(join_path(dir_, staged_file_name(name)), join_path(dir_, name));
            step_done("placed " + name);
        }
        for (const auto& name : removed) {
            // Only files: a folder of that name stays.
            const std::string path = join_path(dir_, name);
            if (is_regular_file(path))
                delete_if_there(path);
            step_done("removed " + name);
        }
        // The renames and deletions must be on disk before the record goes; otherwise a power cut
        // could keep the record's deletion but lose a rename, and readers would get an old file
        // beside new ones.
        sync_folder(dir_);
        delete_file(record);
    } catch (const IoError& e) {
        throw ChangeNotInPlaceError(e.what(), e.error_code());
    }
    step_done("finished");
}

std::vector<std::string> finish_interrupted_change(const std::string& dir)
{
    std::vector<std::string> done;
    // Each step skips what is already done, so a failed run can be repeated while the record
    // remains. With "trials.csv" placed and "strokes.csv" not, the first has no staged file and is
    // passed over, and the second is renamed.
    if (const std::optional<Record> record = read_record(dir)) {
        for (const auto& name : record->replaced) {
            const std::string staged = join_path(dir, staged_file_name(name));
            if (!is_regular_file(staged))
                continue; // in place already
            rename_file(staged, join_path(dir, name));
            done.push_back(name);
        }
        for (const auto& name : record->removed) {
            const std::string path = join_path(dir, name);
            if (is_regular_file(path)) {
                delete_if_there(path);
                done.push_back(name);
            }
        }
        sync_folder(dir);
        delete_file(join_path(dir, kChangeRecordName));
        done.emplace_back(kChangeRecordName);
    }
    // Swept after the record is carried out: is_leftover matches listed staged files as well, and
    // deleting one before its rename would lose the new content. Sorting gives the returned names
    // a fixed order.
    std::vector<std::string> entries = list_directory(dir);
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
        if (!is_leftover(entry))
            continue;
        // No reader looks at these: one that cannot be deleted (a folder of
        // that name) is left alone.
        try {
            delete_if_there(join_path(dir, entry));
            done.push_back(entry);
        } catch (const IoError&) {
        }
    }
    return done;
}

void set_change_step_hook(std::function<void(const std::string& step)> hook)
{
    step_hook() = std::move(hook);
}

// ---------------------------------------------------------------- reading

CommittedFiles::CommittedFiles(std::string dir) : dir_(std::move(dir)), in_folder_(dir_)
{
    if (const std::optional<Record> record = read_record(dir_))
        staged_.insert(record->replaced.begin(), record->replaced.end());
}

std::string CommittedFiles::staged_path(std::string_view name) const
{
    return join_path(dir_, staged_file_name(name));
}

bool CommittedFiles::exists(std::string_view name) const
{
    if (staged_.count(name) && is_regular_file(staged_path(name)))
        return true;
    return path_exists(join_path(dir_, name));
}

std::string CommittedFiles::read(std::string_view name, std::uint64_t max_size) const
{
    // Opens the staged file first and falls back, rather than testing for it, because a writer may
    // rename it between a test and the open. The reverse order could return the old target.
    if (staged_.count(name)) {
        try {
            return read_file(staged_path(name), max_size);
        } catch (const FileNotFoundError&) {
            // Renamed into place meanwhile.
        }
    }
    return read_file(join_path(dir_, name), max_size);
}

std::string CommittedFiles::read_in_folder(std::string_view name, std::uint64_t max_size) const
{
    if (staged_.count(name) && is_plain_file_name(name)) {
        try {
            return in_folder_.read(staged_file_name(name), max_size);
        } catch (const FileNotFoundError&) {
        }
    }
    return in_folder_.read(name, max_size);
}

} // namespace penvora::encoder::dataio

namespace penvora::encoder::dataio {

namespace {

// "results/trials.csv" splits into "results" and "trials.csv", a bare name gets the folder ".",
// and "/trials.csv" keeps "/" because an empty folder would not mean the root. A backslash also
// separates where the platform's separator is not "/".
std::pair<std::string, std::string> folder_and_name(const std::string& path)
{
    const size_t cut = path.find_last_of(path_separator() == '/' ? "/" : "/\\");
    if (cut == std::string::npos)
        return {".", path};
    return {cut == 0 ? path.substr(0, 1) : path.substr(0, cut), path.substr(cut + 1)};
}

} // namespace

// Takes the record anew on each call; callers that need several files from one state should keep a
// single CommittedFiles.
bool committed_file_exists(const std::string& path)
{
    const auto [folder, name] = folder_and_name(path);
    return CommittedFiles(folder).exists(name);
}

std::string read_committed_file(const std::string& path)
{
    const auto [folder, name] = folder_and_name(path);
    const CommittedFiles files(folder);
    if (!files.exists(name))
        return read_file(path); // the error of the file itself
    return files.read(name);
}

} // namespace penvora::encoder::dataio
