// Feeds arbitrary bytes to the CSV reader and the trajectory reader: any input
// must end in rows or a penvora::Error, never a crash or a hang.
#include "penvora/commonio.h"
#include "penvora/csv.h"
#include "penvora/errors.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (auto mode : {penvora::Utf8Mode::Strict, penvora::Utf8Mode::DropInvalid}) {
        try {
            penvora::CsvReader reader(text, "fuzz.csv", {mode, true});
            size_t fields = 0;
            while (reader.read_row())
                for (int i = 0; i < static_cast<int>(reader.size()); ++i)
                    fields += reader.field(i)->size();
            (void)fields;
        } catch (const penvora::Error&) {
        }
    }
    try {
        penvora::CsvReader reader(text, "fuzz.csv");
        penvora::read_trajectory(reader);
    } catch (const penvora::Error&) {
    }
    return 0;
}
