// An .xls targets file from raw bytes, read the way the recorder reads one:
// by the helper program in a process of its own (built with the sanitizers
// here too). Whatever the .xls library does with the input, the read must end
// in a table or a penvora::Error. The input goes through a file, as the
// helper reads one, so this target is slow; fuzz_xls_stream covers the
// decoding of the helper's answer at full speed.
#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "recorder/dataio/workbook.h"

#include <cstdint>
#include <filesystem>
#include <string>

#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    penvora::recorder::set_xls_reader_program(PENVORA_XLS_READER);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = [] {
        const std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        return (base / ("penvora_fuzz_xls_" + std::to_string(getpid()) + ".xls")).string();
    }();
    // Only what starts like an .xls reaches the helper.
    static const std::string magic("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    std::string bytes = magic;
    bytes.append(reinterpret_cast<const char*>(data), size);
    penvora::write_file(path, bytes, penvora::Sync::No);
    try {
        const auto table = penvora::recorder::read_xls(path);
        (void)penvora::recorder::workbook_table_to_csv(table, "\n");
    } catch (const penvora::Error&) {
    }
    std::remove(path.c_str());
    return 0;
}
