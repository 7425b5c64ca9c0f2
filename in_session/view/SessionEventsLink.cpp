/*
 * Moves one shared handler between session events, detaching the old before attaching the new.
 */
#include "in_session/view/SessionEventsLink.h"

#include "session_base/view/SessionEvents.h"

SessionEventsLink::SessionEventsLink(std::shared_ptr<InSessionListener> handler) : m_handler(std::move(handler)) {}

SessionEventsLink::~SessionEventsLink()
{
    // Events still set must be alive here, as m_events is a raw pointer.
    setEvents(nullptr);
}

void SessionEventsLink::setEvents(SessionEvents* events)
{
    if (m_events)
        m_events->sessionRequestHandlerChanged(nullptr);
    m_events = events;
    if (m_events)
        m_events->sessionRequestHandlerChanged(m_handler);
}
