#pragma once

#include "pre_session/controller/PreSessionStateBase.h"

struct ProbeUrl;

// The sign-in from the check of an address to a session: the check, the
// connection to the broker (the card's unlocking in it), the authentication
// and the desktop list. The card a sign-in opens is held only in here; the
// exit from here closes it on every road but a session (Cancel, Decline,
// STOP, Escape, BACK, an error, a removed card, a lost broker, the window
// closed), so that the next sign-in asks for its PIN again. The states that
// log out of a broker lie outside: the user has left the sign-in then.
struct SigningIn : sc::state<SigningIn, PreSessionState, ProbeUrl>
{
    explicit SigningIn(my_context ctx);
    ~SigningIn();
};
