#pragma once

#include "pre_session/view/SecurityIndicatorInteraction.h"

// Tells the user that the broker's certificate could not be verified or was
// refused. Accepting finishes it with RESULT_NEXT, rejecting with RESULT_CANCEL.
class CertFailInteraction : public SecurityIndicatorInteraction
{
public:
    ~CertFailInteraction() override {}
};
