#include "in_session/model/HardwareHost.h"

#include <atomic>

namespace {
// Read on library threads and the GUI thread alike.
std::atomic<HardwareHostQuery> g_query{nullptr};
}  // namespace

void set_hardware_host_query(HardwareHostQuery query)
{
    g_query.store(query);
}

bool host_encodes_in_hardware()
{
    const HardwareHostQuery query = g_query.load();
    return query != nullptr && query();
}
