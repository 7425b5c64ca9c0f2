/*
 * Moves clipboard content into an instance's format buffer and checks its bounds on the way. The
 * fill functions first make sure of room, then write the bytes, and set data_size and format_id
 * last, so those two describe content already in place. Text is measured before it is converted
 * straight into the buffer, while an image is first decoded into a vector of its own. The check of
 * a received bitmap works the other way round and reads what the buffer already holds.
 */
#include "clipboard_body_common.h"

#include <algorithm>
#include <cstring>

#include "clipboard_image_bound.h"
#include "clipboard_instance.h"
#include "clipboard_protocol.h"
#include "clipboard_text_codec.h"

bool halvvchan_clipboard_body_room_for(halv_clipboard_instance *instance, uint64_t size) {
    // The 64-bit comparison comes before the cast: 4294967296 would otherwise be cut to 0 and pass
    // as a request for nothing. Callers read format_buffer only after this call, since growing it
    // may move the block.
    if (size <= UINT32_MAX && halvvchan_clipboard_ensure_capacity(static_cast<uint32_t>(size), instance)) return true;
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, HALV_CLPBD_RESULT_FAILURE, "Unable to realloct memory! [%u]",
                            static_cast<unsigned>(std::min<uint64_t>(size, UINT32_MAX)));
    return false;
}

bool halvvchan_clipboard_body_fill_buffer(halv_clipboard_instance *instance, const std::vector<unsigned char> &body,
                                          uint32_t format_id) {
    if (!halvvchan_clipboard_body_room_for(instance, body.size())) return false;
    // An empty vector may give a null data(), which memcpy must not get even for zero bytes; an
    // empty body still succeeds, with data_size 0.
    if (!body.empty()) std::memcpy(instance->format_buffer, body.data(), body.size());
    instance->data_size = static_cast<uint32_t>(body.size());
    instance->format_id = format_id;
    return true;
}

// Every form of one content stays within the body limit: a form is refused
// before it is made.
bool halvvchan_clipboard_body_within_limit(halv_clipboard_instance *instance, const char *tag, const char *form,
                                           uint64_t size) {
    // Read once, so the comparison and the log line use the same value even if the limit changes
    // meanwhile. A size equal to the limit passes.
    const uint32_t limit = g_halv_clipboard_decompressed_limit.load();
    if (size <= limit) return true;
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                            "%s Refused text whose %s takes %llu bytes, more than the %u allowed", tag, form,
                            static_cast<unsigned long long>(size), limit);
    return false;
}

bool halvvchan_clipboard_body_fill_buffer_with_text(halv_clipboard_instance *instance, const char *tag,
                                                    const std::vector<unsigned char> &utf8) {
    const uint64_t size = halvvchan_clipboard_text_to_wire_size(utf8.data(), utf8.size());
    // The size is that of the converted text, not of the UTF-8. The limit is tested first, so
    // refused text never grows the buffer.
    if (!halvvchan_clipboard_body_within_limit(instance, tag, "channel form", size) ||
        !halvvchan_clipboard_body_room_for(instance, size))
        return false;
    // The converter is given no capacity, so the room made above must match what it writes.
    halvvchan_clipboard_text_to_wire_at(utf8.data(), utf8.size(), instance->format_buffer);
    instance->data_size = static_cast<uint32_t>(size);
    instance->format_id = kHalvClipboardBodyFormatText;
    return true;
}

bool halvvchan_clipboard_body_fill_buffer_with_rtf(halv_clipboard_instance *instance,
                                                   const std::vector<unsigned char> &rtf) {
    // Ten bytes of rich text give 12, with the zeros at offsets 10 and 11; empty rich text gives
    // just the two zeros.
    const uint64_t size = uint64_t(rtf.size()) + 2;
    if (!halvvchan_clipboard_body_room_for(instance, size)) return false;
    if (!rtf.empty()) std::memcpy(instance->format_buffer, rtf.data(), rtf.size());
    instance->format_buffer[rtf.size()] = 0;
    instance->format_buffer[rtf.size() + 1] = 0;
    instance->data_size = static_cast<uint32_t>(size);
    instance->format_id = HALV_CLIPBOARD_FORMAT_RTF;
    return true;
}

void halvvchan_clipboard_body_log_large_image(halv_clipboard_instance *instance, uint64_t refused_size) {
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, HALV_CLPBD_RESULT_FAILURE,
                            "Image size is larger than maximum allowed. [%u]",
                            static_cast<unsigned>(std::min<uint64_t>(refused_size, UINT32_MAX)));
}

bool halvvchan_clipboard_body_fill_buffer_with_image(halv_clipboard_instance *instance, const char *tag,
                                                     const std::vector<unsigned char> &file, bool bmp) {
    std::vector<unsigned char> dib;
    uint64_t refused_size = 0;
    const halv_image_result result =
        bmp ? halvvchan_clipboard_dib_from_bmp(file.data(), file.size(), &dib, &refused_size)
            : halvvchan_clipboard_dib_from_png(file.data(), file.size(), &dib, &refused_size);
    if (result == halv_image_result::too_large) {
        halvvchan_clipboard_body_log_large_image(instance, refused_size);
        return false;
    }
    // An unreadable image is logged as a detail with result 0, unlike one past the bound, and the
    // format buffer keeps what it held.
    if (result != halv_image_result::ok) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "%s The clipboard image could not be read", tag);
        return false;
    }
    return halvvchan_clipboard_body_fill_buffer(instance, dib, kHalvClipboardBodyFormatImage);
}

// The image bound holds for what arrives as it does for what is sent: a body
// past it is refused before any form of it is made.
bool halvvchan_clipboard_body_received_image(halv_clipboard_instance *instance, const char *tag,
                                             halv_dib_facts *facts) {
    if (!halvvchan_clipboard_dib_facts(instance->format_buffer, instance->data_size, facts)) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, HALV_CLPBD_RESULT_FAILURE,
                                "%s Refused a bitmap of %u bytes that does not hold together", tag,
                                instance->data_size);
        return false;
    }
    uint64_t refused_size = 0;
    // By now *facts is filled in, so a caller must go by the return value and not by the facts.
    if (!halvvchan_clipboard_image_within_limits(facts->width, facts->height, facts->bits_per_pixel, &refused_size)) {
        halvvchan_clipboard_body_log_large_image(instance, refused_size);
        return false;
    }
    return true;
}

void halvvchan_clipboard_body_forget_self_change(halv_clipboard_instance *instance) {
    int32_t value = instance->self_change_counter.load();
    // A failed exchange reloads value, so each retry tests the current count. If two threads find
    // 1, one takes it to 0 and the other then stops instead of reaching -1.
    while (value > 0 && !instance->self_change_counter.compare_exchange_weak(value, value - 1)) {
    }
}

void halvvchan_clipboard_body_list_format(uint32_t format_id, uint32_t *format_ids, uint32_t max_count,
                                          uint32_t *count) {
    // The count goes on past the array's end: three formats with max_count 2 store two ids and
    // leave *count at 3. The caller sets *count before the first call.
    if (format_ids != nullptr && *count < max_count) format_ids[*count] = format_id;
    ++*count;
}
