/*
 * Ignores both arguments, so a lock change has no effect here.
 */
#include "in_session/view/MinimalKeyboardState.h"

void MinimalKeyboardState::setLockKey(Lock, bool) {}
