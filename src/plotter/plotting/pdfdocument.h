#pragma once

#include "page.h"

#include "penvora/errors.h"

#include <QDateTime>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace penvora::plotter {

// What a document says about itself (its information dictionary, which file
// browsers and reference managers show).
struct DocumentInfo {
    std::string title;
    std::string creator = "Penvora";
    // The creation date written into the file; absent: the time of writing.
    // The same pages with the same date make the same bytes.
    std::optional<QDateTime> created;
};

// A PDF file written one page at a time: add_page() turns a finished Page
// into one content stream, which is compressed on a second thread while the
// next page is drawn and written when that page comes (or at close()). The
// caller may release each page at once, and memory does not grow with the
// number of pages. Vector
// output: dots are stroked squares of 1/20 point with a round pen, on a grid
// of 1/20 point (finer than any printer resolves). Text is laid out by Qt
// (DejaVu Sans, and other installed fonts for the scripts it lacks) and each
// font is embedded at the end with only the glyphs used and a map back to the
// characters, so that text selects, searches and extracts in logical order.
// Laying out text needs a QGuiApplication to exist (for the font database);
// any thread may add pages.
//
// The document is written to a temporary file beside `path` (WholeFileWriter)
// that takes the place of `path` only when close() succeeds: until then an
// existing file of that name is untouched, and a document destroyed without
// close() (a failure part way) leaves nothing behind.
class PdfDocument {
public:
    // Starts the document. IoError "Cannot create the PDF file <path>: <the
    // system's reason>" when its file cannot be created. `layout` gives the
    // size of the pages; `deflate_level` (0 to 12) trades time for size.
    explicit PdfDocument(const std::string& path, const PageLayout& layout = {}, const DocumentInfo& info = {},
                         int deflate_level = kDefaultDeflateLevel);
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    static constexpr int kDefaultDeflateLevel = 6;

    // IoError "Cannot complete the PDF file <path>: <the system's reason>"
    // when the page cannot be written; the document is then abandoned and
    // `path` is as it was.
    void add_page(const Page& page);
    // Finishes the file and puts it in place of `path`; later add_page()
    // calls fail. IoError "Cannot complete the PDF file <path>: <the system's
    // reason>" when it cannot be written whole; `path` is then as it was.
    void close();

    int page_count() const { return pages_; }
    const std::string& path() const { return path_; }
    // Bytes of page content before compression, over the pages so far (for
    // benchmarks that weigh the writer against compression alone).
    std::uint64_t content_bytes() const { return content_bytes_; }

    // Every font drawn as outlines with invisible text over it, as fonts
    // that cannot be embedded are (for tests of that path).
    void draw_all_fonts_as_outlines();

private:
    struct Impl;
    void fail(const IoError& e);

    std::string path_;
    std::unique_ptr<Impl> d_;
    int pages_ = 0;
    std::uint64_t content_bytes_ = 0;
};

} // namespace penvora::plotter
