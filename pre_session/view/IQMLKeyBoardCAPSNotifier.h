#pragma once

// Told by the keyboard listener when caps lock goes on or off.
class IQMLKeyBoardCAPSNotifier
{
public:
    virtual ~IQMLKeyBoardCAPSNotifier() {}

    virtual void detectedCapsKeyOn() = 0;
    virtual void detectedCapsKeyOff() = 0;
};
