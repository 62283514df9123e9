// Fuzzes the .xlsx reader's XML handling: the input is split at "\n@@\n" into
// the workbook, its relationships, the shared strings, the styles and the
// first sheet, which are packed into a zip archive (libzip, stored) and read
// back with read_workbook. Any failure must be an IoError.
#include "penvora/errors.h"
#include "recorder/workbook.h"

#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

const char* kParts[] = {"xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/sharedStrings.xml", "xl/styles.xml",
                        "xl/worksheets/sheet1.xml"};

std::string temp_path()
{
    return "/tmp/penvora-fuzz-workbook-" + std::to_string(getpid()) + ".xlsx";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    size_t start = 0;
    while (parts.size() < std::size(kParts)) {
        const size_t cut = input.find("\n@@\n", start);
        parts.emplace_back(input.substr(start, cut == std::string_view::npos ? cut : cut - start));
        if (cut == std::string_view::npos)
            break;
        start = cut + 4;
    }
    const std::string path = temp_path();
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        return 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        zip_source_t* src = zip_source_buffer(z, parts[i].data(), parts[i].size(), 0);
        if (!src || zip_file_add(z, kParts[i], src, ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(src);
            zip_discard(z);
            return 0;
        }
    }
    if (zip_close(z) < 0) {
        zip_discard(z);
        return 0;
    }
    try {
        const auto table = penvora::recorder::read_workbook(path);
        (void)penvora::recorder::workbook_table_to_csv(table, "\n");
    } catch (const penvora::IoError&) {
    }
    std::remove(path.c_str());
    return 0;
}
