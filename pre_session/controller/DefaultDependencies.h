#pragma once

#include "pre_session/controller/PreSessionDependencies.h"

// The real collaborators: the broker-type probe, the registered broker
// clients, the system's name resolver and a sleeping pause.
PreSessionDependencies default_presession_dependencies();
