// Names of the result codes, for log lines that show a code to a reader.
#include "halv_types.h"

namespace {

struct CodeName {
    int32_t code;
    const char* name;
};

constexpr CodeName kNames[] = {
    {HALV_OK, "success"},
    {HALV_ERR_FAILURE, "failure"},
    {HALV_ERR_INVALID_PARAM, "invalid parameter"},
    {HALV_ERR_NULL_POINTER, "null pointer"},
    {HALV_ERR_WRONG_STATE, "wrong state"},
    {HALV_ERR_TIMEOUT, "timed out"},
    {HALV_ERR_NO_ROOM, "no room"},
    {HALV_ERR_SUSPICIOUS, "suspicious input"},
    {HALV_ERR_BUSY, "busy"},
    {HALV_ERR_SEVERE, "severe error"},
};

}  // namespace

HALV_EXTERN_C_BEGIN

HALV_EVENT_API const char* halv_strerror(int32_t code) {
    for (const CodeName& entry : kNames)
        if (entry.code == code) return entry.name;
    return "unknown result code";
}

HALV_EXTERN_C_END
