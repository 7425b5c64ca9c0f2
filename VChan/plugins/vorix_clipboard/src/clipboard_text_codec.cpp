/*
 * Converts clipboard text between UTF-8, Latin-1 and the channel's UTF-16LE, and adds or strips
 * the zero bytes behind RTF. Each text converter reads its input once and pushes bytes into a sink
 * that either counts or writes. The public functions run a converter to count, allocate exactly
 * that much and run it again to write, so a converter must give the same output for the same
 * input. No state is kept between calls.
 */
#include "clipboard_text_codec.h"

#include <cstdint>
#include <cstring>

namespace {

// Lies above 0xFF, so in the Latin-1 direction an invalid sequence ends up as a question mark.
constexpr char32_t kReplacement = 0xFFFD;

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes one code point at `at`; advances past it, or past one byte of an
// invalid sequence so that the rest is still read.
char32_t next_code_point(const unsigned char *bytes, size_t size, size_t *at) {
    // Needs *at below size. The lead byte gives the length and the first bits, and each further
    // byte adds six: E2 82 AC starts with 2, becomes 0x82 and then 0x20AC.
    const unsigned char lead = bytes[*at];
    size_t length = 0;
    char32_t value = 0, minimum = 0;
    if (lead < 0x80) {
        ++*at;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        // Reached by a stray continuation byte (80 to BF) and by F8 to FF, which start no
        // sequence.
        ++*at;
        return kReplacement;
    }
    // A sequence cut off by the end of input is caught before its missing bytes are read. E2 82 at
    // the end yields two replacements, one for each byte.
    if (size - *at < length) {
        ++*at;
        return kReplacement;
    }
    for (size_t i = 1; i < length; ++i) {
        if (!is_continuation(bytes[*at + i])) {
            // Steps over the lead alone, so C3 41 gives a replacement and then the letter A.
            ++*at;
            return kReplacement;
        }
        value = value << 6 | (bytes[*at + i] & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80. Surrogates are refused
    // too, so utf8_to_wire writes them only as proper pairs.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++*at;
        return kReplacement;
    }
    *at += length;
    return value;
}

// Writes bytes through a pointer, or only counts them when it is null; the
// converters run twice, once to size their output exactly and once to fill it.
struct ByteSink {
    unsigned char *out = nullptr;
    size_t count = 0;
    void put(unsigned char byte) {
        // There is no bound here; the block must have been sized by a counting run over the same
        // input.
        if (out != nullptr) out[count] = byte;
        ++count;
    }
};

void put_unit(ByteSink &sink, char16_t unit) {
    sink.put(static_cast<unsigned char>(unit & 0xFF));
    sink.put(static_cast<unsigned char>(unit >> 8));
}

// The reverse of next_code_point, for values up to 0x10FFFF: 0x20AC becomes E2 82 AC.
void put_utf8(ByteSink &sink, char32_t value) {
    if (value < 0x80) {
        sink.put(static_cast<unsigned char>(value));
    } else if (value < 0x800) {
        sink.put(static_cast<unsigned char>(0xC0 | value >> 6));
        sink.put(static_cast<unsigned char>(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
        sink.put(static_cast<unsigned char>(0xE0 | value >> 12));
        sink.put(static_cast<unsigned char>(0x80 | (value >> 6 & 0x3F)));
        sink.put(static_cast<unsigned char>(0x80 | (value & 0x3F)));
    } else {
        sink.put(static_cast<unsigned char>(0xF0 | value >> 18));
        sink.put(static_cast<unsigned char>(0x80 | (value >> 12 & 0x3F)));
        sink.put(static_cast<unsigned char>(0x80 | (value >> 6 & 0x3F)));
        sink.put(static_cast<unsigned char>(0x80 | (value & 0x3F)));
    }
}

void utf8_to_wire(const unsigned char *utf8, size_t size, ByteSink &sink) {
    // Starting at 0 lets a line feed at the very beginning get its carriage return as well. The
    // text "a", LF, "b" becomes five units with the terminator, 10 bytes.
    char32_t previous = 0;
    for (size_t at = 0; at < size;) {
        const char32_t value = next_code_point(utf8, size, &at);
        // A CR LF that is already there must not become CR CR LF.
        if (value == U'\n' && previous != U'\r') put_unit(sink, u'\r');
        if (value >= 0x10000) {
            // U+1F600 leaves 0xF600; its upper ten bits are 0x3D and its lower ten 0x200, giving
            // the pair D83D DE00.
            const char32_t offset = value - 0x10000;
            put_unit(sink, static_cast<char16_t>(0xD800 + (offset >> 10)));
            put_unit(sink, static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
        } else {
            put_unit(sink, static_cast<char16_t>(value));
        }
        previous = value;
    }
    // Written for empty input too, so the result is never shorter than two bytes.
    put_unit(sink, 0);
}

void wire_to_utf8(const unsigned char *utf16le, size_t size, ByteSink &sink) {
    const size_t units = size / 2;
    auto unit_at = [utf16le](size_t index) {
        return static_cast<char16_t>(utf16le[2 * index] | utf16le[2 * index + 1] << 8);
    };
    for (size_t i = 0; i < units; ++i) {
        const char16_t unit = unit_at(i);
        // A Windows object may carry zero bytes behind its terminator.
        if (unit == 0) break;
        // Drops the carriage return and leaves the line feed to the next round. A carriage return
        // not followed by one is kept.
        if (unit == u'\r' && i + 1 < units && unit_at(i + 1) == u'\n') continue;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
            const char16_t low = unit_at(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                put_utf8(sink, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
                // Skips the low half, which the loop would otherwise read again as an unpaired
                // surrogate.
                ++i;
                continue;
            }
        }
        // An unpaired high surrogate uses up one unit, so the unit after it is still converted by
        // itself.
        put_utf8(sink, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : char32_t(unit));
    }
}

void utf8_to_latin1(const unsigned char *utf8, size_t size, ByteSink &sink) {
    for (size_t at = 0; at < size;) {
        const char32_t value = next_code_point(utf8, size, &at);
        sink.put(value <= 0xFF ? static_cast<unsigned char>(value) : '?');
    }
}

void latin1_to_utf8(const unsigned char *latin1, size_t size, ByteSink &sink) {
    // A Latin-1 byte equals its code point, so E9 becomes C3 A9 and the output is at most twice
    // the input.
    for (size_t i = 0; i < size; ++i) put_utf8(sink, latin1[i]);
}

// The converted form in a block of exactly its size: large text is never
// held twice, nor in a block grown by doubling.
template <typename Out>
Out exactly(void (*convert)(const unsigned char *, size_t, ByteSink &), const unsigned char *in, size_t size) {
    ByteSink counter;
    convert(in, size, counter);
    // Parentheses matter: braces would make a vector of two elements instead of counter.count
    // zeros.
    Out out(counter.count, 0);
    // An empty vector has no element 0 whose address could be taken below.
    if (counter.count == 0) return out;
    ByteSink writer;
    writer.out = reinterpret_cast<unsigned char *>(&out[0]);
    convert(in, size, writer);
    return out;
}

}  // namespace

size_t halvvchan_clipboard_text_to_wire_size(const unsigned char *utf8, size_t size) {
    ByteSink counter;
    utf8_to_wire(utf8, size, counter);
    return counter.count;
}

// The block must hold the number of bytes that halvvchan_clipboard_text_to_wire_size returns for
// the same input; nothing is checked here.
void halvvchan_clipboard_text_to_wire_at(const unsigned char *utf8, size_t size, unsigned char *out) {
    ByteSink writer;
    writer.out = out;
    utf8_to_wire(utf8, size, writer);
}

std::vector<unsigned char> halvvchan_clipboard_text_to_wire(const unsigned char *utf8, size_t size) {
    return exactly<std::vector<unsigned char>>(utf8_to_wire, utf8, size);
}

// Counts bytes without a terminator, so text that starts with a NUL unit gives 0.
size_t halvvchan_clipboard_text_from_wire_size(const unsigned char *utf16le, size_t size) {
    ByteSink counter;
    wire_to_utf8(utf16le, size, counter);
    return counter.count;
}

std::vector<unsigned char> halvvchan_clipboard_text_from_wire_bytes(const unsigned char *utf16le, size_t size) {
    return exactly<std::vector<unsigned char>>(wire_to_utf8, utf16le, size);
}

std::string halvvchan_clipboard_text_from_wire(const unsigned char *utf16le, size_t size) {
    return exactly<std::string>(wire_to_utf8, utf16le, size);
}

std::string halvvchan_clipboard_latin1_to_utf8(const unsigned char *latin1, size_t size) {
    return exactly<std::string>(latin1_to_utf8, latin1, size);
}

std::vector<unsigned char> halvvchan_clipboard_utf8_to_latin1(const unsigned char *utf8, size_t size) {
    return exactly<std::vector<unsigned char>>(utf8_to_latin1, utf8, size);
}

std::string halvvchan_clipboard_utf8_to_latin1(const std::string &utf8) {
    return exactly<std::string>(utf8_to_latin1, reinterpret_cast<const unsigned char *>(utf8.data()), utf8.size());
}

std::vector<unsigned char> halvvchan_clipboard_rtf_to_wire(const unsigned char *rtf, size_t size) {
    std::vector<unsigned char> out(rtf, rtf + size);
    out.push_back(0);
    out.push_back(0);
    return out;
}

std::vector<unsigned char> halvvchan_clipboard_rtf_from_wire(const unsigned char *body, size_t size) {
    // Keeps memchr from being called on an empty body, whose pointer may be null. For 7B 7D 00 00
    // the length is 2, which undoes halvvchan_clipboard_rtf_to_wire.
    const void *nul = size != 0 ? std::memchr(body, 0, size) : nullptr;
    const size_t length = nul != nullptr ? static_cast<size_t>(static_cast<const unsigned char *>(nul) - body) : size;
    return std::vector<unsigned char>(body, body + length);
}
