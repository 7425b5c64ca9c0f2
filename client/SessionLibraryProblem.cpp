/*
 * Words the problem in English; NotFound and NotLoadable share one sentence, with the detail in
 * brackets.
 */
#include "client/SessionLibraryProblem.h"

std::string SessionLibraryProblem::line() const
{
    if (kind == Kind::LacksCalls)
        return "the session library " + library + " lacks calls this client makes: " + detail;
    return "the session library " + library + " cannot be loaded (" + detail + ")";
}
