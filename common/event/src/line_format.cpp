/*
 * Builds one finished log line from a header, a time and the caller's text. On the calendar path,
 * stamp, middle part and text go in that order into a LineBuilder, which holds back two bytes for
 * the line feed and terminator. The text is first tried by format_plain and goes to vsnprintf only
 * if that declines the format. The uptime path takes text that is already formatted and does not
 * blank its line breaks, so format_message has to run on it first. A StampCache carries text from
 * one call to the next and is used here without locking, so calls sharing one must not overlap.
 */
#include "line_format.h"

#include <cstdio>
#include <sys/types.h>
#include <cstring>
#include <type_traits>

namespace halv_event_internal {

namespace {

void blank_line_breaks(char* text, size_t length);

// Writes `text` into [*at, end), cut at the end.
inline void put(char*& at, char* end, const char* text, size_t length) {
    // `at` never passes `end`, so the difference cannot go negative, and once the room is used up
    // further calls copy nothing.
    const size_t room = static_cast<size_t>(end - at);
    const size_t taken = length < room ? length : room;
    memcpy(at, text, taken);
    at += taken;
}

// Digits come out lowest first and are therefore stored from the back of the buffer: 305 stores
// '5', '0', '3' and reads "305". Any base other than 10 is treated as 16.
template <typename Unsigned>
void put_unsigned(char*& at, char* end, Unsigned value, unsigned base, bool upper, bool negative) {
    // A 64-bit value needs at most 20 decimal digits and a sign, so 24 bytes hold every case.
    char digits[24];
    char* first = digits + sizeof digits;
    const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    if (base == 10) {
        // The body runs before the test so that 0 still yields one digit.
        do {
            *--first = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
    } else {
        do {
            *--first = symbols[value % 16];
            value /= 16;
        } while (value != 0);
    }
    if (negative) *--first = '-';
    put(at, end, first, static_cast<size_t>(digits + sizeof digits - first));
}

template <typename Signed>
void put_signed(char*& at, char* end, Signed value) {
    using Unsigned = typename std::make_unsigned<Signed>::type;
    // The negation is done in the unsigned type because the smallest signed value has no positive
    // counterpart: for a 32-bit int, -2147483648 becomes 2147483648 without overflow.
    const Unsigned magnitude = value < 0 ? Unsigned(0) - static_cast<Unsigned>(value) : static_cast<Unsigned>(value);
    put_unsigned(at, end, magnitude, 10, false, value < 0);
}

// The common formats of log calls without printf's machinery: conversions
// d i u x X s c % with the length modifiers l, ll and z and no flags, width
// or precision. Writes into [out, out + room) and returns the length, as
// vsnprintf would cut it; false in `handled` (and nothing to rely on in
// `out`) for any other format, which printf itself must then take.
size_t format_plain(char* out, size_t room, const char* format, va_list args, bool* handled) {
    char* at = out;
    char* const end = out + room;
    *handled = true;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            // Literal text is copied as one run up to the next percent sign or the end of the
            // format.
            const char* percent = strchr(p, '%');
            const char* literal_end = percent != nullptr ? percent : p + strlen(p);
            put(at, end, p, static_cast<size_t>(literal_end - p));
            // One short of the run's end, because the loop's own increment follows: for "ab%d" p
            // becomes 1 here and 2, the percent sign, on the next pass.
            p = literal_end - 1;
            continue;
        }
        // A percent sign at the very end of the format puts p on the terminator, which falls to
        // the default case before the loop could step past it.
        ++p;
        int longs = 0;
        bool size = false;
        while (*p == 'l' && longs < 2) ++longs, ++p;
        // A 'z' counts only without a preceding 'l'; "%lz" or a third 'l' stays unread and reaches
        // the default case.
        if (longs == 0 && *p == 'z') size = true, ++p;
        switch (*p) {
        case 'd':
        case 'i':
            // The type named in va_arg must match what the caller passed, or this argument and the
            // ones after it are misread; hence one branch for each length modifier.
            if (size) put_signed(at, end, va_arg(args, ssize_t));
            else if (longs == 2) put_signed(at, end, va_arg(args, long long));
            else if (longs == 1) put_signed(at, end, va_arg(args, long));
            else put_signed(at, end, va_arg(args, int));
            break;
        case 'u':
        case 'x':
        case 'X': {
            const unsigned base = *p == 'u' ? 10 : 16;
            const bool upper = *p == 'X';
            if (size) put_unsigned(at, end, va_arg(args, size_t), base, upper, false);
            else if (longs == 2) put_unsigned(at, end, va_arg(args, unsigned long long), base, upper, false);
            else if (longs == 1) put_unsigned(at, end, va_arg(args, unsigned long), base, upper, false);
            else put_unsigned(at, end, va_arg(args, unsigned), base, upper, false);
            break;
        }
        case 's': {
            // A length modifier changes the argument's type here ("%ls" takes wide text), so the
            // format is left to printf. The comma expression clears `handled` and returns 0.
            if (longs != 0 || size) return *handled = false, 0;
            const char* text = va_arg(args, const char*);
            if (text == nullptr) text = "(null)";
            put(at, end, text, strlen(text));
            break;
        }
        case 'c': {
            if (longs != 0 || size) return *handled = false, 0;
            // A char passed through an ellipsis arrives promoted to int and must be fetched as
            // one.
            const char c = static_cast<char>(va_arg(args, int));
            // A NUL ends the text, as it would a string.
            if (c == '\0') return static_cast<size_t>(at - out);
            put(at, end, &c, 1);
            break;
        }
        case '%':
            if (longs != 0 || size) return *handled = false, 0;
            put(at, end, "%", 1);
            break;
        default:
            return *handled = false, 0;
        }
    }
    return static_cast<size_t>(at - out);
}

// Appends to a line buffer, keeping room for the final line feed and
// terminator; text beyond that room is dropped.
class LineBuilder {
public:
    // `size` must be at least 2. For 512 the limit is 510, which leaves index 510 for the line
    // feed and 511 for the terminator of a full line.
    LineBuilder(char* out, size_t size) : m_out(out), m_limit(size - 2) {}

    void append(const char* text, size_t length) {
        // m_length stays at or below m_limit until finish, so this subtraction does not wrap.
        const size_t room = m_limit - m_length;
        const size_t taken = length < room ? length : room;
        memcpy(m_out + m_length, text, taken);
        m_length += taken;
    }
    void append(const char* text) { append(text, strlen(text)); }

    // Right-aligned in `width` columns, never cut (as "%*s").
    void append_right_aligned(const char* text, size_t width) {
        const size_t length = strlen(text);
        if (length < width) append_padding(' ', width - length);
        append(text, length);
    }

    // As "%*d" (pad with blanks) or "%0*d" (pad with zeros). The digits are
    // built backwards in a small buffer and appended at once.
    void append_int(long value, size_t width, char pad) {
        char digits[24];
        char* first = digits + sizeof digits;
        unsigned long magnitude = value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
        do {
            *--first = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        // The digits are counted without the sign, which is added separately because its place
        // depends on the padding.
        const size_t count = static_cast<size_t>(digits + sizeof digits - first);
        const size_t total = count + (value < 0 ? 1 : 0);
        // Blanks go before the sign and zeros after it, as in printf: -5 in width 4 with blanks
        // gives "  -5", in width 3 with zeros "-05". A number wider than `width` is written whole.
        if (pad == ' ' && total < width) append_padding(' ', width - total);
        if (value < 0) append("-", 1);
        if (pad == '0' && total < width) append_padding('0', width - total);
        append(first, count);
    }

    // Formats the caller's text into the room left, as format_message does,
    // so that the line is built in one pass.
    void append_formatted(const char* format, va_list args) {
        const size_t room = m_limit - m_length;
        char* start = m_out + m_length;
        va_list plain_args;
        // format_plain may use up some arguments before it declines, so it works on a copy and
        // vsnprintf can still start from the first one.
        va_copy(plain_args, args);
        bool handled = false;
        const size_t plain = format_plain(start, room, format, plain_args, &handled);
        va_end(plain_args);
        if (handled) {
            // The text may hold a NUL from a "%s" argument: it ends there.
            const size_t taken = strnlen(start, plain);
            blank_line_breaks(start, taken);
            m_length += taken;
            return;
        }
        // The extra byte is for vsnprintf's terminator. It falls into the two bytes held back, and
        // finish later overwrites it with the line feed.
        const int written = vsnprintf(start, room + 1, format, args);
        // After a formatting error the line keeps its header and simply has no text.
        if (written < 0) {
            *start = '\0';
            return;
        }
        // A NUL among the arguments ("%c" of 0) ends the text, as it would a string.
        const size_t taken = strnlen(start, static_cast<size_t>(written) < room ? static_cast<size_t>(written) : room);
        // Only the caller's text is blanked; the line feed that ends the line is added afterwards
        // by finish.
        blank_line_breaks(start, taken);
        m_length += taken;
    }

    void append_padding(char pad, size_t count) {
        const size_t room = m_limit - m_length;
        const size_t taken = count < room ? count : room;
        memset(m_out + m_length, pad, taken);
        m_length += taken;
    }

    size_t length() const { return m_length; }

    // Must be the last call on the builder: it uses the two bytes held back and can move m_length
    // past m_limit, after which the room computed by an append would wrap. The returned length
    // counts the line feed but not the terminator.
    size_t finish() {
        m_out[m_length++] = '\n';
        m_out[m_length] = '\0';
        return m_length;
    }

private:
    char* m_out;
    size_t m_limit;
    size_t m_length = 0;
};

// Jumps from hit to hit with memchr instead of testing each byte. The search is bounded by length,
// so the text needs no terminator, and a hit on the last byte leaves a search of length 0, which
// ends the loop.
void blank_all(char* text, size_t length, char which) {
    char* end = text + length;
    for (char* hit = static_cast<char*>(memchr(text, which, length)); hit != nullptr;
         hit = static_cast<char*>(memchr(hit + 1, which, static_cast<size_t>(end - hit - 1))))
        *hit = ' ';
}

// Each break is replaced in place, so "\r\n" becomes two blanks and the length stays the same.
void blank_line_breaks(char* text, size_t length) {
    blank_all(text, length, '\n');
    blank_all(text, length, '\r');
}

// Milliseconds are left out on purpose: the cached stamp ends before them, and comparing them
// would defeat its reuse within a second.
bool same_second(const sHALV_TIME_DATE& a, const sHALV_TIME_DATE& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second;
}

void append_stamp(LineBuilder& line, const sHALV_TIME_DATE& time, StampCache* cache) {
    StampCache local{};
    StampCache& stamp = cache != nullptr ? *cache : local;
    if (!stamp.valid || !same_second(stamp.key, time)) {
        const int written = snprintf(stamp.text, sizeof stamp.text, "%d-%02d-%02dT%02d:%02d:%02d.", time.year,
                                     time.month, time.day, time.hour, time.minute, time.second);
        stamp.length = written > 0 ? static_cast<size_t>(written) : 0;
        stamp.key = time;
        stamp.valid = true;
    }
    line.append(stamp.text, stamp.length);
    // Milliseconds differ from line to line and are added outside the cached text; 7 becomes
    // "007".
    line.append_int(time.milliseconds, 3, '0');
}

// Completes a line written by snprintf, whose result is the length the whole line would have had.
// For size 512, a result of 511 fits as it is; 512 or more puts the line feed at index 510 and
// returns 511. A formatting error gives a line holding only its line feed.
size_t finish_line(char* out, size_t size, int written) {
    if (written < 0) {
        out[0] = '\n';
        out[1] = '\0';
        return 1;
    }
    if (static_cast<size_t>(written) >= size) {
        out[size - 2] = '\n';
        out[size - 1] = '\0';
        return size - 1;
    }
    return static_cast<size_t>(written);
}

}  // namespace

void format_message(char* out, size_t size, const char* format, va_list args) {
    if (size == 0) return;
    if (format == nullptr) format = "";
    const int written = vsnprintf(out, size, format, args);
    if (written < 0) {
        out[0] = '\0';
        return;
    }
    // vsnprintf reports the uncut length, so it is bounded by the buffer before use; strnlen also
    // stops at a NUL that came from an argument.
    blank_line_breaks(out, strnlen(out, static_cast<size_t>(written) < size ? static_cast<size_t>(written) : size - 1));
}

// Same text as "%d-%02d-%02dT%02d:%02d:%02d.%03dZ> LVL:%d RC:%4d %15s :%s\n",
// built by hand, with the caller's text formatted straight into its place:
// this runs for every line.
size_t format_calendar_line_v(char* out, size_t size, const sHALV_TIME_DATE& time, const LineHeader& header,
                              StampCache* cache, const char* format, va_list args) {
    LineBuilder line(out, size);
    append_stamp(line, time, cache);
    // The category is compared by address, not by text, so a name's contents must not change
    // behind the same pointer while a cache is in use.
    if (cache != nullptr && cache->head_valid && cache->head_level == header.level &&
        cache->head_result_code == header.result_code && cache->head_category == header.category_name) {
        line.append(cache->head, cache->head_length);
    } else {
        const size_t head_start = line.length();
        line.append("Z> LVL:", 7);
        // Width 0 means no padding, as for a plain "%d".
        line.append_int(static_cast<int>(header.level), 0, ' ');
        line.append(" RC:", 4);
        line.append_int(header.result_code, 4, ' ');
        line.append(" ", 1);
        // "CLIENT" gets 9 blanks in front; a name longer than 15 characters is kept whole and
        // widens the line.
        line.append_right_aligned(header.category_name, 15);
        line.append(" :", 2);
        const size_t head_length = line.length() - head_start;
        // A head too long for the cache is still written to the line. The cache then keeps its
        // previous head together with the matching key.
        if (cache != nullptr && head_length <= sizeof cache->head) {
            memcpy(cache->head, out + head_start, head_length);
            cache->head_length = head_length;
            cache->head_level = header.level;
            cache->head_result_code = header.result_code;
            cache->head_category = header.category_name;
            cache->head_valid = true;
        }
    }
    line.append_formatted(format != nullptr ? format : "", args);
    return line.finish();
}

namespace {
// Exists to turn a ready message into the va_list that format_calendar_line_v expects. Since the
// message is an argument to "%s", percent signs inside it are printed as they are.
size_t format_calendar_line_of(char* out, size_t size, const sHALV_TIME_DATE& time, const LineHeader& header,
                               StampCache* cache, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const size_t length = format_calendar_line_v(out, size, time, header, cache, format, args);
    va_end(args);
    return length;
}
}  // namespace

size_t format_calendar_line(char* out, size_t size, const sHALV_TIME_DATE& time, const LineHeader& header,
                            const char* message, StampCache* cache) {
    return format_calendar_line_of(out, size, time, header, cache, "%s", message);
}

// Used when no calendar time is available; the stamp has no "Z" and counts from days down, as in
// "0d,01:02:03.004>". The fields are cast to int to match "%d".
size_t format_uptime_line(char* out, size_t size, const Uptime& uptime, const LineHeader& header,
                          const char* message) {
    const int written = snprintf(out, size, "%dd,%02d:%02d:%02d.%03d> LVL:%d RC:%4d %15s :%s\n",
                                 static_cast<int>(uptime.days), static_cast<int>(uptime.hours),
                                 static_cast<int>(uptime.minutes), static_cast<int>(uptime.seconds),
                                 static_cast<int>(uptime.milliseconds), static_cast<int>(header.level),
                                 header.result_code, header.category_name, message);
    return finish_line(out, size, written);
}

}  // namespace halv_event_internal
