/*
 * Turns strings into positioned glyph codes for PDF pages and writes the fonts those codes refer
 * to. TextLayouter::line() lays a string out with Qt, asks FontSet for the font of each glyph run
 * and for a code (cid) for each glyph, and keeps the finished line for the next request of the
 * same size and text. A cid stands for a glyph together with the text it represents, so one glyph
 * can carry different text in different places. FontSet collects glyphs, widths and texts in lists
 * indexed by cid - 1. FontSet::write() builds the font objects from these lists, so it has to run
 * after the last line is laid out.
 */
#include "pdftext.h"

#include "pdfwriter.h"

#include "penvora/errors.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainterPath>
#include <QTextLayout>
#include <QTextOption>
#include <QVector>

#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <tuple>

namespace penvora::plotter::pdf {

namespace {

// Reads a big-endian unsigned 16-bit value. Reading beyond the end gives 0, so a table the font
// lacks (an empty array) reads as zeros.
int be16(const QByteArray& t, int at)
{
    if (at + 2 > t.size())
        return 0;
    return (static_cast<unsigned char>(t[at]) << 8) | static_cast<unsigned char>(t[at + 1]);
}

// The same 16 bits read as two's complement: 0xFF38 is 65336, less 65536 gives -200.
int sbe16(const QByteArray& t, int at)
{
    const int v = be16(t, at);
    return v >= 0x8000 ? v - 0x10000 : v;
}

// Fonts whose licence allows embedding: not "restricted", and not
// "bitmap embedding only".
bool embedding_allowed(const QByteArray& os2)
{
    // The permission bits are at byte 8 of the OS/2 table. The low four bits are compared as one
    // value, so 2 refuses but 6, which has a further permission bit set, passes. A font without
    // the table reads as 0 and passes.
    const int fs_type = be16(os2, 8);
    return (fs_type & 0x000F) != 0x0002 && !(fs_type & 0x0200);
}

// The name goes into PDF name objects without escaping, so only ASCII letters, digits and hyphens
// are kept: family "DejaVu Sans" with style "Bold" gives "DejaVuSans-Bold". A name with none of
// these characters becomes "Font".
std::string postscript_name(const QRawFont& raw)
{
    QString name = raw.familyName();
    const QString style = raw.styleName();
    if (!style.isEmpty() && style != QLatin1String("Regular") && style != QLatin1String("Book") &&
        style != QLatin1String("Normal"))
        name += QLatin1Char('-') + style;
    std::string out;
    for (const QChar c : name) {
        const ushort u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-')
            out += static_cast<char>(u);
    }
    return out.empty() ? std::string("Font") : out;
}

// One step of a 64-bit FNV-1a hash that continues from h, so that several pieces of data can be
// chained into one value. The product wraps modulo 2^64 by design.
std::uint64_t fnv1a(std::uint64_t h, const void* data, size_t n)
{
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

// A font file of the given tables (an sfnt with TrueType outlines), for the
// subsetter: the platform's font access gives tables, not files.
std::string sfnt_of(const QRawFont& raw, const std::vector<const char*>& tags)
{
    std::vector<std::pair<std::string, QByteArray>> tables;
    for (const char* tag : tags) {
        QByteArray data = raw.fontTable(tag);
        if (!data.isEmpty())
            tables.emplace_back(tag, std::move(data));
    }
    // The table directory of an sfnt must be in tag order, because readers may search it by
    // bisection.
    std::sort(tables.begin(), tables.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const int n = static_cast<int>(tables.size());
    int power = 1, log2 = 0;
    // Finds the largest power of two not above n, for the search fields of the header. With 7
    // tables power is 4 and log2 is 2, so the fields written below are 64, 2 and 112 - 64 = 48.
    while (power * 2 <= n) {
        power *= 2;
        ++log2;
    }
    std::string out;
    auto u16 = [&](unsigned v) {
        out += static_cast<char>((v >> 8) & 0xFF);
        out += static_cast<char>(v & 0xFF);
    };
    auto u32 = [&](std::uint32_t v) {
        u16(v >> 16);
        u16(v & 0xFFFF);
    };
    u32(0x00010000);
    u16(static_cast<unsigned>(n));
    u16(static_cast<unsigned>(power * 16));
    u16(static_cast<unsigned>(log2));
    u16(static_cast<unsigned>(n * 16 - power * 16));
    // Table data starts after the 12-byte header and one 16-byte directory entry per table: at
    // byte 140 for 8 tables.
    std::uint32_t offset = 12 + 16 * static_cast<std::uint32_t>(n);
    for (const auto& [tag, data] : tables) {
        out.append(tag.c_str(), 4);
        std::uint32_t sum = 0;
        // The checksum adds the table up as big-endian 32-bit words, modulo 2^32, with missing
        // bytes of the last word taken as zero.
        for (int i = 0; i < data.size(); i += 4) {
            std::uint32_t word = 0;
            for (int k = 0; k < 4; ++k)
                word = (word << 8) | (i + k < data.size() ? static_cast<unsigned char>(data[i + k]) : 0u);
            sum += word;
        }
        u32(sum);
        u32(offset);
        u32(static_cast<std::uint32_t>(data.size()));
        // Rounds the length up to a multiple of four, in step with the padding written after each
        // table below: 54 bytes advance the offset by 56. If the two differed, all later offsets
        // would be wrong.
        offset += (static_cast<std::uint32_t>(data.size()) + 3) & ~3u;
    }
    for (const auto& [tag, data] : tables) {
        out.append(data.constData(), static_cast<size_t>(data.size()));
        // The outer remainder keeps a table whose length is already a multiple of four from
        // getting four extra bytes.
        out.append(static_cast<size_t>((4 - data.size() % 4) % 4), '\0');
    }
    return out;
}

// The font program to embed: the font cut down to `glyphs` (glyph 0
// included), and for each of them its glyph index in the program. Without
// a subset (the subsetter refused the font) the whole font is embedded.
struct Program {
    std::string data;
    std::vector<std::uint32_t> new_glyph; // parallel to the glyphs asked for
};

// Works out the subset in steps that may each fail, and falls back to the whole font with its own
// glyph numbers. The same glyph may be asked for more than once, since it can have several cids;
// each occurrence gets the same new index.
Program subset_program(const QRawFont& raw, const std::vector<std::uint32_t>& glyphs)
{
    // Hinting instructions are left out: they serve screens at small pixel
    // sizes, not printed or zoomed pages, and they are a large part of a font.
    static const std::vector<const char*> tags = {"head", "hhea", "maxp", "hmtx", "loca", "glyf", "OS/2", "post"};
    Program p;
    p.data = sfnt_of(raw, tags);
    // The fallback is in place from the start: unless a subset is made, the data stays the whole
    // font and the glyph numbers stay as they are.
    p.new_glyph = glyphs;
    // The blob points into p.data without copying it, so p.data must stay unchanged until the face
    // is destroyed.
    hb_blob_t* blob = hb_blob_create(p.data.data(), static_cast<unsigned>(p.data.size()), HB_MEMORY_MODE_READONLY,
                                     nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    // The face holds its own reference to the blob, so this one can be given up at once.
    hb_blob_destroy(blob);
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    std::string result;
    if (input) {
        hb_set_t* set = hb_subset_input_glyph_set(input);
        hb_set_add(set, 0);
        for (std::uint32_t g : glyphs)
            hb_set_add(set, g);
        hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_NO_HINTING);
        hb_subset_plan_t* plan = hb_subset_plan_create_or_fail(face, input);
        if (plan) {
            const hb_map_t* old_to_new = hb_subset_plan_old_to_new_glyph_mapping(plan);
            bool complete = true;
            std::vector<std::uint32_t> mapped(glyphs.size());
            for (size_t i = 0; i < glyphs.size(); ++i) {
                // The subset numbers its glyphs afresh. Asked for 70 and 36, with no component
                // glyphs to add, it holds 0, 36 and 70 as 0, 1 and 2, and mapped becomes 2, 1. A
                // glyph absent from the plan makes the whole subset unusable, because its cid
                // would have nothing to point to.
                const hb_codepoint_t g = hb_map_get(old_to_new, glyphs[i]);
                complete = complete && g != HB_MAP_VALUE_INVALID;
                mapped[i] = g;
            }
            hb_face_t* cut = complete ? hb_subset_plan_execute_or_fail(plan) : nullptr;
            if (cut) {
                hb_blob_t* out = hb_face_reference_blob(cut);
                unsigned len = 0;
                const char* bytes = hb_blob_get_data(out, &len);
                if (len > 0) {
                    result.assign(bytes, len);
                    // The new numbers fit only the cut font, so they are taken only when its bytes
                    // are too.
                    p.new_glyph = std::move(mapped);
                }
                hb_blob_destroy(out);
                hb_face_destroy(cut);
            }
            hb_subset_plan_destroy(plan);
        }
        hb_subset_input_destroy(input);
    }
    // Has to come before p.data is replaced, as the face still reads from that buffer.
    hb_face_destroy(face);
    if (!result.empty())
        p.data = std::move(result);
    return p;
}

// Appends four hexadecimal digits, highest first: 0x1A3 becomes 01A3. Serves for cids and equally
// for UTF-16 units.
void append_cid(std::string& out, unsigned cid)
{
    static const char digits[] = "0123456789ABCDEF";
    out += digits[(cid >> 12) & 15];
    out += digits[(cid >> 8) & 15];
    out += digits[(cid >> 4) & 15];
    out += digits[cid & 15];
}

// Builds the map from cids back to characters that viewers use for searching and copying. Each
// entry gives the text as UTF-16, so a ligature maps to several characters and a character beyond
// the basic plane to its surrogate pair.
std::string to_unicode_cmap(const FontSet::Font& f)
{
    std::string out = "/CIDInit/ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo<</Registry(Adobe)/Ordering(UCS)/Supplement 0>>def\n"
                      "/CMapName/Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<0000><FFFF>\nendcodespacerange\n";
    std::vector<unsigned> cids;
    // Glyphs without text get no entry. The cid is the list index plus one.
    for (size_t i = 0; i < f.text.size(); ++i)
        if (!f.text[i].empty())
            cids.push_back(static_cast<unsigned>(i + 1));
    // A bfchar block may hold at most 100 entries, so 250 cids are written as blocks of 100, 100
    // and 50.
    for (size_t at = 0; at < cids.size(); at += 100) {
        const size_t n = std::min<size_t>(100, cids.size() - at);
        append_int(out, static_cast<long long>(n));
        out += " beginbfchar\n";
        for (size_t k = at; k < at + n; ++k) {
            out += '<';
            append_cid(out, cids[k]);
            out += "><";
            for (char16_t u : f.text[cids[k] - 1])
                append_cid(out, u);
            out += ">\n";
        }
        out += "endbfchar\n";
    }
    out += "endcmap\nCMapName currentdict/CMap defineresource pop\nend\nend\n";
    return out;
}

// Compresses raw and writes it as object n, a number the caller has already reserved. The extra
// text goes into the stream's dictionary after the filter entry.
void put_stream(ObjectWriter& out, Deflater& deflater, int n, std::string_view extra, const std::string& raw)
{
    std::string packed;
    deflater.compress(raw, packed);
    std::string dict = "/Filter/FlateDecode";
    dict += extra;
    out.stream(n, dict, packed);
}

} // namespace

// Gives the index of a font, adding it when new. A font engine met before is found by comparison;
// otherwise a key made of names, weight, style and the head table decides. The key leaves out the
// size, so one font at 8 and 12 points is a single entry and is embedded once.
int FontSet::font_for(const QRawFont& raw)
{
    for (const auto& [r, i] : seen_)
        if (r == raw)
            return i;
    // The zero bytes keep neighbouring fields apart, so that "A" with "BC" and "AB" with "C" do
    // not give the same key. The head table tells apart different font files that share a name.
    QByteArray key = raw.familyName().toUtf8() + '\0' + raw.styleName().toUtf8() + '\0' +
                     QByteArray::number(raw.weight()) + '\0' + QByteArray::number(static_cast<int>(raw.style())) +
                     '\0' + raw.fontTable("head");
    int index = -1;
    for (size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i] == key)
            index = static_cast<int>(i);
    if (index < 0) {
        Font f;
        f.raw = raw;
        f.name = postscript_name(raw);
        // The lower bound keeps later divisions by this value from dividing by zero.
        f.units_per_em = std::max(16, static_cast<int>(std::lround(raw.unitsPerEm())));
        // The program is embedded as TrueType, which needs both of these tables. Fonts with
        // another kind of outline are drawn as shapes instead.
        const bool outlines = !raw.fontTable("glyf").isEmpty() && !raw.fontTable("loca").isEmpty();
        f.mode = outlines && embedding_allowed(raw.fontTable("OS/2")) && !outlines_only_ ? Mode::Embedded
                                                                                         : Mode::Outlines;
        // fonts_ and keys_ grow together, so that an index found in one is valid in the other.
        index = static_cast<int>(fonts_.size());
        fonts_.push_back(std::move(f));
        keys_.push_back(std::move(key));
    }
    // Sizes make engines of their own; the list stays short (a few fonts at
    // a few sizes), and is kept short if engines come and go.
    if (seen_.size() >= 64)
        seen_.erase(seen_.begin());
    // An entry dropped from this list costs only the slower search by key the next time; the font
    // keeps its index.
    seen_.emplace_back(raw, index);
    return index;
}

namespace {

// The glyph number always takes the first two units, high half first, so no text can make two
// different pairs look alike: glyph 70 with "A" is 0, 70, 'A'.
std::u16string glyph_key(std::uint32_t glyph, const std::u16string& text)
{
    std::u16string key;
    key.reserve(2 + text.size());
    key += static_cast<char16_t>(glyph >> 16);
    key += static_cast<char16_t>(glyph & 0xFFFF);
    key += text;
    return key;
}

} // namespace

// Looks a pair up without adding it. 0 can mean "not known" because cids start at 1.
std::uint16_t FontSet::known_cid(int font, std::uint32_t glyph, const std::u16string& text) const
{
    const auto& map = fonts_[static_cast<size_t>(font)].cid_of;
    const auto it = map.find(glyph_key(glyph, text));
    return it == map.end() ? 0 : it->second;
}

// Returns the cid of the pair, creating it on first use. The same glyph with other text gets a cid
// of its own, since the map back to characters allows one text per cid. For a font drawn as
// outlines this also writes the glyph's shape to the file straight away.
std::uint16_t FontSet::add_glyph(int font, std::uint32_t glyph, const std::u16string& text, ObjectWriter& out,
                                 Deflater& deflater)
{
    Font& f = fonts_[static_cast<size_t>(font)];
    std::u16string key = glyph_key(glyph, text);
    if (const auto it = f.cid_of.find(key); it != f.cid_of.end())
        return it->second;
    // Codes are two bytes wide. The last cid given out is 0xFFFE, when 0xFFFD glyphs are already
    // listed.
    if (f.glyph.size() >= 0xFFFE)
        throw Error("Too many different glyphs of the font " + f.name + " for one PDF file");
    const auto cid = static_cast<std::uint16_t>(f.glyph.size() + 1);
    const double px = f.raw.pixelSize() > 0 ? f.raw.pixelSize() : 1;
    const QVector<QPointF> adv =
        f.raw.advancesForGlyphIndexes(QVector<quint32>{glyph}, QRawFont::SeparateAdvances | QRawFont::UseDesignMetrics);
    // Widths are in thousandths of the em, whatever size the font was met at: an advance of 7.2 at
    // size 12 gives 600.
    const int width = adv.isEmpty() ? 0 : static_cast<int>(std::lround(adv[0].x() / px * 1000));
    // The lists below must each gain exactly one entry per cid, as the others find a cid's data at
    // cid - 1.
    f.cid_of.emplace(std::move(key), cid);
    f.glyph.push_back(glyph);
    f.width.push_back(width);
    f.text.push_back(text);
    if (f.mode == Mode::Outlines) {
        // The shape depends on the glyph alone, so cids that differ only in text share one form
        // object.
        if (const auto it = f.form_of.find(glyph); it != f.form_of.end()) {
            f.outline.push_back(it->second);
            return cid;
        }
        // The glyph as a form in units of 1/1000 em, y down like the page,
        // taken at the size of the font's own units: at small sizes outlines
        // come fitted to the pixel grid.
        QRawFont big = f.raw;
        big.setPixelSize(f.units_per_em);
        const QPainterPath path = big.pathForGlyph(glyph);
        // At this pixel size the path comes in font units, and k brings them to thousandths: with
        // 2048 units per em, 1024 becomes 500.
        const double k = 1000.0 / f.units_per_em;
        std::string ops;
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            if (e.isMoveTo() || e.isLineTo()) {
                append_number(ops, e.x * k);
                ops += ' ';
                append_number(ops, e.y * k);
                ops += e.isMoveTo() ? " m\n" : " l\n";
            } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
                // Qt stores a cubic curve as three elements, two control points and the end point,
                // which are the six operands of the PDF curve operator. The index then skips the
                // two extra elements.
                for (int j = 0; j < 3; ++j) {
                    const QPainterPath::Element c = path.elementAt(i + j);
                    append_number(ops, c.x * k);
                    ops += ' ';
                    append_number(ops, c.y * k);
                    ops += ' ';
                }
                ops += "c\n";
                i += 2;
            }
        }
        // A glyph without a shape, such as a space, becomes an empty form; its cid still has an
        // entry in the outline list.
        if (!ops.empty())
            ops += "f\n";
        const QRectF box = path.boundingRect();
        std::string extra = "/Type/XObject/Subtype/Form/BBox[";
        // The box clips the form, so it is rounded outwards and widened by one unit on each side.
        append_number(extra, std::floor(box.left() * k) - 1);
        extra += ' ';
        append_number(extra, std::floor(box.top() * k) - 1);
        extra += ' ';
        append_number(extra, std::ceil(box.right() * k) + 1);
        extra += ' ';
        append_number(extra, std::ceil(box.bottom() * k) + 1);
        extra += ']';
        const int n = out.reserve();
        put_stream(out, deflater, n, extra, ops);
        f.outline.push_back(n);
        f.form_of.emplace(glyph, n);
    }
    return cid;
}

// Writes, for each font with glyphs in use, the composite font, its descendant, the descriptor and
// the character map, and for embedded fonts the font program and the map from cids to its glyphs.
// Fonts that were looked up but never given a glyph write nothing.
void FontSet::write(ObjectWriter& out, Deflater& deflater)
{
    for (Font& f : fonts_) {
        if (f.glyph.empty())
            continue;
        f.object = out.reserve();
        // The objects refer to one another, so their numbers are reserved before the first is
        // written.
        const int descendant = out.reserve(), descriptor = out.reserve(), to_unicode = out.reserve();
        const double px = f.raw.pixelSize() > 0 ? f.raw.pixelSize() : 1;
        const bool embed = f.mode == Mode::Embedded;
        std::string name = f.name;
        if (embed) {
            // A subset's name starts with a tag of six capitals, the same
            // for the same glyphs.
            std::uint64_t h = fnv1a(14695981039346656037ull, f.name.data(), f.name.size());
            // The hash runs over the glyph list in order of first use, so the same glyphs met in
            // another order can give another tag.
            h = fnv1a(h, f.glyph.data(), f.glyph.size() * sizeof(std::uint32_t));
            std::string tag;
            // Each round takes one base-26 digit, the lowest first: a hash of 27 would give
            // BBAAAA.
            for (int i = 0; i < 6; ++i, h /= 26)
                tag += static_cast<char>('A' + h % 26);
            name = tag + "+" + f.name;
        }

        std::string type0 = "<</Type/Font/Subtype/Type0/BaseFont/" + name + "/Encoding/Identity-H/DescendantFonts[";
        append_int(type0, descendant);
        type0 += " 0 R]/ToUnicode ";
        append_int(type0, to_unicode);
        type0 += " 0 R>>";
        out.object(f.object, type0);

        int gid_map = 0;
        std::string cid_font = "<</Type/Font/Subtype/CIDFontType2/BaseFont/" + name +
                               "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>/FontDescriptor ";
        append_int(cid_font, descriptor);
        // The width list starts at cid 1 and runs without gaps, so the entry at index i belongs to
        // cid i + 1.
        cid_font += " 0 R/DW 1000/W[1[";
        for (size_t i = 0; i < f.width.size(); ++i) {
            if (i)
                cid_font += ' ';
            append_int(cid_font, f.width[i]);
        }
        cid_font += "]]/CIDToGIDMap";
        // Cids are numbered by first use, not by glyph index, so an embedded font needs an
        // explicit map to the glyphs of its program.
        if (embed) {
            gid_map = out.reserve();
            cid_font += ' ';
            append_int(cid_font, gid_map);
            cid_font += " 0 R>>";
        } else {
            cid_font += "/Identity>>";
        }
        out.object(descendant, cid_font);

        const QByteArray head = f.raw.fontTable("head");
        const double em = 1000.0 / f.units_per_em;
        std::string desc = "<</Type/FontDescriptor/FontName/" + name + "/Flags 4/FontBBox[";
        for (int i = 0; i < 4; ++i) {
            if (i)
                desc += ' ';
            // The font's bounding box is four signed values from byte 36 of the head table, in
            // font units. With 2048 units per em, -1024 is written as -500.
            append_int(desc, std::lround(sbe16(head, 36 + 2 * i) * em));
        }
        desc += "]/ItalicAngle 0/Ascent ";
        append_int(desc, std::lround(f.raw.ascent() / px * 1000));
        desc += "/Descent ";
        // Qt gives the descent as a positive distance below the baseline, while PDF wants it
        // negative.
        append_int(desc, -std::lround(f.raw.descent() / px * 1000));
        desc += "/CapHeight ";
        append_int(desc, std::lround(f.raw.ascent() / px * 1000));
        desc += "/StemV 80";
        int file = 0;
        if (embed) {
            file = out.reserve();
            desc += "/FontFile2 ";
            append_int(desc, file);
            desc += " 0 R";
        }
        desc += ">>";
        out.object(descriptor, desc);

        put_stream(out, deflater, to_unicode, "", to_unicode_cmap(f));

        if (embed) {
            const Program program = subset_program(f.raw, f.glyph);
            // Two bytes per cid, high byte first, with cid 0 left pointing at glyph 0. If cid 3 is
            // glyph 7 of the program, bytes 6 and 7 hold 0 and 7.
            std::string map(2 * (f.glyph.size() + 1), '\0');
            for (size_t i = 0; i < program.new_glyph.size(); ++i) {
                map[2 * (i + 1)] = static_cast<char>((program.new_glyph[i] >> 8) & 0xFF);
                map[2 * (i + 1) + 1] = static_cast<char>(program.new_glyph[i] & 0xFF);
            }
            put_stream(out, deflater, gid_map, "", map);
            // The length of the font program before compression, which PDF requires for embedded
            // TrueType data.
            std::string length1 = "/Length1 ";
            append_int(length1, static_cast<long long>(program.data.size()));
            put_stream(out, deflater, file, length1, program.data);
        }
    }
}

// ---------------------------------------------------------------- layout

TextLayouter::TextLayouter(FontSet& fonts, ObjectWriter& out, Deflater& deflater)
    : fonts_(fonts), out_(out), deflater_(deflater), device_(1, 1, QImage::Format_RGB32)
{
    // 2835 dots per metre make 72 dots per inch, so that the layout measures
    // in points.
    device_.setDotsPerMeterX(2835);
    // 72 / 0.0254 is 2834.6, and the setting takes whole numbers only.
    device_.setDotsPerMeterY(2835);
}

// Finds or creates the layout font of one size. Sizes are compared exactly, so each distinct value
// has its own entry.
const TextLayouter::SizedFont& TextLayouter::font(double size)
{
    for (const SizedFont& f : sized_)
        if (f.size == size)
            return f;
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSizeF(size);
    // Resolved for the device, so that layouts measure in its units.
    const QFont on_device(f, &device_);
    const QFontMetricsF m(on_device, &device_);
    sized_.push_back({size, on_device, {m.ascent(), m.descent()}});
    return sized_.back();
}

TextLayouter::Metrics TextLayouter::metrics(double size)
{
    return font(size).metrics;
}

namespace {

using GlyphKey = std::tuple<int, std::uint32_t, double, double>; // font, glyph, place

// What each glyph of the line stands for. The characters that the layout
// draws with shared glyphs form a cluster (a ligature, a letter with its
// marks, a consonant with the vowel sign drawn before it). The cluster's
// characters are dealt to its glyphs in reading order, one each and the rest
// to the last, so that read in the glyphs' order the text comes out once, in
// logical order, and no glyph is left without text while characters remain.
std::map<GlyphKey, std::u16string> glyph_texts(const QTextLayout& layout, const QString& text, FontSet& fonts)
{
    // The place is part of the key, so that a glyph repeated along the line has separate text at
    // each position.
    std::map<GlyphKey, std::u16string> out;
    struct Cluster {
        std::vector<GlyphKey> keys;
        bool rtl = false;
        std::vector<std::u16string> chars;
    } cluster;
    auto flush = [&] {
        std::vector<GlyphKey>& k = cluster.keys;
        // Sorts the glyphs into reading order, from right to left by falling x. Glyphs at the same
        // x, such as a letter and a mark on it, keep the order the layout gave them.
        std::stable_sort(k.begin(), k.end(), [rtl = cluster.rtl](const GlyphKey& a, const GlyphKey& b) {
            return rtl ? std::get<2>(a) > std::get<2>(b) : std::get<2>(a) < std::get<2>(b);
        });
        // Two glyphs for three characters get the first character and the last two; a single
        // ligature glyph gets all of them. With more glyphs than characters, the glyphs left over
        // get empty text.
        for (size_t j = 0; j < k.size(); ++j) {
            std::u16string& t = out[k[j]];
            if (j < cluster.chars.size())
                t += cluster.chars[j];
            if (j + 1 == k.size())
                for (size_t c = j + 1; c < cluster.chars.size(); ++c)
                    t += cluster.chars[c];
        }
        cluster.keys.clear();
        cluster.chars.clear();
    };
    std::vector<GlyphKey> keys;
    bool rtl = false;
    for (int i = 0; i < text.size();) {
        // A surrogate pair is one character and must not be split between two glyphs.
        const int len = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        std::u16string chars(reinterpret_cast<const char16_t*>(text.utf16() + i), static_cast<size_t>(len));
        keys.clear();
        for (const QGlyphRun& run : layout.glyphRuns(i, len)) {
            const int font = fonts.font_for(run.rawFont());
            const QVector<quint32> glyphs = run.glyphIndexes();
            const QVector<QPointF> pos = run.positions();
            rtl = run.isRightToLeft();
            for (int k = 0; k < glyphs.size() && k < pos.size(); ++k)
                keys.emplace_back(font, glyphs[k], pos[k].x(), pos[k].y());
        }
        i += len;
        // A character without a glyph of its own (a joiner) joins the
        // cluster, and so does one that shares a glyph with it: the layout
        // gives a vowel sign drawn before its consonant with the consonant's
        // glyphs, and not always the other way round.
        const bool shares = std::any_of(keys.begin(), keys.end(), [&](const GlyphKey& k) {
            return std::find(cluster.keys.begin(), cluster.keys.end(), k) != cluster.keys.end();
        });
        // Characters without glyphs at the very start of the line stay in the cluster, as there is
        // nothing to flush yet, and join the first one that has glyphs.
        if (!keys.empty() && !shares) {
            if (!cluster.keys.empty())
                flush();
            cluster.rtl = rtl;
        }
        // A glyph may be reported for several characters of the cluster, but must receive text
        // only once.
        for (const GlyphKey& k : keys)
            if (std::find(cluster.keys.begin(), cluster.keys.end(), k) == cluster.keys.end())
                cluster.keys.push_back(k);
        cluster.chars.push_back(std::move(chars));
    }
    // The last cluster has no successor to flush it. If the line has no glyphs at all, the map
    // stays empty.
    if (!cluster.keys.empty())
        flush();
    return out;
}

} // namespace

// Lays out one line of text and turns its glyphs into cids, or returns the result kept from an
// earlier call. Glyphs met for the first time are added to the fonts on the way.
const Line& TextLayouter::line(const QString& text, double size)
{
    auto [it, added] = lines_.try_emplace(std::make_pair(size, text));
    Line& l = it->second;
    if (!added)
        return l;
    const SizedFont& f = font(size);
    // Only one QTextLine is created below, so a separator would cut off the text after it.
    // Replacing one character by one leaves all positions in the string unchanged.
    QString one = text;
    for (QChar& c : one)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    QTextLayout layout(one, f.font, &device_);
    QTextOption option;
    // The line as a whole starts at the left whatever its script; right-to-left words inside it
    // are still ordered by the layout.
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine tl = layout.createLine();
    layout.endLayout();
    l.width = tl.naturalTextWidth();
    l.ascent = tl.ascent();

    const QList<QGlyphRun> runs = layout.glyphRuns();
    struct Placed {
        double x;
        // Indexes both l.runs and glyph_ids, which gain one entry each per glyph run, including
        // empty runs.
        size_t run;
        int index;
    };
    std::vector<Placed> placed;
    std::vector<QVector<quint32>> glyph_ids;
    bool simple = true;
    for (const QGlyphRun& run : runs) {
        GlyphRun g;
        const QRawFont raw = run.rawFont();
        g.font = fonts_.font_for(raw);
        g.size = raw.pixelSize();
        const QVector<quint32> glyphs = run.glyphIndexes();
        const QVector<QPointF> pos = run.positions();
        const int n = std::min(glyphs.size(), pos.size());
        simple = simple && !run.isRightToLeft();
        for (int k = 0; k < n; ++k) {
            g.x.push_back(pos[k].x());
            g.y.push_back(pos[k].y());
            placed.push_back({pos[k].x(), l.runs.size(), k});
        }
        g.cids.assign(static_cast<size_t>(n), 0);
        l.runs.push_back(std::move(g));
        glyph_ids.push_back(glyphs);
    }

    // Most lines are left to right with a glyph for each character, all met
    // before: the glyphs in their order on the line are the characters in
    // theirs. Any other line is taken apart character by character.
    std::vector<std::u16string> chars;
    for (int i = 0; simple && i < one.size();) {
        const int len = one.at(i).isHighSurrogate() && i + 1 < one.size() && one.at(i + 1).isLowSurrogate() ? 2 : 1;
        chars.emplace_back(reinterpret_cast<const char16_t*>(one.utf16() + i), static_cast<size_t>(len));
        i += len;
    }
    // Equal counts are needed to pair glyphs with characters: "fi" drawn as a single ligature has
    // two characters but one glyph and goes the long way.
    simple = simple && chars.size() == placed.size();
    if (simple) {
        // Runs are grouped by font and need not follow one another along the line, so the glyphs
        // are put in order of x first.
        std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.x < b.x; });
        for (size_t j = 0; simple && j < placed.size(); ++j) {
            GlyphRun& g = l.runs[placed[j].run];
            const auto k = static_cast<size_t>(placed[j].index);
            const std::uint32_t glyph = glyph_ids[placed[j].run][placed[j].index];
            // Equal counts alone do not prove that the pairing is right, so only pairs already
            // known are accepted here and nothing is added. The first unknown pair ends the loop
            // and sends the whole line the long way, which fills in every cid again.
            g.cids[k] = fonts_.known_cid(g.font, glyph, chars[j]);
            simple = g.cids[k] != 0;
        }
    }
    if (!simple) {
        const std::map<GlyphKey, std::u16string> texts = glyph_texts(layout, one, fonts_);
        for (size_t r = 0; r < l.runs.size(); ++r) {
            GlyphRun& g = l.runs[r];
            const QVector<quint32>& glyphs = glyph_ids[r];
            for (size_t k = 0; k < g.cids.size(); ++k) {
                // Positions are compared exactly, which relies on both sets of runs coming from
                // the same layout. A glyph not found is added with empty text: it is drawn but
                // yields no characters when the text is extracted.
                const auto t = texts.find(GlyphKey{g.font, glyphs[static_cast<int>(k)], g.x[k], g.y[k]});
                g.cids[k] = fonts_.add_glyph(g.font, glyphs[static_cast<int>(k)],
                                             t == texts.end() ? std::u16string() : t->second, out_, deflater_);
            }
        }
    }
    // Empty runs can go only now, because the steps above find runs by their index.
    l.runs.erase(std::remove_if(l.runs.begin(), l.runs.end(), [](const GlyphRun& g) { return g.cids.empty(); }),
                 l.runs.end());
    return l;
}

} // namespace penvora::plotter::pdf
