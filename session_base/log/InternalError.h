#pragma once

// Where an impossible state came from decides what happens next:
enum class InternalErrorCause
{
    // A fault of our own code (a view released twice, an interaction in a
    // state it cannot be in, a session library of other interface versions):
    // nothing the process holds can be trusted any more, so the report goes to
    // the session library, whose report ends the process with status 2 (a
    // test may have replaced the ending).
    OwnCode,
    // Caused by what came from outside: a broker reply, a harness answer, the
    // stored settings, or the order in which those arrived. The sign-in phase
    // is driven by them, so an impossible step there is logged with the place
    // it was found and the caller carries on safely; outside input never ends
    // the client.
    OutsideInput,
};

// The one way to report an internal error. function and line name the place.
void internal_error(const char* function, int line, InternalErrorCause cause);
