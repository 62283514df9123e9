#pragma once

// The helper program's side of reading .xls workbooks (see read_xls): the
// .xls library runs only in that short-lived process, never in the recorder.

#include <cstdio>
#include <string>

namespace penvora::recorder {

// Writes the first sheet of the .xls workbook at `path` to `out` as the
// stream that xls_stream::decode reads. Returns false, after writing an error
// record, when the workbook cannot be read.
bool write_xls_stream(const std::string& path, std::FILE* out);

} // namespace penvora::recorder
