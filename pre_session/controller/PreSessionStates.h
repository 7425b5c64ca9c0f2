#pragma once

// The whole sign-in chart, outer states before inner ones.
#include "pre_session/controller/PreSessionStateBase.h"
#include "pre_session/controller/SigningInState.h"
#include "pre_session/controller/SavedConnectionStates.h"
#include "pre_session/controller/ProbeUrlState.h"
#include "pre_session/controller/ClearingStates.h"
#include "pre_session/controller/ConnectingToBrokerStates.h"
#include "pre_session/controller/UnlockingSmartcardStates.h"
#include "pre_session/controller/AuthenticatingStates.h"
#include "pre_session/controller/WinLoginStates.h"
#include "pre_session/controller/PasswordUpdateStates.h"
#include "pre_session/controller/SecurIDStates.h"
#include "pre_session/controller/ConnectingToEndpointStates.h"
