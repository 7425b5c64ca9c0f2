/* Time services of the event log library: calendar time, zone offset,
 * uptime, monotonic clocks and sleeping. */
#ifndef HALV_TIME_H
#define HALV_TIME_H

#include <time.h>

#include "halv_types.h"

HALV_EXTERN_C_BEGIN

/* The zone's standard-time offset (daylight saving not applied). */
typedef struct sHALV_TZ_OFFSET {
    uint32_t sign;   /* 1 when local standard time is behind UTC, else 0 */
    uint8_t hours;
    uint8_t minutes;
    uint8_t seconds;
} sHALV_TZ_OFFSET;

/* Time of the operating-system layer; its tick value is
 * seconds * 1000 + milliseconds. */
typedef struct sHALV_RTOS_TIME {
    uint32_t seconds;
    uint32_t milliseconds;
} sHALV_RTOS_TIME;

HALV_EVENT_API int halv_time_get_time_now(sHALV_TIME_DATE* now);
HALV_EVENT_API int halv_time_get_gmtime_now(sHALV_TIME_DATE* now);
HALV_EVENT_API int halv_time_now(int* year, int* month, int* day, int* hour, int* minute, int* second,
                                 int* milliseconds);
HALV_EVENT_API int halv_gmtime_now(int* year, int* month, int* day, int* hour, int* minute, int* second,
                                   int* milliseconds, int* weekday);
HALV_EVENT_API int halv_time_get_tz_offset(sHALV_TZ_OFFSET* offset);
HALV_EVENT_API double halv_time_diff(sHALV_TIME_DATE a, sHALV_TIME_DATE b);
HALV_EVENT_API uint32_t halv_time_get(void);
HALV_EVENT_API int halv_time_get_uptime(uint32_t* days, uint32_t* hours, uint32_t* minutes, uint32_t* seconds,
                                        uint32_t* milliseconds);
HALV_EVENT_API void halv_time_calc_time(uint32_t milliseconds, uint32_t* seconds_out,
                                        uint32_t* milliseconds_out);
HALV_EVENT_API uint32_t halv_getms(void);
HALV_EVENT_API int halv_sleep(uint32_t milliseconds);

HALV_EVENT_API uint32_t halv_rtos_time_calc_ticks(const sHALV_RTOS_TIME* time);
HALV_EVENT_API void halv_rtos_time_calc_time(uint32_t ticks, sHALV_RTOS_TIME* time);
HALV_EVENT_API int halv_rtos_time_now(int* year, int* month, int* day, int* hour, int* minute, int* second,
                                      int* milliseconds);
HALV_EVENT_API uint32_t halv_rtos_time_get(void);
HALV_EVENT_API int halv_rtos_time_set(void);
HALV_EVENT_API uint64_t halv_rtos_clock_get(void);
HALV_EVENT_API uint64_t halv_rtos_clock_get_us(void);
/* The system clock of that id; a failing read is fatal. */
HALV_EVENT_API int rtos_clock_gettime(clockid_t clock_id, struct timespec* out);

HALV_EXTERN_C_END

#endif /* HALV_TIME_H */
