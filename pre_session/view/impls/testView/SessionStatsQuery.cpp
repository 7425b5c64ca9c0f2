/*
 * Asks the session library for five figures one after another and packs them into a single harness
 * reply. The table pairs each statistic's id with the text reported when it can't be read. The
 * query walks the table, keeps the raw values in a local array and fills in the figures only after
 * the last read succeeds, so a failed reply carries no partial figures.
 */
#include "pre_session/view/impls/testView/SessionStatsQuery.h"

#include <cstdint>

#include "Tools/testview_client/testviewcmd.pb.h"
#include "session_base/log/ClientLog.h"
#include "session_base/view/impls/testView/ResponseStatus.h"
#include "vorix_client.h"

namespace
{
struct Statistic
{
    eHALV_MGMT_STAT id;
    const char* problem;
};

// Order matters: the query stores values by row but reads them back with the id as index, so each
// id's numeric value must equal its row here, 0 to 4.
const Statistic kStatistics[] = {
    {HALV_MGMT_STAT_SESSION_ESTABLISHMENT_MS, "problem with HALV_MGMT_STAT_SESSION_ESTABLISHMENT_MS"},
    {HALV_MGMT_STAT_FIRST_IMAGE_DATA_MS, "problem with HALV_MGMT_STAT_FIRST_IMAGE_DATA_MS"},
    {HALV_MGMT_STAT_RTT_MS, "problem with HALV_MGMT_STAT_RTT_MS"},
    {HALV_MGMT_STAT_PACKETS_RECEIVED, "problem with HALV_MGMT_STAT_PACKETS_RECEIVED"},
    {HALV_MGMT_STAT_PACKETS_LOST, "problem with HALV_MGMT_STAT_PACKETS_LOST"},
};

float loss_percent(std::uint32_t lost, std::uint32_t received)
{
    // With nothing counted yet the formula would divide zero by zero. Otherwise 5 lost and 95
    // received give 5 * 100 / 100 = 5 percent; the sum is taken in double because two uint32
    // counts could wrap.
    if (lost == 0 && received == 0)
        return 0.0f;
    return static_cast<float>(double(lost) * 100.0 / (double(lost) + double(received)));
}
}  // namespace

std::shared_ptr<TestViewCmd::Response> query_session_statistics()
{
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "TestView: Query session statistics");
    auto response = TestViewServer::ResponseStatus::create_response(TestViewCmd::Response::IN_SESSION_STATUS, nullptr);
    auto* status = response->mutable_in_session_status_msg();
    std::uint32_t values[5] = {};
    for (size_t i = 0; i < 5; ++i)
    {
        if (Vorix_SessionStatsGet_uint32(kStatistics[i].id, &values[i]) == 0)
        {
            status->set_return_code(TestViewCmd::Response::ACTION_REQUEST_FAILED);
            response->add_return_args(kStatistics[i].problem);
            return response;
        }
    }
    auto* stats = status->mutable_session_stats();
    stats->set_elapsed_session_connection_established_ms(values[HALV_MGMT_STAT_SESSION_ESTABLISHMENT_MS]);
    stats->set_elapsed_session_imaging_time_ms(values[HALV_MGMT_STAT_FIRST_IMAGE_DATA_MS]);
    stats->set_rtt_ms(values[HALV_MGMT_STAT_RTT_MS]);
    stats->set_packet_loss(loss_percent(values[HALV_MGMT_STAT_PACKETS_LOST], values[HALV_MGMT_STAT_PACKETS_RECEIVED]));
    status->set_return_code(TestViewCmd::Response::ACTION_REQUEST_OK);
    return response;
}
