#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include <QLocale>
#include <QObject>
#include <QString>
#include <QTranslator>

#include "session_base/view/PreSessionViewHook.h"
#include "session_base/view/View.h"

class ErrorInteraction_Qt;
class QApplication;
class QWidget;

// What the widget view and the QML view share: the application object, the
// language and translators, the busy cursor, and the error dialogs that any
// thread may ask for.
class QtViewBase : public QObject, public View
{
    Q_OBJECT

public:
    ~QtViewBase() override;

    bool set_language(const std::string& locale) override;
    std::string get_language() override;
    PreSessionView* get_the_presession_view() const override;
    void release_the_presession_view(PreSessionView& view) const override;
    InSessionView* get_new_insession_view_instance() const override;
    void show_status_window() override;
    void close_status_window() override;
    void set_wait_cursor() override;
    void restore_cursor() override;
    int exec_view() override;
    void exit_view() override;
    void processEvents() override;
    void create_error_interaction(const std::string& message, const std::string& context) override;
    void create_error_interaction(const std::string& message1, const std::string& message2,
                                  const std::string& context) override;
    void create_error_interaction_modal(const std::string& message, const std::string& context,
                                        unsigned options) override;
    void create_warning_interaction_modal(const std::string& message, const std::string& context) override;

    // Closes the non-modal error dialog, when there is one. Any thread.
    void close_error_interaction();

    // The non-modal error dialog last shown (null when none).
    ErrorInteraction_Qt* currentErrorDialog() const { return m_error_dialog.get(); }

signals:
    void close_status_window_signal();
    void create_error_interaction_signal(QString err_message);
    void create_error_interaction_modal_signal(QString err_message, QString translation_context, uint options);
    void close_error_interaction_signal();

protected:
    QtViewBase(const QString& application_name, int& argc, char** argv);
    // The constructor steps a derived view runs once its own members exist.
    void finishConstruction(PreSessionViewEntry presession, const std::string& locale);
    // Releases the widgets before the application object goes.
    void releaseWidgets();

    // The window that dialogs stay in front of (none by default).
    virtual QWidget* dialogParentWindow() const;
    // The shown window an alert is centred on, if any.
    QWidget* alertOwnerWindow() const;
    static void centreOn(QWidget& dialog, const QWidget* owner);
    virtual void logModalEntry(const std::string& message);

    PreSessionViewEntry m_presession;

private slots:
    void close_status_window_slot();
    void create_error_interaction_slot(QString err_message);
    void create_error_interaction_modal_slot(QString err_message, QString translation_context, uint options);
    void close_error_interaction_slot();

private:
    void applyStyleSheet();
    bool chooseLocale(const std::string& name);
    bool loadTranslators(const QString& locale_name, const QString& folder);
    // The folder of the client's catalogues for a program in
    // `program_folder`, ending with "/".
    static QString catalogueFolder(const QString& program_folder);
    void loadToolkitCatalogue(const QString& locale_name);
    void runModalDialog(const QString& message, const QString& context, uint options);
    bool onGuiThread() const;

    std::shared_ptr<QApplication> m_application;
    std::shared_ptr<ErrorInteraction_Qt> m_error_dialog;
    std::shared_ptr<ErrorInteraction_Qt> m_modal_dialog;
    bool m_modal_pending = false;
    std::mutex m_request_lock;
    std::mutex m_pending_lock;
    std::condition_variable m_pending_condition;
    QTranslator m_app_translator;
    QTranslator m_qt_translator;
    QTranslator m_qtbase_translator;
    QLocale m_locale;
};
