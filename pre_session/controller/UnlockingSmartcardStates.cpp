#include "pre_session/controller/PreSessionStates.h"

#include "pre_session/view/SmartcardPinInteraction.h"
#include "session_base/view/ErrorInteraction.h"

UnlockingSmartcard::UnlockingSmartcard(my_context ctx)
    : UnlockingSmartcardBase(ctx), m_pin(machine().get_smartcard_pin())
{
}

InitializingSmartcard::InitializingSmartcard(my_context ctx) : UnlockingSmartcardBase(ctx)
{
    set_status("Initializing smartcard.");
    client_log(HALV_EVENT_CAT_BROKER, kLogDebug, HALV_OK, "Using smartcard");
    if (initialize_smartcard())
    {
        post(EvNext());
        return;
    }
    client_log(HALV_EVENT_CAT_BROKER, kLogDebug, HALV_ERR_FAILURE, "Fail:smartcard initialization failed");
    post(EvCancel());
}

bool InitializingSmartcard::initialize_smartcard()
{
    set_status("Initializing Smartcard");
    ErrorInteraction* error = view().get_error_interaction(Interaction::translate("INIT_FAILED_NO_SMARTCARD_SUPPORT"),
                                                           ErrorInteraction::ERROR_TYPE_ERROR);
    if (error)
    {
        PreSessionRunLoop loop(view(), machine().sleeper());
        loop.run(*error);
    }
    return false;
}

EnterPin::EnterPin(my_context ctx) : UnlockingSmartcardBase(ctx)
{
    SmartcardPinInteraction* page = view().get_smartcard_pin_interaction(machine().settingsManager());
    if (missing_interaction(page, "smart-card PIN"))
        return;
    top_state().update_security_indicator(*page);
    UnlockingSmartcard& unlocking = context<UnlockingSmartcard>();
    std::string pin = unlocking.get_smartcard_pin();
    unlocking.set_smartcard_pin(std::string());
    page->set_pin(std::string());
    page->set_widget_focus();
    for (;;)
    {
        if (!pin.empty())
        {
            post(EvAccessSmartcard(pin));
            return;
        }
        if (!process_run_loop(*page))
            return;
        pin = page->pin();
    }
}

AccessingSmartcard::AccessingSmartcard(my_context ctx) : UnlockingSmartcardBase(ctx)
{
}

WarnLastChance::WarnLastChance(my_context ctx) : UnlockingSmartcardBase(ctx)
{
    const std::string text = Interaction::translate("Incorrect PIN - one attempt remaining before smartcard will lock.");
    ErrorInteraction* warning = view().get_error_interaction(text, ErrorInteraction::ERROR_TYPE_ERROR);
    if (missing_interaction(warning, "warning"))
        return;
    warning->setErrorMsg(text);
    if (process_run_loop(*warning))
        post(EvNext());
}
