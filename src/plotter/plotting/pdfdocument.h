#pragma once

#include "page.h"

#include <QDateTime>

#include <memory>
#include <optional>
#include <string>

class QIODevice;
class QPainter;
class QPdfWriter;

namespace penvora {
class WholeFileWriter;
}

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

// A PDF file written one page at a time: add_page() paints a finished Page and
// the caller may release it at once, so memory does not grow with the number of
// pages. Vector output; text in DejaVu Sans, and in other installed fonts for
// the scripts it lacks, each embedded with only the glyphs used. Painting text
// needs a QGuiApplication to exist (for the font database); any thread may paint.
//
// The document is written to a temporary file beside `path` (WholeFileWriter)
// that takes the place of `path` only when close() succeeds: until then an
// existing file of that name is untouched, and a document destroyed without
// close() (a failure part way) leaves nothing behind.
class PdfDocument {
public:
    // Starts the document. IoError "Cannot create the PDF file <path>: <the
    // system's reason>" when its file cannot be created. Pages take the size
    // of the first page's layout.
    explicit PdfDocument(const std::string& path, const PageLayout& layout = {}, const DocumentInfo& info = {});
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    void add_page(const Page& page);
    // Finishes the file and puts it in place of `path`; later add_page()
    // calls fail. IoError "Cannot complete the PDF file <path>: <the system's
    // reason>" when it cannot be written whole; `path` is then as it was.
    void close();

    int page_count() const { return pages_; }
    const std::string& path() const { return path_; }

private:
    void release() noexcept;

    std::string path_;
    std::unique_ptr<WholeFileWriter> file_;
    std::unique_ptr<QIODevice> device_;
    std::unique_ptr<QPdfWriter> writer_;
    std::unique_ptr<QPainter> painter_;
    int pages_ = 0;
};

// Paints one page with `painter` in page coordinates (points, y down). Exposed
// for rendering pages to images in tests and previews.
void paint_page(QPainter& painter, const Page& page);

} // namespace penvora::plotter
