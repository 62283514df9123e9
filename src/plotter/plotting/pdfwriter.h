#pragma once

// The bytes of a PDF file: numbers in the short forms content streams use,
// objects written one after another with their offsets kept for the
// cross-reference table, and streams compressed with Flate before they are
// written. Internal to the plotting layer (PdfDocument).

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct libdeflate_compressor;

namespace penvora {
class WholeFileWriter;
}

namespace penvora::plotter::pdf {

// `v` with at most three decimals, no trailing zeros and no exponent
// ("12", "0.25", "-3.5"); what is finer than a thousandth of a point does not
// show on paper. Non-finite values are written as 0.
void append_number(std::string& out, double v);
void append_int(std::string& out, long long v);
// "<...>" of the bytes in hexadecimal.
void append_hex(std::string& out, std::string_view bytes);
// A text string for the document's information: a literal for printable
// ASCII, UTF-16 with a byte order mark otherwise (as readers expect).
void append_text_string(std::string& out, std::string_view utf8);

// Flate compression (zlib format, as PDF's FlateDecode reads it).
class Deflater {
public:
    explicit Deflater(int level = 6);
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    // The compressed form of `data`, in `out` (replaced).
    void compress(std::string_view data, std::string& out);
    int level() const { return level_; }

private:
    libdeflate_compressor* c_ = nullptr;
    int level_;
};

// Compresses one buffer at a time on a thread of its own, so that a page is
// compressed while the next one is drawn. Not shared between threads: one
// caller submits and collects.
class BackgroundDeflater {
public:
    explicit BackgroundDeflater(int level);
    ~BackgroundDeflater();
    BackgroundDeflater(const BackgroundDeflater&) = delete;
    BackgroundDeflater& operator=(const BackgroundDeflater&) = delete;

    // Starts compressing `data` (swapped in: the caller gets back an empty
    // buffer with the capacity of the last one collected). Only when nothing
    // is pending.
    void submit(std::string& data);
    bool pending() const { return pending_; }
    // Waits for the submitted buffer and gives its compressed form; rethrows
    // what the compression threw.
    const std::string& collect();

private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
    bool pending_ = false;
};

// Numbered objects written in order to a file, with the cross-reference
// table and trailer at the end. Object numbers may be reserved before their
// objects are written (a page refers to its parent, written last).
class ObjectWriter {
public:
    explicit ObjectWriter(WholeFileWriter& file);

    int reserve();
    // Writes `body` (a dictionary, an array or a number) as object `n`.
    void object(int n, std::string_view body);
    // Writes a stream object: `dict_entries` are the dictionary's entries
    // besides /Length; `data` is written as it is (already encoded).
    void stream(int n, std::string_view dict_entries, std::string_view data);
    // Writes the cross-reference table and the trailer. Every reserved
    // object must have been written.
    void finish(int root, int info, std::string_view id);

    std::uint64_t offset() const { return offset_; }

private:
    void begin(int n);
    void put(std::string_view s);

    WholeFileWriter& file_;
    std::uint64_t offset_ = 0;
    std::vector<std::uint64_t> offsets_; // by object number - 1; 0 = not yet written
    std::string scratch_;
};

} // namespace penvora::plotter::pdf
