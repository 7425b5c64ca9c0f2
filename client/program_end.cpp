/*
 * Gives lingering work a bounded wait, then picks the way out of the process by the count still
 * under way.
 */
#include "client/program_end.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "broker_client_utils/lingering_work.h"
#include "session_base/log/ClientLog.h"

bool settle_lingering_work()
{
    if (LingeringWork::wait_until_none(kLingeringGrace))
        return true;
    client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE,
               "A smart card has not answered (%d calls under way): the program ends without waiting for it",
               LingeringWork::count());
    return false;
}

void end_program(int status)
{
    if (LingeringWork::count() == 0)
        std::exit(status);
    // _exit() leaves stdio buffers unwritten, so output still buffered would be lost without this.
    std::fflush(nullptr);
    _exit(status);
}
