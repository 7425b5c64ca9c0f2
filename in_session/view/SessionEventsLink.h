#pragma once

#include <memory>

class InSessionListener;
class SessionEvents;

// The session windows' link to the view's session events: it hands them what
// answers requests on the windows, and takes that back when the events
// change or the link goes.
class SessionEventsLink
{
public:
    explicit SessionEventsLink(std::shared_ptr<InSessionListener> handler);
    ~SessionEventsLink();
    SessionEventsLink(const SessionEventsLink&) = delete;
    SessionEventsLink& operator=(const SessionEventsLink&) = delete;

    // Null only takes the handler back from the events set before.
    void setEvents(SessionEvents* events);

private:
    std::shared_ptr<InSessionListener> m_handler;
    SessionEvents* m_events = nullptr;
};
