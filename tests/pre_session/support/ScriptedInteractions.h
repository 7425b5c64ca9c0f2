/*
 * Page doubles for the sign-in dialogs that draw nothing: they keep what the program sets in
 * public fields, which a script can also write in place of a user typing. Scripted supplies the
 * kind name, the result and the finished flag, ScriptedIndicator adds the security indicator, and
 * the concrete classes add the inputs of one page. A script first fills the fields and then calls
 * answer(), after which whoever polls isFinished() can read the result and the inputs. Nothing
 * resets a page on its own, so values from one showing are still there at the next.
 */
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pre_session/view/BrokerUrlInteraction.h"
#include "pre_session/view/CertFailInteraction.h"
#include "pre_session/view/ConnectionManagerInteraction.h"
#include "pre_session/view/DisclaimerInteraction.h"
#include "pre_session/view/DomainLoginInteraction.h"
#include "pre_session/view/EnterPinInteraction.h"
#include "pre_session/view/EnterTokenInteraction.h"
#include "pre_session/view/PasswordChangeInteraction.h"
#include "pre_session/view/RsaPasscodeInteraction.h"
#include "pre_session/view/SmartcardCertSelectInteraction.h"
#include "pre_session/view/SmartcardPinInteraction.h"
#include "pre_session/view/VmListInteraction.h"
#include "pre_session/view/WaitForNextTokenInteraction.h"
#include "session_base/settings/SavedConnectionInfo.h"
#include "session_base/view/ErrorInteraction.h"
#include "session_base/view/StatusInteraction.h"

// What every scripted page shares: a kind name the script refers to, and a
// way for the script to answer it.
class ScriptedPage
{
public:
    // ScriptedPage is not derived from Interaction, so getting from one to the other takes a
    // dynamic_cast across the whole object. That works because both are bases of the same page.
    virtual ~ScriptedPage() {}
    virtual const std::string& kind() const = 0;
    // An implementation has to store the result and also mark the page finished, since a page that
    // is not finished still counts as waited on.
    virtual void answer(Interaction::EResultType result) = 0;
};

// Base is the interaction interface being imitated. This layer overrides the part the pages have
// in common, and a derived class overrides what is particular to its Base.
template <class Base>
class Scripted : public Base, public ScriptedPage
{
public:
    // The first argument is the kind and the rest go to the constructor of Base unchanged, so
    // Scripted("address", controller) builds its Base from controller.
    template <class... Args>
    explicit Scripted(std::string kind, Args&&... args) : Base(std::forward<Args>(args)...), m_kind(std::move(kind))
    {
    }

    // Showing and hiding are counted rather than kept as a flag, so a test can tell a page shown
    // twice from one shown once.
    void show_interaction() override { ++shown; }
    void hide_interaction() override { ++hidden; }
    Interaction::EResultType result_interaction() const override { return m_result; }
    // Storing a result this way does not finish the page; answer() does both.
    void set_result_interaction(Interaction::EResultType result) override { m_result = result; }
    bool isFinished() const override { return m_finished; }
    // Passing false makes an answered page wait again, but the result of the earlier answer stays
    // until it is overwritten.
    void setFinished(bool finished) override { m_finished = finished; }
    // Quitting takes the same path as a scripted answer, so the page ends up finished with
    // RESULT_QUIT.
    void setQuit() override { answer(Interaction::RESULT_QUIT); }

    const std::string& kind() const override { return m_kind; }
    void answer(Interaction::EResultType result) override
    {
        m_result = result;
        m_finished = true;
    }

    int shown = 0;
    int hidden = 0;

private:
    std::string m_kind;
    // Stays RESULT_NONE until answer() or set_result_interaction() is called.
    Interaction::EResultType m_result = Interaction::RESULT_NONE;
    bool m_finished = false;
};

// For pages that also show how secure the connection is. The constructor is inherited, so the kind
// still comes first and the arguments of Base follow.
template <class Base>
class ScriptedIndicator : public Scripted<Base>
{
public:
    using Scripted<Base>::Scripted;

    // Only the latest level and text are kept; indicator_sets tells how often they were set.
    void setSecurityIndicator(SecurityIndicatorInteraction::ESecurityLevel level, const std::string& text) override
    {
        m_level = level;
        m_text = text;
        ++indicator_sets;
    }
    SecurityIndicatorInteraction::ESecurityLevel security_level() const override { return m_level; }
    std::string security_text() const override { return m_text; }

    int indicator_sets = 0;

private:
    // The starting level is a real level too, so a test needs indicator_sets above 0 to know that
    // SECURITY_ERROR was actually set.
    SecurityIndicatorInteraction::ESecurityLevel m_level = SecurityIndicatorInteraction::SECURITY_ERROR;
    std::string m_text;
};

// Keeps the whole history of status texts instead of the current one, which is texts.back() once
// something has been set.
class ScriptedStatus : public Scripted<StatusInteraction>
{
public:
    ScriptedStatus() : Scripted("status") {}
    void set_my_status_text(const std::string& text, const std::string& source) override
    {
        // Both lists grow together, so sources[i] belongs to texts[i].
        texts.push_back(text);
        sources.push_back(source);
    }
    std::vector<std::string> texts;
    std::vector<std::string> sources;
};

// Unlike the pages that are reused, one of these is made for each error, with its text and type
// given at construction.
class ScriptedError : public Scripted<ErrorInteraction>
{
public:
    ScriptedError(const std::string& text, ErrorInteraction::ErrorType type) : Scripted("error"), text(text), type(type)
    {
    }
    void setOptions(unsigned) override {}
    // The three setters differ only in name here: each replaces the text, and none of them changes
    // type.
    void setErrorMsg(const std::string& message) override { set_text(message); }
    void setInfoMsg(const std::string& message) override { set_text(message); }
    void setWarningMsg(const std::string& message) override { set_text(message); }

    std::string text;
    ErrorInteraction::ErrorType type;
    // Told about every later change of the text.
    std::function<void(const std::string&)> on_text;

private:
    // The text is stored before the listener runs, so a listener that reads the page sees the new
    // text. The text given to the constructor does not pass through here and is not announced.
    void set_text(const std::string& message)
    {
        text = message;
        if (on_text)
            on_text(message);
    }
};

// Has no inputs of its own; a script can only finish it with a result.
class ScriptedLaunch : public Scripted<Interaction>
{
public:
    ScriptedLaunch() : Scripted("launch") {}
};

class ScriptedConnectionManager : public Scripted<ConnectionManagerInteraction>
{
public:
    ScriptedConnectionManager() : Scripted("saved connections") {}
    // Keeps the pointer and not a copy, so the list has to outlive any reading of connections.
    void setSavedConnections(const std::vector<SavedConnectionInfo>* list) override { connections = list; }
    std::string selectedSavedConnectionName() override { return selected; }
    void display() override {}
    // What the program sets goes to editing_set, while getEditing() returns editing, which the
    // script controls. The two values therefore never overwrite each other.
    void setEditing(bool edit) override { editing_set = edit; }
    void setEditConnection(std::string name) override { edit_connection = name; }
    bool getEditing() override { return editing; }
    std::string getEditConnection() override { return edit_connection; }

    const std::vector<SavedConnectionInfo>* connections = nullptr;
    std::string selected;
    bool editing = false;
    bool editing_set = false;
    std::string edit_connection;
};

class ScriptedBrokerUrl : public Scripted<BrokerUrlInteraction>
{
public:
    explicit ScriptedBrokerUrl(PreSessionController* controller) : Scripted("address", controller) {}
    void setBrokerUrl(const std::string& text) override { url = text; }
    void setOrigIndex(int index) override { orig_index = index; }
    // The list is borrowed, as in ScriptedConnectionManager.
    void setSavedConnections(const std::vector<SavedConnectionInfo>* list) override { connections = list; }
    void setConnectionName(const std::string& text) override { name = text; }
    void setDirectConnection(bool value) override { direct = value; }
    void enableBackButton(bool enable) override { back_enabled = enable; }
    void enableSaveButton(bool enable) override { save_enabled = enable; }
    std::string getBrokerUrl() override { return url; }
    std::string getConnectionName() override { return name; }
    bool isDirectConnection() override { return direct; }
    bool isEditing() const override { return editing; }
    void setEditing(bool edit) override { editing = edit; }
    // Recent servers are neither loaded nor saved, so url holds only what the program or the
    // script put there.
    void load_recent_servers() override {}
    void save_recent_servers() override {}
    void display() override {}

    std::string url;
    std::string name;
    bool direct = false;
    // -1 means that no index has been set; 0 would already be a valid position in a list.
    int orig_index = -1;
    bool back_enabled = false;
    bool save_enabled = false;
    bool editing = false;
    const std::vector<SavedConnectionInfo>* connections = nullptr;
};

// The fields describe the rejected certificate and are written by the view each time it hands out
// this page.
class ScriptedCertFail : public ScriptedIndicator<CertFailInteraction>
{
public:
    ScriptedCertFail() : ScriptedIndicator("certificate") {}
    bool can_continue = false;
    std::string reason;
    std::string host;
    Security::X509CertInfo cert;
};

class ScriptedDomainLogin : public ScriptedIndicator<DomainLoginInteraction>
{
public:
    explicit ScriptedDomainLogin(std::weak_ptr<SettingsManager> settings) : ScriptedIndicator("login", settings) {}
    // Only recorded: set_username() and direct writes to user still work, so a test has to check
    // this flag itself.
    void set_readonly_username(bool readonly) override { username_readonly = readonly; }
    std::string username() override { return user; }
    void set_username(const std::string& text) override { user = text; }
    std::string password() override { return pass; }
    void set_password(const std::string& text) override { pass = text; }
    std::string domain() override { return selected_domain; }
    // With the list {"A", "B"}, index 1 selects "B", while -1 or 2 selects nothing and leaves
    // selected_domain as it was, even if that name is not in the new list.
    void set_domains(const std::vector<std::string>& list, int index) override
    {
        domains = list;
        domain_index = index;
        if (index >= 0 && index < static_cast<int>(list.size()))
            selected_domain = list[index];
    }
    // A name that is not among the offered domains is ignored and the earlier selection stays.
    void select_domain(const std::string& text) override
    {
        for (const std::string& entry : domains)
            if (entry == text)
                selected_domain = text;
    }
    void set_enable_clear_err(bool enable) override { clear_err = enable; }
    // Counts the request without filling in any user or domain.
    void load_recent_login_details() override { ++recent_loaded; }
    void set_widget_focus() override { ++focused; }

    std::string user;
    std::string pass;
    std::string selected_domain;
    std::vector<std::string> domains;
    int domain_index = -1;
    bool username_readonly = false;
    bool clear_err = false;
    int recent_loaded = 0;
    int focused = 0;
};

class ScriptedPasswordChange : public ScriptedIndicator<PasswordChangeInteraction>
{
public:
    ScriptedPasswordChange() : ScriptedIndicator("password change") {}
    void set_info(const std::string& text) override { info = text; }
    std::string old_pwd() override { return old_password; }
    void set_old_pwd(const std::string& text) override { old_password = text; }
    std::string new_pwd1() override { return new_password1; }
    void set_new_pwd1(const std::string& text) override { new_password1 = text; }
    std::string new_pwd2() override { return new_password2; }
    void set_new_pwd2(const std::string& text) override { new_password2 = text; }
    void set_widget_focus() override { ++focused; }
    // A plain comparison, so two empty entries match as well. The old password plays no part.
    bool verify_matching_pwds() override { return new_password1 == new_password2; }
    void set_enable_clear_err(bool enable) override { clear_err = enable; }

    std::string info;
    std::string old_password;
    std::string new_password1;
    std::string new_password2;
    int focused = 0;
    bool clear_err = false;
};

class ScriptedVmList : public ScriptedIndicator<VmListInteraction>
{
public:
    ScriptedVmList() : ScriptedIndicator("desktops") {}
    // The list is copied, so the script can still pick an id from it after the caller's list is
    // gone.
    void set_desktop_list(const std::vector<ConnectionBrokerClient::DesktopInfo>& list) override { desktops = list; }
    // The id is not checked against desktops, which lets a script choose a desktop that was never
    // offered.
    void set_desktop_id(const std::string& id) override { chosen_id = id; }
    std::string desktop_id() override { return chosen_id; }
    void setViewWindowed(bool value) override { windowed = value; }
    bool getViewWindowed() override { return windowed; }
    void setEditing(bool edit) override { editing = edit; }
    void setSelectedCell(const std::string& name) override { selected_cell = name; }
    std::string getSelectedCell() override { return selected_cell; }

    std::vector<ConnectionBrokerClient::DesktopInfo> desktops;
    std::string chosen_id;
    std::string selected_cell;
    bool windowed = false;
    bool editing = false;
};

// The user name and the passcode are separate fields, and both keep their values when the page is
// shown again.
class ScriptedRsaPasscode : public ScriptedIndicator<RsaPasscodeInteraction>
{
public:
    ScriptedRsaPasscode() : ScriptedIndicator("passcode") {}
    void set_readonly_username(bool readonly) override { username_readonly = readonly; }
    std::string username() override { return user; }
    void set_username(const std::string& text) override { user = text; }
    std::string passcode() override { return code; }
    void set_passcode(const std::string& text) override { code = text; }
    void set_widget_focus() override { ++focused; }

    std::string user;
    std::string code;
    bool username_readonly = false;
    int focused = 0;
};

class ScriptedSmartcardPin : public ScriptedIndicator<SmartcardPinInteraction>
{
public:
    ScriptedSmartcardPin() : ScriptedIndicator("smart-card pin") {}
    // Moves the PIN out and leaves value empty, so a second call without a new entry yields an
    // empty PIN. A script has to fill value again for each attempt.
    SecretString take_pin() override { return SecretString(std::exchange(value, std::string())); }
    void clear_pin() override { value.clear(); }
    void set_widget_focus() override { ++focused; }
    void set_card_label(const std::string& text) override { label = text; }
    void set_notice(const std::string& text) override { notice = text; }
    // Recorded for tests only; take_pin() returns value whether or not a PIN pad is in use.
    void set_pin_pad(bool on) override { pin_pad = on; }
    std::string value;
    std::string label;
    std::string notice;
    bool pin_pad = false;
    int focused = 0;
};

class ScriptedEnterPin : public Scripted<EnterPinInteraction>
{
public:
    explicit ScriptedEnterPin(std::weak_ptr<SettingsManager> settings) : Scripted("new pin", settings) {}
    std::string pin1() override { return first; }
    void set_pin1(const std::string& text) override { first = text; }
    std::string pin2() override { return second; }
    void set_pin2(const std::string& text) override { second = text; }
    void set_widget_focus() override { ++focused; }
    // Two empty PINs count as matching, and neither length nor characters are checked.
    bool verify_matching_PINs() override { return first == second; }
    std::string first;
    std::string second;
    int focused = 0;
};

// The token stays in value after it is read, unlike the PIN of ScriptedSmartcardPin.
class ScriptedEnterToken : public Scripted<EnterTokenInteraction>
{
public:
    ScriptedEnterToken() : Scripted("token") {}
    std::string token() override { return value; }
    void set_token(const std::string& text) override { value = text; }
    void set_widget_focus() override { ++focused; }
    std::string value;
    int focused = 0;
};

// Carries no input, so the result is all that a script can give.
class ScriptedWaitForNextToken : public Scripted<WaitForNextTokenInteraction>
{
public:
    explicit ScriptedWaitForNextToken(std::weak_ptr<SettingsManager> settings) : Scripted("wait for token", settings) {}
    void set_widget_focus() override { ++focused; }
    int focused = 0;
};

class ScriptedDisclaimer : public Scripted<DisclaimerInteraction>
{
public:
    ScriptedDisclaimer() : Scripted("disclaimer") {}
    void set_disclaimer(const std::string& value) override { text = value; }
    bool get_accepted() const override { return accepted; }
    std::string text;
    // Starts as true, so a step that only finishes the page accepts the disclaimer; a script that
    // declines has to set this to false first.
    bool accepted = true;
};

class ScriptedCertSelect : public Scripted<SmartcardCertSelectInteraction>
{
public:
    ScriptedCertSelect() : Scripted("certificate selection") {}
    // Each new list selects its first entry again, so a choice made by the script has to come
    // after this call. An empty list gives -1.
    void set_certificates(const std::vector<SmartcardCertificateChoice>& offered) override
    {
        certificates = offered;
        selected = offered.empty() ? -1 : 0;
    }
    void set_card_label(const std::string& label) override { card_label = label; }
    // An index into certificates, or -1 when there is nothing to choose.
    int selected_index() const override { return selected; }
    std::vector<SmartcardCertificateChoice> certificates;
    std::string card_label;
    int selected = -1;
};
