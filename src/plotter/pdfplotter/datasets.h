#pragma once

// Choosing the datasets and the output folder of a plotting run: finding
// coded results folders below a folder, the dataset list's order, and the
// checks on the output folder before anything is written. Shared by the
// plotter's dialog and the batch command line.

#include <string>
#include <vector>

namespace penvora::plotter {

// Whether `folder` holds a file named "trials.csv".
bool holds_trials_index(const std::string& folder);

// The immediate subfolders of `folder` (folder + platform separator + name,
// sorted by name), followed, when `recursive`, by what the same search finds
// below each of them. With `only_relevant`, only subfolders holding a
// "trials.csv" are kept (the search still goes through the others). Folders
// that cannot be listed are skipped, and a folder reached twice through links
// is searched once.
std::vector<std::string> descendent_folders(const std::string& folder, bool recursive, bool only_relevant);

// The dataset list after adding `add`: no repeated texts, sorted by
// character code.
std::vector<std::string> merge_dataset_dirs(const std::vector<std::string>& dirs, const std::vector<std::string>& add);

// The absolute, cleaned form of a path, with the platform's separators.
std::string absolute_dir_path(const std::string& path);

// A folder's last path component after removing trailing separators; the
// whole path for a root.
std::string folder_display_name(const std::string& path);

// The PDF file names (without folder) of the datasets of one run, one per
// folder in list order, all different: the folder's name + ".pdf", except
// where two folders' names clash, which are named after as many of their
// parent folders as tell them apart, joined by "_" (groupA/subj01 and
// groupB/subj01 give groupA_subj01.pdf and groupB_subj01.pdf). Names that
// differ only in letter case clash, as they do on file systems that ignore
// it. A folder listed twice, or folders not told apart otherwise, are
// numbered in list order (subj01.pdf, subj01_2.pdf). Relative folders are
// taken from the current folder. Every tool that plots several datasets into
// one output folder names its files with this.
std::vector<std::string> pdf_file_names(const std::vector<std::string>& ds_dirs);

// The PDF names (pdf_file_names) of the datasets that already exist in
// `out_dir`, in dataset order: the files a run would replace.
std::vector<std::string> existing_pdf_names(const std::string& out_dir, const std::vector<std::string>& input_dirs);

// Creates `dir` with any missing parents unless it is a folder already.
// IoError "Failed to create directory: " + line break + the system's reason
// + ": '" + dir + "'" when that fails or `dir` is something else.
void create_output_dir(const std::string& dir);

} // namespace penvora::plotter
