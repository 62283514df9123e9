// A targets file from raw bytes, as the recorder reads one. The first byte
// chooses the form of the rest:
//   'c' (and any byte = 0 mod 3): the text of a CSV targets file;
//   'x' (= 1 mod 3): the bytes of a workbook file, archive or not;
//   'p' (= 2 mod 3): the parts of an .xlsx split at "\n@@\n" (workbook,
//       its relationships, shared strings, styles, first sheet), packed into
//       an archive in memory, to reach the XML readers more often.
// Any input must end in targets or a penvora::Error, never a crash or a hang.
// .xls content is fuzzed through the helper process by fuzz_xls.
#include "penvora/errors.h"
#include "recorder/dataio/sessionfolder.h"
#include "recorder/dataio/workbook.h"

#include <zip.h>

#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char* kParts[] = {"xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/sharedStrings.xml", "xl/styles.xml",
                        "xl/worksheets/sheet1.xml"};

// The parts packed into a stored zip archive, built in memory.
std::string pack(std::string_view input)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (parts.size() < std::size(kParts)) {
        const size_t cut = input.find("\n@@\n", start);
        parts.emplace_back(input.substr(start, cut == std::string_view::npos ? cut : cut - start));
        if (cut == std::string_view::npos)
            break;
        start = cut + 4;
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    std::string bytes;
    if (!buffer)
        return bytes;
    zip_source_keep(buffer);
    if (zip_t* z = zip_open_from_source(buffer, ZIP_TRUNCATE, &error)) {
        for (size_t i = 0; i < parts.size(); ++i) {
            zip_source_t* src = zip_source_buffer(z, parts[i].data(), parts[i].size(), 0);
            if (!src || zip_file_add(z, kParts[i], src, ZIP_FL_OVERWRITE) < 0)
                zip_source_free(src);
            else
                zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
        }
        if (zip_close(z) < 0)
            zip_discard(z);
    }
    if (zip_source_open(buffer) == 0) {
        char chunk[1 << 14];
        zip_int64_t got;
        while ((got = zip_source_read(buffer, chunk, sizeof chunk)) > 0)
            bytes.append(chunk, static_cast<size_t>(got));
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    zip_error_fini(&error);
    return bytes;
}

bool is_xls(std::string_view data)
{
    return data.substr(0, 8) == std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The reader's WARNING lines would drown the fuzzer's own.
    static std::ostringstream sink;
    std::cout.rdbuf(sink.rdbuf());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace penvora::recorder;
    if (size == 0)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const int mode = data[0] == 'c' ? 0 : data[0] == 'x' ? 1 : data[0] == 'p' ? 2 : data[0] % 3;
    std::cout.rdbuf()->pubseekpos(0);
    if (mode == 0) {
        try {
            (void)dataio::load_targets_data(std::string(rest), "fuzz.csv");
        } catch (const penvora::Error&) {
        }
        return 0;
    }
    const std::string workbook = mode == 1 ? std::string(rest) : pack(rest);
    if (is_xls(workbook))
        return 0;
    try {
        (void)dataio::load_targets_data(workbook, "fuzz.xlsx");
    } catch (const penvora::Error&) {
    }
    try {
        (void)workbook_table_to_csv(read_xlsx(workbook, "fuzz.xlsx"), "\n");
    } catch (const penvora::Error&) {
    }
    return 0;
}
