#pragma once

#include "in_session/model/Topology.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

// Spaces the layouts the client asks the host for: the first change goes at
// once, then at most one more, the latest, when the pause has passed. Lives
// on the GUI thread.
class TopologyThrottle : public QObject
{
    Q_OBJECT

public:
    using Send = std::function<void(const Topology&)>;

    TopologyThrottle(std::chrono::milliseconds pause, Send send);

    void offer(const Topology& topology);
    bool hasPending() const { return m_pending.has_value(); }

public slots:
    // The pause has passed.
    void onSendTopologyTimeout();

private:
    void sendNow(const Topology& topology);

    Send m_send;
    QTimer m_timer;
    std::optional<Topology> m_pending;
};
