// What the .xls helper sends back, from raw bytes: the recorder trusts none
// of it, so any input must end in a table or a penvora::Error.
#include "penvora/errors.h"
#include "recorder/dataio/workbook.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace penvora::recorder;
    // Most inputs start with the magic, so that the fuzzer works on records.
    std::string stream;
    if (size > 0 && data[0] % 4 != 0)
        stream = std::string(xls_stream::kMagic);
    stream.append(reinterpret_cast<const char*>(data), size);
    try {
        (void)workbook_table_to_csv(xls_stream::decode(stream, "fuzz.xls"), "\n");
    } catch (const penvora::Error&) {
    }
    return 0;
}
