/*
 * Creates displays backed by an image; the caller hands each one back through destroy, which
 * deletes it.
 */
#include "in_session/model/IndirectDisplayFactory.h"

#include "in_session/model/IndirectDisplay.h"

IDisplay* IndirectDisplayFactory::create(int width, int height, DisplayIdentifier identifier)
{
    return new IndirectDisplay(width, height, identifier);
}

void IndirectDisplayFactory::destroy(IDisplay* display)
{
    delete display;
}
