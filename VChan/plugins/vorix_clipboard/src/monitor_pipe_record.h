// The record the server half and the clipboard monitor exchange over their
// pipe, the same in both directions. Windows is little-endian, so the record
// goes over the pipe as it is held.
#pragma once

#include <cstddef>
#include <cstdint>

#define HALV_CLPBD_PIPE_START 1u
#define HALV_CLPBD_PIPE_DATA 2u
#define HALV_CLPBD_PIPE_CLEAR 3u
#define HALV_CLPBD_PIPE_STOP 5u
#define HALV_CLPBD_PIPE_LOG 9u

#define HALV_CLPBD_PIPE_TEXT_BYTES 256u
#define HALV_CLPBD_PIPE_NAME_UNITS 128u

struct sHALV_CLPBD_PIPE_RECORD {
    uint32_t kind;
    // Data records: the number of formats in the update; log records: the level.
    uint32_t first;
    // Data records: the format's index in the update; log records: the result code.
    uint32_t second;
    uint32_t format_id;
    union {
        char16_t name[HALV_CLPBD_PIPE_NAME_UNITS];  // data records, UTF-16LE
        char text[HALV_CLPBD_PIPE_TEXT_BYTES];      // log records, 8-bit
    };
    // Data records: the bytes that follow the record on the pipe.
    uint32_t data_count;
};

static_assert(sizeof(sHALV_CLPBD_PIPE_RECORD) == 276, "the record is 276 bytes on the pipe");
static_assert(offsetof(sHALV_CLPBD_PIPE_RECORD, kind) == 0, "kind");
static_assert(offsetof(sHALV_CLPBD_PIPE_RECORD, first) == 4, "count or level");
static_assert(offsetof(sHALV_CLPBD_PIPE_RECORD, second) == 8, "index or code");
static_assert(offsetof(sHALV_CLPBD_PIPE_RECORD, format_id) == 12, "format id");
static_assert(offsetof(sHALV_CLPBD_PIPE_RECORD, name) == 16, "format name");
static_assert(offsetof(sHALV_CLPBD_PIPE_RECORD, text) == 16, "log text");
static_assert(offsetof(sHALV_CLPBD_PIPE_RECORD, data_count) == 272, "data count");
