#pragma once

#include <memory>
#include <string>

#include <QString>

class InSessionView;
class PreSessionView;
class SessionEvents;
class StatusInteraction;

// The one user interface of the process: owns the toolkit application and its
// message loop and hands out the sign-in view, in-session views, the status
// window and error dialogs. Created once at start-up, deleted at exit.
//
// Threads: everything runs on the thread that created the view, except
// close_status_window() and the create_*_interaction*() calls, which any
// thread may make.
class View
{
public:
    explicit View(const std::string& application_name);
    virtual ~View();

    virtual std::string ui_type() const = 0;
    // locale: a language code, optionally followed by "_" and a country code.
    // True only when the locale changed and both translation files loaded.
    virtual bool set_language(const std::string& locale) = 0;
    virtual PreSessionView* get_the_presession_view() const = 0;
    virtual void release_the_presession_view(PreSessionView& view) const = 0;
    virtual void showPreSessionView(bool show) const;
    // The caller owns the result; give it back with release_insession_view_instance.
    virtual InSessionView* get_new_insession_view_instance() const = 0;
    virtual void release_insession_view_instance(InSessionView** view) const;
    // Created on first call; valid as long as the view lives.
    virtual StatusInteraction* get_status_interaction() const = 0;
    // Where the session code reports what the view wants to hear of a
    // session; null (the default) for a view that wants nothing. Valid as
    // long as the view lives.
    virtual SessionEvents* sessionEvents();
    virtual void show_status_window() = 0;
    virtual void close_status_window() = 0;
    virtual void set_wait_cursor() = 0;
    virtual void restore_cursor() = 0;
    virtual int exec_view() = 0;
    virtual void exit_view() = 0;
    virtual bool isApplicationClosing();
    // Non-modal; returns at once.
    virtual void create_error_interaction(const std::string& message, const std::string& context) = 0;
    // Shows "message1: message2", both translated in context.
    virtual void create_error_interaction(const std::string& message1, const std::string& message2,
                                          const std::string& context) = 0;
    // Modal; returns once the user has dismissed the dialog.
    virtual void create_error_interaction_modal(const std::string& message, const std::string& context,
                                                unsigned options) = 0;
    virtual void create_warning_interaction_modal(const std::string& message, const std::string& context) = 0;
    // "en_US" form.
    virtual std::string get_language() = 0;
    virtual void processEvents() = 0;
    virtual QString get_instance_type() = 0;

    std::string applicationName() const;

protected:
    mutable std::shared_ptr<StatusInteraction> m_status_interaction;

private:
    std::string m_application_name;
};
