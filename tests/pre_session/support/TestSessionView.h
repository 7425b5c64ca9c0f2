#pragma once

#include "session_base/view/View.h"

class PreSessionView;

// The process view as the session loop holds it, carrying a scripted sign-in
// view and nothing else.
class TestSessionView : public View
{
public:
    explicit TestSessionView(PreSessionView& pre_session_view);

    std::string ui_type() const override { return "scripted"; }
    bool set_language(const std::string&) override { return false; }
    PreSessionView* get_the_presession_view() const override { return &m_pre_session_view; }
    void release_the_presession_view(PreSessionView& view) const override;
    InSessionView* get_new_insession_view_instance() const override { return nullptr; }
    StatusInteraction* get_status_interaction() const override { return nullptr; }
    void show_status_window() override {}
    void close_status_window() override {}
    void set_wait_cursor() override {}
    void restore_cursor() override {}
    int exec_view() override { return 0; }
    void exit_view() override {}
    void create_error_interaction(const std::string&, const std::string&) override {}
    void create_error_interaction(const std::string&, const std::string&, const std::string&) override {}
    void create_error_interaction_modal(const std::string&, const std::string&, unsigned) override {}
    void create_warning_interaction_modal(const std::string&, const std::string&) override {}
    std::string get_language() override { return "en_US"; }
    void processEvents() override {}
    QString get_instance_type() override { return QString("scripted"); }

    mutable int releases = 0;
    mutable bool released_other_view = false;

private:
    PreSessionView& m_pre_session_view;
};
