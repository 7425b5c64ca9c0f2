#pragma once

// Local mouse input over a display: x and y are pixels of display
// displayId's decode buffer; buttons: 1 left, 2 middle, 4 right.
class IMouseEventListener
{
public:
    virtual void mouseEvent(unsigned displayId, int x, int y, int wheel, unsigned buttons) = 0;

protected:
    ~IMouseEventListener() = default;
};
