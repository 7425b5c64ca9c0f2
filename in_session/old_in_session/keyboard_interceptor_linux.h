#pragma once

#include "in_session/keyboard/keyboard_interceptor.h"

// The Linux interceptor takes nothing from the platform: keys reach the
// session windows as ordinary key events. Deactivating keeps the listener,
// since nothing is ever delivered to it, and the host's repeat values are not
// applied.
class KeyboardInterceptorLinux : public KeyboardInterceptor
{
public:
    static KeyboardInterceptorLinux* getInstance();

    bool activate(IKeyboardInterceptListener* listener) override;
    bool deactivate() override;
};
