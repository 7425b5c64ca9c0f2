#include "pre_session/controller/PreSessionStates.h"
#include "pre_session/view/SecurityIndicatorInteraction.h"
#include "session_base/log/InternalError.h"
#include "session_base/settings/PervasiveSessionData.h"

const char* const kStatusSource = "PreSessionController";

PreSessionState::PreSessionState(my_context ctx) : my_base(ctx)
{
    // A cancel starts the dialogue again; the broker the user just left is
    // not asked again before the user says so on the address page.
    const auto* event = triggering_event();
    if (dynamic_cast<const EvCancel*>(event) || dynamic_cast<const EvError*>(event) ||
        dynamic_cast<const EvCardLocked*>(event))
        outermost_context().setAddressToConfirm(true);
    if (PreSessionRunLoop::take_smartcard_removed())
        report_smartcard_removed();
    // The sign-in starts over (a card it opened was closed as it left).
    outermost_context().forget_taken_broker_certificate();
    report_session_ended_by_card_removal();
}

// The session before this sign-in ended as its card left the reader; without
// a word the user would see the first page come back for no reason.
void PreSessionState::report_session_ended_by_card_removal()
{
    PreSessionMachine& m = outermost_context();
    PervasiveSessionData& data = m.get_session_data();
    if (!data.session_ended_by_card_removal)
        return;
    data.session_ended_by_card_removal = false;
    // The card is offered again, chosen: the user who puts it back goes on.
    m.set_smartcard_asked(true);
    PreSessionView* view = m.get_pre_session_view();
    if (view && show_presession_error(*view, m.sleeper(), ConnectionBrokerClient::Severity(2), "Smart card",
                                      "The session ended because the smart card was removed.", ""))
        post_event(EvQuit());
}

// The card left while the sign-in waited: every wait ended as cancelled and
// the dialogue starts over here (the card was closed as the sign-in left).
void PreSessionState::report_smartcard_removed()
{
    PreSessionMachine& m = outermost_context();
    client_log(HALV_EVENT_CAT_BROKER, kLogError, HALV_ERR_FAILURE, "The smart card was removed during the sign-in");
    PreSessionView* view = m.get_pre_session_view();
    if (view && show_presession_error(*view, m.sleeper(), ConnectionBrokerClient::Severity(2), "Smart card",
                                      "The smart card was removed. Insert it and sign in again.", ""))
        post_event(EvQuit());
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
