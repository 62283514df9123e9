#pragma once

#include <gtest/gtest.h>

#include <string>

namespace penvora::testing {

// What `qpdf --check` says of a PDF file: its structure, cross-reference
// table and streams. Success when qpdf finds neither errors nor warnings.
::testing::AssertionResult qpdf_check(const std::string& path);

} // namespace penvora::testing
