#include "pre_session/controller/PreSessionStates.h"
#include "pre_session/view/SecurityIndicatorInteraction.h"
#include "session_base/log/InternalError.h"

const char* const kStatusSource = "PreSessionController";

PreSessionState::PreSessionState(my_context ctx) : my_base(ctx)
{
    // A cancel starts the dialogue again; the broker the user just left is
    // not asked again before the user says so on the address page.
    const auto* event = triggering_event();
    if (dynamic_cast<const EvCancel*>(event) || dynamic_cast<const EvError*>(event))
        outermost_context().setAddressToConfirm(true);
}

sc::result PreSessionState::react(const EvSessionEstablished&)
{
    outermost_context().set_session_established();
    return terminate();
}

void PreSessionState::update_security_indicator(Interaction& interaction) const
{
    auto* indicator = dynamic_cast<SecurityIndicatorInteraction*>(&interaction);
    if (!indicator)
    {
        internal_error("update_security_indicator", 500, InternalErrorCause::OutsideInput);
        return;
    }
    const PreSessionMachine& machine = outermost_context();
    SecurityIndicatorInteraction::ESecurityLevel level = SecurityIndicatorInteraction::SECURITY_ALERT;
    if (machine.get_security_mode() == 0)
        level = SecurityIndicatorInteraction::SECURITY_ERROR;
    else if (m_cert_verified)
        level = SecurityIndicatorInteraction::SECURITY_GOOD;
    indicator->setSecurityIndicator(level, machine.get_server_url());
}
