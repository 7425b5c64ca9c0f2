/* Basic types, result codes and export marker shared by the event log
 * library's public headers. */
#ifndef HALV_TYPES_H
#define HALV_TYPES_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define HALV_EVENT_API __attribute__((visibility("default")))
#define HALV_PRINTF_FORMAT(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#define HALV_NORETURN __attribute__((noreturn))
#else
#define HALV_EVENT_API
#define HALV_PRINTF_FORMAT(fmt_index, first_arg)
#define HALV_NORETURN
#endif

#ifdef __cplusplus
#define HALV_EXTERN_C_BEGIN extern "C" {
#define HALV_EXTERN_C_END }
#else
#define HALV_EXTERN_C_BEGIN
#define HALV_EXTERN_C_END
#endif

/* Result codes: 0 for success, negative for failure. */
#define HALV_OK 0
#define HALV_ERR_FAILURE (-500)
#define HALV_ERR_INVALID_PARAM (-501)
#define HALV_ERR_NULL_POINTER (-502)
#define HALV_ERR_WRONG_STATE (-503)
#define HALV_ERR_TIMEOUT (-504)
#define HALV_ERR_NO_ROOM (-507)
#define HALV_ERR_SUSPICIOUS (-510)
#define HALV_ERR_BUSY (-511)
#define HALV_ERR_SEVERE (-514)

HALV_EXTERN_C_BEGIN
/* A short English name of a result code for log lines, e.g. "invalid
 * parameter"; "unknown result code" for a code not listed above. Never null. */
HALV_EVENT_API const char* halv_strerror(int32_t code);
HALV_EXTERN_C_END

/* Assertion codes passed to halv_assert. */
#define HALV_ASSERT_ALLOCATION 9
#define HALV_ASSERT_THREADING 10
#define HALV_ASSERT_CLOCK 12

/* Calendar date and time with milliseconds. */
typedef struct sHALV_TIME_DATE {
    uint16_t year;   /* absolute, e.g. 2014 */
    uint8_t month;   /* 1..12 */
    uint8_t day;     /* 1..31 */
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint16_t milliseconds;
} sHALV_TIME_DATE;

#endif /* HALV_TYPES_H */
