#pragma once

// Text for the PDF writer: lines laid out by Qt's text layout (direction,
// shaping and fallback fonts as on screen), and the fonts their glyphs come
// from, embedded at the end of the document with only the glyphs used and a
// map back to the text for search and extraction. Internal to the plotting
// layer (PdfDocument).

#include <QFont>
#include <QImage>
#include <QRawFont>
#include <QString>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace penvora::plotter::pdf {

class Deflater;
class ObjectWriter;

// Glyphs of one font at one size, in the order the layout gives them (logical
// order within a run), with their origins on the line: x from the line's
// left end, y from its top, in points.
struct GlyphRun {
    int font = 0;
    double size = 0;
    std::vector<std::uint16_t> cids;
    std::vector<double> x, y;
};

struct Line {
    std::vector<GlyphRun> runs;
    double width = 0;
    double ascent = 0;
};

// The fonts of one document. A glyph gets a character id (CID) of its font
// the first time it is drawn; the content streams show CIDs, and the font
// program written at the end maps them to its own glyphs.
class FontSet {
public:
    // How a font reaches the page. Fonts with TrueType outlines are embedded
    // as subsets. Others (CFF outlines, or fonts whose licence forbids
    // embedding) have each glyph drawn as a filled outline, with the text
    // laid over it invisibly in a font that is named but not embedded, so
    // that it still reads, searches and extracts.
    enum class Mode { Embedded, Outlines };

    struct Font {
        QRawFont raw;    // at the size it was first met
        Mode mode = Mode::Embedded;
        std::string name; // PostScript-style name, ASCII
        int units_per_em = 1000;
        // A glyph gets one CID for each text it stands for (a vowel sign
        // drawn before its consonant stands for both in one place and for
        // nothing in another), so that every place extracts as written.
        std::unordered_map<std::u16string, std::uint16_t> cid_of; // key(glyph, text) -> CID
        std::vector<std::uint32_t> glyph;                          // CID - 1 -> glyph index
        std::vector<int> width;                                    // CID - 1 -> advance, 1/1000 em
        std::vector<std::u16string> text;                          // CID - 1 -> UTF-16 text
        std::vector<int> outline;                                  // CID - 1 -> form object (Outlines)
        std::unordered_map<std::uint32_t, int> form_of;            // glyph index -> form object
        int object = 0;                                            // the Type0 font's object number
    };

    // `outlines_only` draws every font as outlines (for tests of that path).
    explicit FontSet(bool outlines_only = false) : outlines_only_(outlines_only) {}

    // The font's index; a font already met (at any size) keeps its index.
    int font_for(const QRawFont& raw);
    // The CID of a glyph standing for `text`, or 0 when there is none yet.
    std::uint16_t known_cid(int font, std::uint32_t glyph, const std::u16string& text) const;
    // Gives the glyph a CID standing for `text`. Outline fonts write the
    // glyph's outline as an object at once (once per glyph).
    std::uint16_t add_glyph(int font, std::uint32_t glyph, const std::u16string& text, ObjectWriter& out,
                            Deflater& deflater);

    const std::deque<Font>& fonts() const { return fonts_; }
    std::deque<Font>& fonts() { return fonts_; }

    // Writes every font's objects (their numbers were reserved when they were
    // first met).
    void write(ObjectWriter& out, Deflater& deflater);

private:
    bool outlines_only_;
    std::deque<Font> fonts_;
    std::vector<QByteArray> keys_; // by font: what tells two font files apart
    std::vector<std::pair<QRawFont, int>> seen_;
};

// Lays out lines of text at given sizes in the base font (DejaVu Sans), with
// Qt's fallback fonts for what it lacks. Measures are in points.
class TextLayouter {
public:
    TextLayouter(FontSet& fonts, ObjectWriter& out, Deflater& deflater);

    struct Metrics {
        double ascent, descent;
    };
    Metrics metrics(double size);

    // `text` laid out on one line (line breaks read as blanks), left to right
    // whatever its first letter says: a title keeps the order of its
    // template, and right-to-left runs read in their own order inside it.
    // Lines are kept until forget() (a page's numbers and labels come back
    // often).
    const Line& line(const QString& text, double size);
    void forget() { lines_.clear(); }

private:
    struct SizedFont {
        double size;
        QFont font;
        Metrics metrics;
    };
    const SizedFont& font(double size);

    FontSet& fonts_;
    ObjectWriter& out_;
    Deflater& deflater_;
    QImage device_; // 72 dots per inch: one unit a point
    std::deque<SizedFont> sized_;
    std::map<std::pair<double, QString>, Line> lines_;
};

} // namespace penvora::plotter::pdf
