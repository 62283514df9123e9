// The plot's title template from raw bytes: parsed, checked in both modes
// and rendered for a few trials. Any input must end in titles or a
// penvora::Error.
#include "penvora/errors.h"
#include "plotter/pdfplotter/titles.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace penvora::plotter;
    using penvora::encoder::CellValue;
    using penvora::encoder::CodedTrial;
    // Built once, on the first input, and const afterwards, so a result depends on the input bytes
    // and not on earlier runs.
    static const std::vector<CodedTrial> trials = [] {
        std::vector<CodedTrial> t;
        t.emplace_back(std::nullopt, 12, 1, CellValue(5), CellValue("cat"), CellValue(1.5), CellValue("OK"), "cat", 0,
                       std::string("t.csv"), CellValue("10:00:00"), CellValue("2026-01-01"),
                       std::vector<penvora::encoder::Character>{}, std::vector<penvora::encoder::StrokePtr>{});
        // Unlike the first trial, this one sets the leading optional and leaves most cells
        // default-constructed and the text empty.
        t.emplace_back(std::optional<std::int64_t>(3), 7, 2, CellValue(), CellValue(1234567), CellValue(), CellValue(),
                       "", 1.25, std::string("u.csv"), CellValue(), CellValue(),
                       std::vector<penvora::encoder::Character>{}, std::vector<penvora::encoder::StrokePtr>{});
        return t;
    }();
    // Copied by length, so a NUL byte inside the input stays part of the format.
    const std::string format(reinterpret_cast<const char*>(data), size);
    // One try covers all steps: an Error from get_formatters also skips building the title and
    // rendering.
    try {
        (void)TrialTitle().get_formatters(format, return_invalid_keywords);
        const TrialTitle title(format);
        size_t length = 0;
        for (const auto& trial : trials)
            length += title(trial).size();
        (void)length;
    } catch (const penvora::Error&) {
    }
    return 0;
}
