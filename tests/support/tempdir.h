#pragma once

#include <string>
#include <string_view>

namespace penvora::testing {

// A fresh folder under the system's temporary folder, removed with its content
// when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + separator + name
    std::string file(std::string_view name) const;
    // Writes `content` to the file `name` in the folder (creating subfolders) and returns its path.
    std::string write(std::string_view name, std::string_view content) const;
    // Creates the subfolder `name` and returns its path.
    std::string mkdir(std::string_view name) const;

private:
    std::string path_;
};

} // namespace penvora::testing
