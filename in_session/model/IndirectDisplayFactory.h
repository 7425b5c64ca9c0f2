/*
 * Declares the factory that hands out image-backed displays as IDisplay pointers and takes them
 * back.
 */
#pragma once

#include "in_session/model/DisplayFactory.h"

// Makes IndirectDisplays.
class IndirectDisplayFactory : public DisplayFactory
{
public:
    virtual ~IndirectDisplayFactory() = default;

    IDisplay* create(int width, int height, DisplayIdentifier identifier) override;
    void destroy(IDisplay* display) override;
};
