/* A desktop clipboard that the process hosting the plug-in hands it. On a
 * Wayland desktop only a program with a focused window may read or set the
 * clipboard (through that window's data device), and the plug-in has no
 * window: the client, whose session window has one, offers its toolkit's
 * clipboard through this table. The plug-in's client half looks the table up
 * in the process by name (halv_desktop_clipboard, found with dlsym in the
 * process's global scope) when it starts; a process that offers none, or
 * offers a null table, leaves the half to its X11 body.
 *
 * Content is named by MIME type. Every call may be made from any thread and
 * may block until the clipboard's own thread has answered; after stop, every
 * call returns at once. */
#ifndef HALV_DESKTOP_CLIPBOARD_H
#define HALV_DESKTOP_CLIPBOARD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HALV_DESKTOP_CLIPBOARD_OK 1
#define HALV_DESKTOP_CLIPBOARD_ABSENT 0      /* not on the clipboard now */
#define HALV_DESKTOP_CLIPBOARD_TOO_LARGE (-1) /* past the caller's limit; nothing was handed over */
#define HALV_DESKTOP_CLIPBOARD_STOPPED (-2)   /* stop was called */
#define HALV_DESKTOP_CLIPBOARD_FAILED (-3)

/* Receives bytes on the calling thread; they are valid only during the call. */
typedef void (*halv_desktop_clipboard_sink)(void *sink_context, const void *bytes, uint64_t size);

typedef struct sHALV_DESKTOP_CLIPBOARD_ITEM {
    const char *type; /* a MIME type */
    const void *bytes;
    uint64_t size;
} sHALV_DESKTOP_CLIPBOARD_ITEM;

typedef struct sHALV_DESKTOP_CLIPBOARD {
    uint32_t size; /* sizeof(sHALV_DESKTOP_CLIPBOARD) of the offering side */
    void *context;
    /* Ends stop's effect: calls work again (a later session of the process). */
    void (*start)(void *context);
    /* Ends every wait and call under way and fails those to come. */
    void (*stop)(void *context);
    /* Hands each MIME type on the clipboard now to the sink, one call each. */
    int32_t (*list)(void *context, halv_desktop_clipboard_sink sink, void *sink_context);
    /* Hands the content of one type to the sink in one call, unless it is
     * longer than `limit` bytes. */
    int32_t (*read)(void *context, const char *type, uint64_t limit, halv_desktop_clipboard_sink sink,
                    void *sink_context);
    /* Replaces the clipboard with these items in one change (none: empties
     * it), or with join non-zero adds them to what the last write put there;
     * the bytes are copied before the call returns. */
    int32_t (*write)(void *context, const sHALV_DESKTOP_CLIPBOARD_ITEM *items, uint32_t count, int32_t join);
    /* Blocks until another program changed the clipboard (writes made
     * through this table do not count); the number of changes since the
     * last wait or start, or 0 once stopped. */
    int32_t (*wait_for_change)(void *context);
} sHALV_DESKTOP_CLIPBOARD;

/* What the hosting process defines and exports. */
typedef const sHALV_DESKTOP_CLIPBOARD *(*halv_desktop_clipboard_fn)(void);
#define HALV_DESKTOP_CLIPBOARD_SYMBOL "halv_desktop_clipboard"

#ifdef __cplusplus
}
#endif

#endif
