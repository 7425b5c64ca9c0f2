/*
 * Passes a layout on at once when no pause is running and starts a one-shot timer; layouts offered
 * while it runs share one pending slot, which the timeout sends.
 */
#include "in_session/controller/TopologyThrottle.h"

#include "session_base/log/ClientLog.h"
#include "session_base/log/InternalError.h"

TopologyThrottle::TopologyThrottle(std::chrono::milliseconds pause, Send send) : m_send(std::move(send))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(int(pause.count()));
    connect(&m_timer, &QTimer::timeout, this, &TopologyThrottle::onSendTopologyTimeout);
}

void TopologyThrottle::offer(const Topology& topology)
{
    if (m_timer.isActive()) {
        // With A, B and C offered inside one pause, A has already gone out, C replaces B, and the
        // timeout sends C.
        m_pending = topology;
        return;
    }
    sendNow(topology);
    m_timer.start();
}

void TopologyThrottle::onSendTopologyTimeout()
{
    m_timer.stop();
    if (!m_pending)
        return;
    const Topology pending = *m_pending;
    m_pending.reset();
    sendNow(pending);
}

void TopologyThrottle::sendNow(const Topology& topology)
{
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK,
               "Sending request for new topology to the host.  %d display(s) wanted.", int(topology.numDisplays()));
    m_send(topology);
}
