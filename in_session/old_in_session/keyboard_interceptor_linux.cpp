/*
 * Supplies the Linux KeyboardInterceptor: both getInstance calls lead to one shared object.
 */
#include "in_session/old_in_session/keyboard_interceptor_linux.h"

KeyboardInterceptor* KeyboardInterceptor::getInstance()
{
    return KeyboardInterceptorLinux::getInstance();
}

KeyboardInterceptorLinux* KeyboardInterceptorLinux::getInstance()
{
    // Created on first use and never deleted, so it outlives static destruction.
    static KeyboardInterceptorLinux* const instance = new KeyboardInterceptorLinux;
    return instance;
}

bool KeyboardInterceptorLinux::activate(IKeyboardInterceptListener* listener)
{
    return KeyboardInterceptor::activate(listener);
}

bool KeyboardInterceptorLinux::deactivate()
{
    return true;
}
