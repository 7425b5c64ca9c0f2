/*
 * Supplies the fixed platform text for builds without their own body.
 */
#include "pre_session/controller/platform_name.h"

std::string get_platform()
{
    return "Unknown";
}
