#pragma once

#include "in_session/model/DisplayIdentifier.h"
#include "in_session/model/IDisplay.h"

#include <QImage>

#include <mutex>

// A decode buffer over a Qt image of 32-bit 0xffRRGGBB pixels.
class IndirectDisplay : public IDisplay
{
public:
    // The pixels start undefined.
    IndirectDisplay(int width, int height, DisplayIdentifier identifier);

    int width() const override;
    int height() const override;
    int stride() const override;
    uint8_t* buffer() override;
    uint64_t uniqueId() const override;
    void setRefreshListener(IDisplayRefreshListener* listener) override;
    // Runs for every decoded rectangle: only the locked listener call.
    void refresh(int x, int y, int w, int h) override;

private:
    std::mutex m_listenerLock;
    IDisplayRefreshListener* m_listener = nullptr;
    QImage m_image;
    DisplayIdentifier m_identifier;
};
