/*
 * Abstract source of decode buffers; its protected destructor prevents deleting a factory through
 * this interface.
 */
#pragma once

#include "in_session/model/DisplayIdentifier.h"

class IDisplay;

// Makes and destroys decode buffers.
class DisplayFactory
{
public:
    virtual IDisplay* create(int width, int height, DisplayIdentifier identifier) = 0;
    virtual void destroy(IDisplay* display) = 0;

protected:
    ~DisplayFactory() = default;
};
