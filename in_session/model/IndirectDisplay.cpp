/*
 * Keeps a display's pixels in a QImage and forwards refreshes to one listener under a lock.
 */
#include "in_session/model/IndirectDisplay.h"

#include "in_session/model/IDisplayRefreshListener.h"

IndirectDisplay::IndirectDisplay(int width, int height, DisplayIdentifier identifier)
    : m_image(width, height, QImage::Format_RGB32), m_identifier(identifier)
{
}

int IndirectDisplay::width() const
{
    return m_image.width();
}

int IndirectDisplay::height() const
{
    return m_image.height();
}

int IndirectDisplay::stride() const
{
    // RGB32 takes 4 bytes a pixel, so a row of 7680 bytes gives 1920.
    return int(m_image.bytesPerLine() / 4);
}

uint8_t* IndirectDisplay::buffer()
{
    return m_image.isNull() ? nullptr : m_image.bits();
}

uint64_t IndirectDisplay::uniqueId() const
{
    return m_identifier.uniqueId();
}

void IndirectDisplay::setRefreshListener(IDisplayRefreshListener* listener)
{
    std::lock_guard<std::mutex> guard(m_listenerLock);
    m_listener = listener;
}

void IndirectDisplay::refresh(int x, int y, int w, int h)
{
    // Held during the call, so setRefreshListener waits for a running refresh. A listener must not
    // call setRefreshListener from displayRefreshed, as this mutex is not recursive.
    std::lock_guard<std::mutex> guard(m_listenerLock);
    if (m_listener)
        m_listener->displayRefreshed(x, y, w, h);
}
