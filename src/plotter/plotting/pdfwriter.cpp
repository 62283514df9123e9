/*
 * Turns numbers, strings and bytes into PDF syntax and writes them to a file as numbered objects,
 * with the compression of their streams alongside. An ObjectWriter counts the bytes it puts out,
 * so each object's start can be noted as it begins and listed in the table that finish() writes
 * last. Content is compressed beforehand, either directly by a Deflater or on a worker thread,
 * where submit() and collect() must alternate.
 */
#include "pdfwriter.h"

#include "penvora/errors.h"
#include "penvora/fileio.h"

#include <QString>

#include <libdeflate.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <utility>
#include <mutex>
#include <thread>

namespace penvora::plotter::pdf {

void append_int(std::string& out, long long v)
{
    // Room for the longest long long, 20 characters with its sign; to_chars adds no terminator, so
    // the end comes from its result.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void append_number(std::string& out, double v)
{
    // The limit also keeps v * 1000 well inside long long for llround; larger magnitudes come out
    // as 0.
    if (!std::isfinite(v) || std::fabs(v) > 1e12) {
        out += '0';
        return;
    }
    const long long m = std::llround(v * 1000);
    // Whole values leave here, including tiny negatives: -0.0004 rounds to 0 and gives "0", not
    // "-0".
    if (m % 1000 == 0) {
        append_int(out, m / 1000);
        return;
    }
    // The sign is written apart because the whole part may be 0: -0.25 gives m = -250, a / 1000 =
    // 0 and ".250", which is trimmed to "-0.25".
    unsigned long long a = m < 0 ? static_cast<unsigned long long>(-m) : static_cast<unsigned long long>(m);
    if (m < 0)
        out += '-';
    append_int(out, static_cast<long long>(a / 1000));
    unsigned frac = static_cast<unsigned>(a % 1000);
    char digits[4] = {'.', static_cast<char>('0' + frac / 100), static_cast<char>('0' + frac / 10 % 10),
                      static_cast<char>('0' + frac % 10)};
    int n = 4;
    // Stops before the point, since a fraction of zero has already returned.
    while (digits[n - 1] == '0')
        --n;
    out.append(digits, static_cast<size_t>(n));
}

void append_hex(std::string& out, std::string_view bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    out += '<';
    // Unsigned, so that bytes from 0x80 up do not index the digits negatively.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    out += '>';
}

void append_text_string(std::string& out, std::string_view utf8)
{
    // Control characters and every non-ASCII UTF-8 byte rule out the literal form; an empty string
    // stays plain and gives "()".
    bool plain = true;
    for (unsigned char c : utf8)
        plain = plain && c >= 0x20 && c < 0x7f;
    if (plain) {
        out += '(';
        for (char c : utf8) {
            if (c == '(' || c == ')' || c == '\\')
                out += '\\';
            out += c;
        }
        out += ')';
        return;
    }
    const QString text = QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));
    std::string be = "\xFE\xFF";
    // Each UTF-16 unit goes high byte first, to match the mark: "é" becomes <FEFF00E9>. Characters
    // beyond the basic plane pass as their two surrogates.
    for (const QChar c : text) {
        be += static_cast<char>(c.unicode() >> 8);
        be += static_cast<char>(c.unicode() & 0xFF);
    }
    append_hex(out, be);
}

Deflater::Deflater(int level) : level_(level)
{
    c_ = libdeflate_alloc_compressor(level);
    if (!c_)
        throw Error("Cannot compress PDF content at level " + std::to_string(level));
}

Deflater::~Deflater()
{
    libdeflate_free_compressor(c_);
}

void Deflater::compress(std::string_view data, std::string& out)
{
    // Sized for the worst case first, then cut to the length really produced.
    out.resize(libdeflate_zlib_compress_bound(c_, data.size()));
    const size_t n = libdeflate_zlib_compress(c_, data.data(), data.size(), out.data(), out.size());
    if (n == 0) // cannot happen with the bound's room; kept as a plain failure
        throw Error("Cannot compress PDF content");
    out.resize(n);
}

// What the caller and the worker share. The mutex guards the flags and the error; the buffers
// belong to the worker from submit() until done is set, and to the caller otherwise.
struct BackgroundDeflater::Shared {
    explicit Shared(int level) : deflater(level) {}

    Deflater deflater;
    std::mutex m;
    std::condition_variable cv;
    std::string in, out;
    bool job = false, done = false, quit = false;
    std::exception_ptr error;
    std::thread thread;

    void run()
    {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            // The flags are tested under the lock, so a job or quit set before the worker starts
            // waiting is not missed.
            cv.wait(lock, [&] { return job || quit; });
            // Quit comes before a waiting job: a buffer not yet started is dropped, while one
            // being compressed is finished first.
            if (quit)
                return;
            // Compressing without the lock lets submit() return and the caller go on drawing.
            lock.unlock();
            std::exception_ptr e;
            try {
                deflater.compress(in, out);
            } catch (...) {
                e = std::current_exception();
            }
            lock.lock();
            error = e;
            job = false;
            done = true;
            cv.notify_all();
        }
    }
};

BackgroundDeflater::BackgroundDeflater(int level) : shared_(std::make_unique<Shared>(level))
{
    // Started once Shared is complete; the thread keeps a plain pointer to it, so the destructor
    // must join before Shared is freed.
    shared_->thread = std::thread([s = shared_.get()] { s->run(); });
}

BackgroundDeflater::~BackgroundDeflater()
{
    {
        std::lock_guard<std::mutex> lock(shared_->m);
        shared_->quit = true;
    }
    shared_->cv.notify_all();
    shared_->thread.join();
}

void BackgroundDeflater::submit(std::string& data)
{
    if (pending_)
        throw ProgramError("A page is already being compressed");
    {
        std::lock_guard<std::mutex> lock(shared_->m);
        shared_->in.swap(data);
        shared_->job = true;
        // Cleared with the new job, or collect() would return at once with the previous result.
        shared_->done = false;
    }
    data.clear();
    shared_->cv.notify_all();
    pending_ = true;
}

const std::string& BackgroundDeflater::collect()
{
    if (!pending_)
        throw ProgramError("No page is being compressed");
    std::unique_lock<std::mutex> lock(shared_->m);
    shared_->cv.wait(lock, [&] { return shared_->done; });
    // Reset before a possible rethrow, so that another buffer can be submitted after a failure.
    pending_ = false;
    if (shared_->error)
        std::rethrow_exception(std::exchange(shared_->error, nullptr));
    // The reference is to the worker's own buffer, which the next submit() lets it overwrite.
    return shared_->out;
}

ObjectWriter::ObjectWriter(WholeFileWriter& file) : file_(file)
{
    // The binary comment tells transfer programs that the file is not text.
    put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
}

int ObjectWriter::reserve()
{
    // Zero can mean "not yet written" because the header is already in the file: the first object
    // starts at byte 15 at the earliest.
    offsets_.push_back(0);
    return static_cast<int>(offsets_.size());
}

void ObjectWriter::put(std::string_view s)
{
    file_.write(s);
    offset_ += s.size();
}

void ObjectWriter::begin(int n)
{
    // Refuses numbers that were not reserved and a second writing of the same object, which would
    // leave the table pointing at one of two copies.
    if (n < 1 || static_cast<size_t>(n) > offsets_.size() || offsets_[static_cast<size_t>(n - 1)] != 0)
        throw ProgramError("PDF object " + std::to_string(n) + " is not reserved or already written");
    offsets_[static_cast<size_t>(n - 1)] = offset_;
    scratch_.clear();
    append_int(scratch_, n);
    scratch_ += " 0 obj\n";
    put(scratch_);
}

void ObjectWriter::object(int n, std::string_view body)
{
    begin(n);
    put(body);
    put("\nendobj\n");
}

void ObjectWriter::stream(int n, std::string_view dict_entries, std::string_view data)
{
    begin(n);
    // begin() has already written out its use of scratch_, so the buffer is free again here.
    scratch_ = "<<";
    scratch_ += dict_entries;
    scratch_ += "/Length ";
    append_int(scratch_, static_cast<long long>(data.size()));
    scratch_ += ">>\nstream\n";
    put(scratch_);
    put(data);
    put("\nendstream\nendobj\n");
}

void ObjectWriter::finish(int root, int info, std::string_view id)
{
    // Taken before the table is written, as startxref must give the position of the word "xref".
    const std::uint64_t xref = offset_;
    std::string out = "xref\n0 ";
    // One more than the objects reserved, for entry 0, the head of the free list.
    append_int(out, static_cast<long long>(offsets_.size() + 1));
    out += "\n0000000000 65535 f \n";
    for (size_t i = 0; i < offsets_.size(); ++i) {
        if (offsets_[i] == 0)
            throw ProgramError("PDF object " + std::to_string(i + 1) + " was reserved but not written");
        // Entries are 20 bytes with a ten-digit offset.
        if (offsets_[i] >= 10000000000ull)
            throw Error("A PDF file cannot be larger than 10 GB");
        char entry[32];
        // An object at byte 15 gives "0000000015 00000 n " and a newline, 20 bytes in all; readers
        // find entries by that fixed width.
        std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", static_cast<unsigned long long>(offsets_[i]));
        out.append(entry, 20);
    }
    out += "trailer\n<</Size ";
    append_int(out, static_cast<long long>(offsets_.size() + 1));
    out += "/Root ";
    append_int(out, root);
    out += " 0 R/Info ";
    append_int(out, info);
    out += " 0 R/ID[";
    append_hex(out, id);
    append_hex(out, id);
    out += "]>>\nstartxref\n";
    append_int(out, static_cast<long long>(xref));
    out += "\n%%EOF\n";
    put(out);
}

} // namespace penvora::plotter::pdf
