/*
 * Connects the clipboard half to the Windows clipboard in both directions. A hidden window in the
 * clipboard viewer chain hears of changes and asks for a send; the formats are then checked,
 * listed and copied one at a time into the instance's shared buffer. Received formats travel the
 * other way, from an attribute packet with the name and a data packet with the bytes to
 * SetClipboardData. The half's own writes are counted in self_change_counter before they happen,
 * so that the window does not send them back to the peer. Each successful open of the clipboard is
 * paired with a close.
 */
#include "clipboard_win.h"

#include <cstring>
#include <cwchar>
#include <string>

#include "clipboard_image_bound.h"
#include "clipboard_instance.h"
#include "clipboard_send.h"
#include "platform_clipboard.h"

// The last object attribute received, one for the whole process and not one per instance. It stays
// in force for the data packets that follow until another valid attribute replaces it.
halv_clipboard_kept_attribute g_halv_clipboard_kept_attribute;
// Settings for the wait between attempts to open the clipboard. A null pause function means a
// plain Sleep of period_ms.
halv_clipboard_open_retry g_halv_clipboard_open_retry;

namespace {

constexpr wchar_t kWindowName[] = L"halv_clpbd";
constexpr wchar_t kRichTextName[] = L"Rich Text Format";
// The predefined formats up to CF_DIBV5, which is 17, have no registered name, so names are looked
// up from here on.
constexpr UINT kFirstNamedFormat = 18;
constexpr const wchar_t *kExcludedNames[] = {
    L"HTML Format", L"Embed Source", L"OwnerLink", L"Link Source", L"Link Source Descriptor", L"ObjectLink", L"Link",
};

static_assert(sizeof(wchar_t) == sizeof(char16_t), "format names are UTF-16 on both sides");

// The cast relies on the assertion above: both types hold one 16-bit unit, so just the pointer
// type changes and nothing is converted.
wchar_t *wide(char16_t *text) { return reinterpret_cast<wchar_t *>(text); }

// Log lines are UTF-8, whatever the format name holds.
std::string utf8(const wchar_t *text) {
    // A length of -1 makes the call count the terminator too: "abc" gives 4, the string is filled
    // with 4 bytes and then cut back to 3. A size of 0 is a failure and 1 is an empty text; both
    // return an empty string.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return std::string();
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
    out.resize(static_cast<size_t>(size - 1));
    return out;
}

// Null until create_clipboard_listener_window has stored the pointer, which is after the window
// has already received its first messages.
halv_clipboard_instance *instance_of(HWND window) {
    return reinterpret_cast<halv_clipboard_instance *>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

HWND listener_of(const halv_clipboard_instance *instance) { return static_cast<HWND>(instance->listener_window); }

// The name of a registered format; empty when the format has none.
bool read_format_name(UINT format, wchar_t (&name)[HALV_CLIPBOARD_FORMAT_NAME_UNITS]) {
    // The name is a valid empty string even on failure, so callers such as take_format may compare
    // it without looking at the result.
    name[0] = 0;
    const int length = GetClipboardFormatNameW(format, name, HALV_CLIPBOARD_FORMAT_NAME_UNITS);
    if (length <= 0) {
        name[0] = 0;
        return false;
    }
    return true;
}

// One such name makes CheckClipboardObjects refuse the whole clipboard, not just that format.
bool is_file_object_name(const wchar_t *name) {
    return std::wcscmp(name, L"FileName") == 0 || std::wcscmp(name, L"FileNameW") == 0;
}

// Formats that are never sent: the bitmap and metafile-picture handles,
// which are not global memory, and enhanced metafiles.
bool is_handle_format(UINT format) { return format == CF_BITMAP || format == CF_METAFILEPICT || format == CF_ENHMETAFILE; }

// An attempt that never happened because it failed is not a change the
// listener will hear of; the counter must not wait for it.
void forget_counted_change(halv_clipboard_instance *instance) {
    int32_t counter = instance->self_change_counter.load();
    // The exchange does the work, so the body is empty. Stopping at 0 matters because the window
    // may have absorbed the count already, and a negative value would upset later counts.
    while (counter > 0 && !instance->self_change_counter.compare_exchange_weak(counter, counter - 1)) {
    }
}

// True when the change is the half's own and is absorbed by the counter.
bool absorb_own_change(halv_clipboard_instance *instance) {
    // Each message stands for one change and takes one count. After a clear and one format from
    // the peer the counter is 2, and two messages bring it back to 0; the next one is taken as the
    // user's.
    int32_t counter = instance->self_change_counter.load();
    while (counter > 0) {
        if (instance->self_change_counter.compare_exchange_weak(counter, counter - 1)) {
            halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "Ignoring clipboard-update event... [%d]",
                                    static_cast<int>(counter - 1));
            return true;
        }
    }
    return false;
}

void on_clipboard_changed(HWND, halv_clipboard_instance *instance, WPARAM wparam, LPARAM lparam) {
    if (halvvchan_clipboard_is_alive(instance) && !absorb_own_change(instance)) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "Received clipboard-update event...");
        instance->self_change_counter = 0;
        halvvchan_clipboard_send(instance);
    }
    // The viewer chain works by each window passing the message to the next, so this happens for
    // own changes and during shutdown as well. Without it, the programs further down the chain
    // would no longer hear of changes.
    if (instance->next_viewer != nullptr)
        SendMessageW(static_cast<HWND>(instance->next_viewer), WM_DRAWCLIPBOARD, wparam, lparam);
}

void on_chain_changed(halv_clipboard_instance *instance, WPARAM wparam, LPARAM lparam) {
    // wparam is the window that leaves and lparam the one behind it. If the window after ours
    // leaves, we link to its successor; otherwise the message goes on until it reaches the window
    // concerned.
    if (reinterpret_cast<HWND>(wparam) == instance->next_viewer)
        instance->next_viewer = reinterpret_cast<HWND>(lparam);
    else if (instance->next_viewer != nullptr)
        SendMessageW(static_cast<HWND>(instance->next_viewer), WM_CHANGECBCHAIN, wparam, lparam);
}

void on_destroyed(HWND window, halv_clipboard_instance *instance) {
    // Hands our successor to the chain so that the window before us links to it. This runs inside
    // DestroyWindow, which is why ReleaseClipboard clears next_viewer only afterwards.
    if (!ChangeClipboardChain(window, static_cast<HWND>(instance->next_viewer)))
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                                "Failed to change clipboard chain to %lu",
                                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(instance->next_viewer)));
}

bool place_enhanced_metafile(halv_clipboard_instance *instance, UINT format) {
    // An enhanced metafile goes on the clipboard as a handle and not as global memory, so the
    // received bytes are first turned into a metafile object.
    HENHMETAFILE metafile = SetEnhMetaFileBits(instance->data_size, instance->format_buffer);
    if (metafile == nullptr) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, HALV_CLPBD_RESULT_FAILURE,
                                "AddToClipboard format: [%d] CF_ENHMETAFILE not made from %u bytes [%lu]",
                                static_cast<int>(format), instance->data_size, GetLastError());
        return false;
    }
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "AddToClipboard format: [%d] CF_ENHMETAFILE",
                            static_cast<int>(format));
    // On success the system owns the handle, so it must be neither used nor deleted here any more.
    if (SetClipboardData(format, metafile) != nullptr) return true;
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, HALV_CLPBD_RESULT_FAILURE,
                            "AddToClipboard format: [%d] CF_ENHMETAFILE failed [%u]", static_cast<int>(format),
                            static_cast<unsigned>(GetLastError()));
    // The clipboard took nothing, so the metafile is still ours.
    DeleteEnhMetaFile(metafile);
    return false;
}

bool place_global_memory(halv_clipboard_instance *instance, UINT format) {
    // SetClipboardData needs a movable block. A body of 0 bytes yields a handle that cannot be
    // locked, so it ends in the failure branch below and an empty format is not placed.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, instance->data_size);
    void *bytes = memory != nullptr ? GlobalLock(memory) : nullptr;
    const std::string name = utf8(wide(instance->format_name));
    if (bytes == nullptr) {
        if (memory != nullptr) GlobalFree(memory);
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, HALV_CLPBD_RESULT_FAILURE,
                                "AddToClipboard format: [%d] Name: [%s] no memory for %u bytes", static_cast<int>(format),
                                name.c_str(), instance->data_size);
        return false;
    }
    std::memcpy(bytes, instance->format_buffer, instance->data_size);
    // The block has to be unlocked before it is handed over, because the clipboard owns it from
    // then on.
    GlobalUnlock(memory);
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "AddToClipboard format: [%d] Name: [%s]",
                            static_cast<int>(format), name.c_str());
    if (SetClipboardData(format, memory) != nullptr) return true;
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, HALV_CLPBD_RESULT_FAILURE,
                            "AddToClipboard format: [%d] Name: [%s] failed [%u]", static_cast<int>(format),
                            name.c_str(), static_cast<unsigned>(GetLastError()));
    // The clipboard took nothing, so the memory is still ours.
    GlobalFree(memory);
    return false;
}

bool is_bitmap_format(UINT format) { return format == CF_DIB || format == CF_DIBV5; }

// A received bitmap keeps the image bound the Linux half applies; past it,
// nothing of it reaches the clipboard.
bool bitmap_within_limits(halv_clipboard_instance *instance, UINT format) {
    uint64_t refused_size = 0;
    // The default case shares the refusal with unreadable, so a result added to the enumeration
    // later is turned away until it gets a case of its own.
    switch (halvvchan_clipboard_dib_within_limits(instance->format_buffer, instance->data_size, &refused_size)) {
    case halv_dib_bound::within:
        return true;
    case halv_dib_bound::too_large:
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, HALV_CLPBD_RESULT_FAILURE,
                                "Image size is larger than maximum allowed. [%u]",
                                static_cast<unsigned>(refused_size > UINT32_MAX ? UINT32_MAX : refused_size));
        return false;
    case halv_dib_bound::unreadable:
    default:
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, HALV_CLPBD_RESULT_FAILURE,
                                "AddToClipboard format: [%d] refused a bitmap of %u bytes without a readable header",
                                static_cast<int>(format), instance->data_size);
        return false;
    }
}

// Data that arrives under an attribute for CF_METAFILEPICT does not raise the change counter, so a
// message it causes is not absorbed on its account.
bool is_counted(const halv_clipboard_kept_attribute &attribute) { return attribute.format_id != CF_METAFILEPICT; }

// Returns false both when the clipboard does not open and when it cannot be emptied;
// ReceiveClearClipboard then takes back the change it counted.
bool clear_windows_clipboard(halv_clipboard_instance *instance) {
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "ClearClipboard...");
    if (!OpenClipboardWithRetry(instance)) return false;
    const bool emptied = EmptyClipboard() != 0;
    CloseClipboard();
    return emptied;
}

bool take_format(halv_clipboard_instance *instance, UINT format) {
    // A peer from version 2 on takes everything except handle formats and the excluded names:
    // CF_UNICODETEXT passes, a registered "HTML Format" does not, and a number above the limit
    // without a name passes. An older peer gets just plain text, Unicode text, CF_DIB and rich
    // text, so CF_DIBV5 is left out for it.
    if (instance->peer_version.load() >= 2) {
        if (is_handle_format(format)) return false;
        if (format <= kFirstNamedFormat) return true;
        wchar_t name[HALV_CLIPBOARD_FORMAT_NAME_UNITS];
        if (!read_format_name(format, name)) return true;
        return !IsExcludedClipboardFormatName(name);
    }
    wchar_t name[HALV_CLIPBOARD_FORMAT_NAME_UNITS];
    read_format_name(format, name);
    return format == CF_TEXT || format == CF_DIB || format == CF_UNICODETEXT || std::wcscmp(name, kRichTextName) == 0;
}

// Copies the locked object into the shared buffer; the clipboard is open.
bool copy_data_object(halv_clipboard_instance *instance, HANDLE data) {
    // The object belongs to the clipboard: it is locked and unlocked here but not freed, and the
    // pointer is good only while the clipboard is open.
    void *bytes = GlobalLock(data);
    if (bytes == nullptr) return false;
    const SIZE_T size = GlobalSize(data);
    bool copied = false;
    if (size == 0) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, 0, "Size of clipboard object is 0 ???");
    } else if (size > UINT32_MAX || !halvvchan_clipboard_ensure_capacity(static_cast<uint32_t>(size), instance)) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, 0, "Failed to realloc buffer...");
    } else {
        // In pieces, so that exit never waits for the copy of a large body.
        const SIZE_T piece = SIZE_T(1) << 20;
        SIZE_T done = 0;
        while (done < size && halvvchan_clipboard_is_alive(instance)) {
            // A body of 2.5 MiB goes over as 1 MiB, 1 MiB and 0.5 MiB, with a life test before
            // each piece.
            const SIZE_T length = size - done < piece ? size - done : piece;
            std::memcpy(instance->format_buffer + done, static_cast<const unsigned char *>(bytes) + done, length);
            done += length;
        }
        // After a break for shutdown this holds just the part copied so far, and the false result
        // tells the caller not to use it.
        instance->data_size = static_cast<uint32_t>(done);
        copied = done == size;
    }
    GlobalUnlock(data);
    return copied;
}

}  // namespace

bool halv_clipboard_keep_attribute(const unsigned char *body, uint32_t size) {
    // The size is checked before anything is written, so a short packet leaves the previous
    // attribute whole. Bytes beyond the fixed size are ignored.
    if (body == nullptr || size < HALV_CLIPBOARD_OBJECT_ATTR_SIZE) return false;
    halv_clipboard_kept_attribute &kept = g_halv_clipboard_kept_attribute;
    kept.count = halvvchan_clipboard_get_u32(body);
    kept.index = halvvchan_clipboard_get_u32(body + 4);
    kept.format_id = halvvchan_clipboard_get_u32(body + 8);
    std::memset(kept.name, 0, sizeof kept.name);
    // A name that fills all 128 units has no terminator: it is cut at 127.
    for (uint32_t unit = 0; unit + 1 < HALV_CLIPBOARD_FORMAT_NAME_UNITS; ++unit) {
        // The three numbers take 12 bytes and the name follows, two bytes per unit with the low
        // byte first: 0x52 0x00 gives 0x0052, the letter R. Building it from bytes avoids any need
        // for the body to be aligned.
        const char16_t code = static_cast<char16_t>(body[12 + unit * 2] | body[13 + unit * 2] << 8);
        if (code == 0) break;
        kept.name[unit] = code;
    }
    return true;
}

// Whole names are compared and case counts, so "Link" does not also exclude a name that merely
// begins with it.
bool IsExcludedClipboardFormatName(const wchar_t *name) {
    if (name == nullptr) return false;
    for (const wchar_t *excluded : kExcludedNames)
        if (std::wcscmp(name, excluded) == 0) return true;
    return false;
}

HWND create_clipboard_listener_window(halv_clipboard_instance *instance) {
    HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = clipboard_listener_wndproc;
    window_class.hInstance = module;
    window_class.lpszClassName = kWindowName;
    // The class name is registered for the process, so a second listener window cannot be made
    // this way until ReleaseClipboard has unregistered the class.
    if (RegisterClassW(&window_class) == 0) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                                "Failed to register clipboard listener window class error:[%lu]", GetLastError());
        return nullptr;
    }
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "Registered window class for listening to messages");
    // The style lacks WS_VISIBLE, so the window stays hidden. It has no parent and is thus an
    // ordinary top-level window; it serves as viewer and as the owner named when the clipboard is
    // opened.
    HWND window = CreateWindowExW(0, kWindowName, kWindowName, 0, 0, 0, 1, 1, nullptr, nullptr, module, nullptr);
    if (window == nullptr) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                                "Failed to create clipboard listener window error:[%lu]", GetLastError());
        UnregisterClassW(kWindowName, module);
        return nullptr;
    }
    // SetWindowLongPtrW returns the previous value, which is 0 for a new window, so 0 alone does
    // not mean failure. Clearing the last error first makes the two cases distinct.
    SetLastError(0);
    if (SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(instance)) == 0 && GetLastError() != 0)
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                                "Failed to set clipboard as part of clipboard listener window data; error = %lu",
                                GetLastError());
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "Created window for listening to messages");
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "Set user data to %x08. Clipboard is %x08",
                            static_cast<unsigned>(GetWindowLongPtrW(window, GWLP_USERDATA)),
                            static_cast<unsigned>(reinterpret_cast<uintptr_t>(instance)));
    return window;
}

LRESULT CALLBACK clipboard_listener_wndproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    halv_clipboard_instance *instance = instance_of(window);
    // Creation messages arrive before the user data is set, and those go straight to the default
    // procedure. The messages handled here go on to it as well.
    if (instance != nullptr) {
        if (message == WM_DRAWCLIPBOARD)
            on_clipboard_changed(window, instance, wparam, lparam);
        else if (message == WM_CHANGECBCHAIN)
            on_chain_changed(instance, wparam, lparam);
        else if (message == WM_DESTROY)
            on_destroyed(window, instance);
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Another program may hold the clipboard for a moment, so the open is tried up to
// kHalvClipboardOpenAttempts times with a pause after each failure. After true, the caller has to
// call CloseClipboard; after false, it must not.
bool OpenClipboardWithRetry(halv_clipboard_instance *instance) {
    const halv_clipboard_open_retry &retry = g_halv_clipboard_open_retry;
    for (unsigned attempt = 1; attempt <= kHalvClipboardOpenAttempts; ++attempt) {
        if (OpenClipboard(listener_of(instance))) return true;
        // Read before the pause, since the pause may itself change the thread's last error.
        const DWORD error = GetLastError();
        const halv_clipboard_pause_fn pause = retry.pause.load();
        if (pause != nullptr)
            pause(retry.context.load(), retry.period_ms.load());
        else
            Sleep(retry.period_ms.load());
        if (attempt == kHalvClipboardOpenAttempts)
            halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                                    "Failed to OpenClipboard [%lu]", error);
    }
    return false;
}

// Decides for the clipboard as a whole: a file name format or too large a total refuses all of it.
// It opens and closes the clipboard itself, so it must be called while the clipboard is closed.
bool CheckClipboardObjects(halv_clipboard_instance *instance) {
    static const char kName[] = "CheckClipboardObjects";
    if (!OpenClipboardWithRetry(instance)) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                                "[%s] Failed to open clipboard ", kName);
        return false;
    }
    bool refused = false;
    uint64_t total = 0;
    for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format)) {
        // Skipped before the size is taken, because GlobalSize is meaningful for global memory and
        // these are other kinds of handle.
        if (is_handle_format(format)) continue;
        HANDLE data = GetClipboardData(format);
        if (data == nullptr)
            halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                                    "[%s] unable to get size for format [%d] err: [%d]", kName,
                                    static_cast<int>(format), static_cast<int>(GetLastError()));
        else
            total += GlobalSize(data);
        wchar_t name[HALV_CLIPBOARD_FORMAT_NAME_UNITS];
        if (format >= kFirstNamedFormat && read_format_name(format, name) && is_file_object_name(name)) {
            halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "[%s] clipboard contains file object!", kName);
            refused = true;
            break;
        }
    }
    if (!refused && total > HALV_CLIPBOARD_MAX_SIZE) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "[%s] clipboard size [%d] is larger than maximum allowed!",
                                kName, static_cast<int>(total > INT32_MAX ? INT32_MAX : total));
        refused = true;
    }
    CloseClipboard();
    return !refused;
}

void SupportedFormatsOnClipboard(halv_clipboard_instance *instance, uint32_t *format_ids, uint32_t max_count,
                                 uint32_t *count) {
    *count = 0;
    // The check closes the clipboard again, so it is opened a second time here. Another program
    // can change the contents in between, and CopyClipboardFormat therefore still has to cope with
    // a format that is gone.
    if (!CheckClipboardObjects(instance) || !OpenClipboardWithRetry(instance)) return;
    for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format)) {
        if (!take_format(instance, format)) continue;
        // Counting goes on when the array is full or null: with room for 2 and 5 accepted formats,
        // 2 are stored and count is 5. A caller may thus ask for the number first, and must not
        // read more than max_count entries.
        if (format_ids != nullptr && *count < max_count) format_ids[*count] = format;
        ++*count;
    }
    CloseClipboard();
}

// Leaves the format's bytes, size, number and name in the instance, ready for sending. The format
// fields are set before the data is fetched, so they have changed even when this returns false.
bool CopyClipboardFormat(halv_clipboard_instance *instance, uint32_t format_id) {
    if (!OpenClipboardWithRetry(instance)) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE, "Failed to open clipboard");
        return false;
    }
    instance->format_id = format_id;
    std::memset(instance->format_name, 0, sizeof instance->format_name);
    wchar_t name[HALV_CLIPBOARD_FORMAT_NAME_UNITS] = {};
    if (format_id >= kFirstNamedFormat && read_format_name(format_id, name)) {
        std::memcpy(instance->format_name, name, sizeof name);
        // Numbers of registered formats are handed out by each system and mean nothing to the
        // peer, so rich text travels under a fixed number. AddToClipboard turns it back into the
        // name. The fetch below still uses the local number.
        if (std::wcscmp(name, kRichTextName) == 0) instance->format_id = HALV_CLIPBOARD_FORMAT_RTF;
    }
    HANDLE data = GetClipboardData(format_id);
    if (data == nullptr) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, 0, "Failed to GetClipboardData [%d] [%s]",
                                static_cast<int>(format_id), utf8(name).c_str());
        CloseClipboard();
        return false;
    }
    const bool copied = copy_data_object(instance, data);
    CloseClipboard();
    return copied;
}

// Places what the instance holds and does not empty the clipboard first, so several formats of one
// copy can be added in turn. The caller has filled the buffer, data_size, format_id and
// format_name, and keeps them unchanged during the call.
bool AddToClipboard(halv_clipboard_instance *instance) {
    // Done before the clipboard is opened, so a refused bitmap does not hold it up for other
    // programs.
    if (is_bitmap_format(instance->format_id) && !bitmap_within_limits(instance, instance->format_id)) return false;
    if (!OpenClipboardWithRetry(instance)) return false;
    if (instance->format_id == HALV_CLIPBOARD_FORMAT_RTF) {
        std::memset(instance->format_name, 0, sizeof instance->format_name);
        std::memcpy(instance->format_name, kRichTextName, sizeof kRichTextName);
    }
    UINT format = instance->format_id;
    if (instance->format_name[0] != 0) {
        // The name wins over the peer's number: if the peer sent 0xC0A3 and this system knows the
        // same name as 0xC10B, 0xC10B is used. Registering an existing name returns its present
        // number. If it fails, the number as sent is used.
        const UINT registered = RegisterClipboardFormatW(wide(instance->format_name));
        if (registered != 0) format = registered;
    }
    const bool placed =
        format == CF_ENHMETAFILE ? place_enhanced_metafile(instance, format) : place_global_memory(instance, format);
    CloseClipboard();
    if (placed) halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "Wrote %u bytes to clipboard", instance->data_size);
    return placed;
}

void ClearClipboard(halv_clipboard_instance *instance) { clear_windows_clipboard(instance); }

// The window tells of changes; nothing polls.
int32_t WaitForNewDataOnClipboard(halv_clipboard_instance *) { return 0; }

// The window belongs to the calling thread, and that thread has to run a message loop for changes
// to be heard. The null return tells init to start no listener thread.
vorix_os_thread_entry StartWatchingClipboard(halv_clipboard_instance *instance) {
    HWND window = create_clipboard_listener_window(instance);
    instance->listener_window = window;
    // Cleared before joining the chain, because the window procedure reads it and messages can
    // reach the window while SetClipboardViewer is still running. With a nonzero server_flag the
    // window is made but does not join.
    instance->next_viewer = nullptr;
    if (window != nullptr && instance->server_flag == 0) instance->next_viewer = SetClipboardViewer(window);
    return nullptr;
}

// Nothing to stop here, as there is no watching thread. The window stays until ReleaseClipboard,
// because the other threads may still open the clipboard in its name.
void StopWatchingClipboard(halv_clipboard_instance *) {}

// Runs on the thread that created the window, as the init call did.
void ReleaseClipboard(halv_clipboard_instance *instance) {
    HWND window = listener_of(instance);
    if (window == nullptr) return;
    // Sends WM_DESTROY to the window procedure, which leaves the viewer chain and needs
    // next_viewer for it; the fields are therefore cleared below and not above.
    if (!DestroyWindow(window))
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                                "Failed to destroy clipboard window %lu", GetLastError());
    instance->listener_window = nullptr;
    instance->next_viewer = nullptr;
    // Has to follow the destruction, since a class cannot be unregistered while a window of it
    // exists. It also lets a later init register the name again.
    if (!UnregisterClassW(kWindowName, GetModuleHandleW(nullptr)))
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                                "Failed to unregister clipboard class %s, GetLastError = %lu", "halv_clpbd",
                                GetLastError());
}

bool ClipboardSendsObjectAttributes() { return true; }

bool ReceiveClearClipboard(halv_clipboard_instance *instance) {
    // Counted before the clipboard is emptied, because the window may get the change message on
    // its own thread before this call is finished. Counted later, the clear would look like the
    // user's and be sent back.
    const int32_t counter = ++instance->self_change_counter;
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "[RX] CLEAR_CLIPBOARD [%d]", static_cast<int>(counter));
    if (!clear_windows_clipboard(instance)) forget_counted_change(instance);
    return true;
}

// Takes the two packets of a format in order: the attribute is kept, then the data is placed under
// the kept name and the number from its own header. The result is true even for a refused
// attribute, another packet type or a failed placement; those show in the log at most.
bool ReceiveClipboardFormat(halv_clipboard_instance *instance, const sHALV_CLPBD_PACKET_HEADER &header,
                            const unsigned char *body, uint32_t size) {
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "[RX] ADD_FORMAT_TO_CLIPBOARD packet type [%d]",
                            static_cast<int>(header.packet_type));
    halv_clipboard_kept_attribute &kept = g_halv_clipboard_kept_attribute;
    if (header.packet_type == HALV_CLIPBOARD_PACKET_OBJECT_ATTR) {
        if (!halv_clipboard_keep_attribute(body, size)) {
            halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_INVALID_FIELD,
                                    "[RX] Ignored an object attribute of %u bytes; it takes %u", size,
                                    HALV_CLIPBOARD_OBJECT_ATTR_SIZE);
            return true;
        }
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "[RX] ADD_FORMAT_TO_CLIPBOARD object format [%d] name [%s]",
                                static_cast<int>(kept.format_id), utf8(wide(kept.name)).c_str());
        return true;
    }
    if (header.packet_type != HALV_CLIPBOARD_PACKET_CLIP_DATA) return true;
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "[RX] HALV_CLIPBOARD_PACKET_CLIP_DATA..[%d]",
                            static_cast<int>(instance->self_change_counter.load()));
    // Worked out once, so that the count added before the placement and the one taken back after a
    // failure always go together.
    const bool counted = is_counted(kept);
    if (counted) ++instance->self_change_counter;
    if (!copy_one_format_to_clipboard(instance, header.format_id, body, size, kept.name)) {
        if (counted) forget_counted_change(instance);
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, HALV_CLPBD_RESULT_FAILURE, "Failed to add format [%d]",
                                static_cast<int>(header.format_id));
    }
    return true;
}
