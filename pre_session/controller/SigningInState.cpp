/*
 * Leaving the sign-in closes the smart card unless a session is established by then.
 */
#include "pre_session/controller/PreSessionStates.h"

SigningIn::SigningIn(my_context ctx) : my_base(ctx)
{
}

SigningIn::~SigningIn()
{
    PreSessionMachine& m = outermost_context();
    if (!m.is_session_established())
        m.close_smartcard();
}
