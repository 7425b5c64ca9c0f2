#pragma once

#include <string>

#include "pre_session/view/SecurityIndicatorInteraction.h"

// Asks for the old password and the new one twice. OK stays disabled until
// both new entries are equal and neither old nor new is empty.
class PasswordChangeInteraction : public SecurityIndicatorInteraction
{
public:
    ~PasswordChangeInteraction() override {}

    // The line above the boxes.
    virtual void set_info(const std::string& text) = 0;
    virtual std::string old_pwd() = 0;
    virtual void set_old_pwd(const std::string& password) = 0;
    virtual std::string new_pwd1() = 0;
    virtual void set_new_pwd1(const std::string& password) = 0;
    virtual std::string new_pwd2() = 0;
    virtual void set_new_pwd2(const std::string& password) = 0;
    virtual void set_widget_focus() = 0;
    virtual bool verify_matching_pwds() = 0;
    virtual void set_enable_clear_err(bool enable) = 0;
};
