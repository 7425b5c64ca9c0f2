#include "in_session/model/HostTopology.h"

#include "session_base/log/ClientLog.h"
#include "session_base/log/InternalError.h"

namespace {

constexpr unsigned kMaxHostDisplays = 16;
constexpr int32_t kMaxDisplaySide = 16384;

bool usable(unsigned count, const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* displays)
{
    if (count > kMaxHostDisplays || (count > 0 && displays == nullptr)) {
        client_log(HALV_EVENT_CAT_CLIENT, 1, HALV_ERR_FAILURE,
                   "The host reported a topology of %u displays; it is ignored", count);
        return false;
    }
    for (unsigned i = 0; i < count; ++i) {
        const auto& d = displays[i];
        if (d.width <= 0 || d.height <= 0 || d.width > kMaxDisplaySide || d.height > kMaxDisplaySide) {
            client_log(HALV_EVENT_CAT_CLIENT, 1, HALV_ERR_FAILURE,
                       "The host reported display %u as %dx%d; its topology is ignored", i, d.width, d.height);
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<Topology> topology_from_host_report(unsigned count,
                                                  const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* displays)
{
    // Checked before anything is allocated for the report.
    if (!usable(count, displays))
        return std::nullopt;
    Topology topology;
    for (unsigned i = 0; i < count; ++i) {
        Topology::DisplayInfo info;
        info.x = displays[i].x;
        info.y = displays[i].y;
        info.rotation = displays[i].rotation;
        info.width = displays[i].width;
        info.height = displays[i].height;
        topology.addDisplay(info);
    }
    topology.fixForHardHost();
    return topology;
}
