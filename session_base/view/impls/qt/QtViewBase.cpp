/*
 * Carries what the widget and QML views share: the application object, language, status window,
 * message loop and error dialogs. Requests that may come from a worker thread are emitted as
 * signals and served by slots in the thread this object lives in, since widgets may only be used
 * there. A plain error dialog is shown without waiting; a modal one holds the calling worker until
 * the user has answered. The dialogs are kept in shared pointers that releaseWidgets() drops.
 */
#include "session_base/view/impls/qt/QtViewBase.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QScreen>
#include <QThread>

#include "session_base/log/ClientLog.h"
#include "session_base/log/InternalError.h"
#include "session_base/view/StatusInteraction.h"
#include "session_base/view/impls/qt/ErrorInteraction_Qt.h"
#include "session_base/view/impls/qt/InSessionView_Qt.h"
#include "session_base/view/impls/qt/WindowPlacement.h"
#include "session_base/view/impls/qt/scroll_area_accessibility.h"

QtViewBase::QtViewBase(const QString& application_name, int& argc, char** argv)
    : View(application_name.toStdString()),
      m_application(std::make_shared<QApplication>(argc, argv)),
      m_locale(QLocale::system())
{
    // Before the first dialog: its scroll areas must be safe to read.
    install_scroll_area_accessibility();
    // Automatic connections: emitted on the GUI thread they call the slot at once, emitted on
    // another they queue it for the GUI thread's event loop.
    connect(this, &QtViewBase::close_status_window_signal, this, &QtViewBase::close_status_window_slot);
    connect(this, &QtViewBase::create_error_interaction_signal, this,
            &QtViewBase::create_error_interaction_slot);
    connect(this, &QtViewBase::create_error_interaction_modal_signal, this,
            &QtViewBase::create_error_interaction_modal_slot);
    connect(this, &QtViewBase::close_error_interaction_signal, this, &QtViewBase::close_error_interaction_slot);
}

void QtViewBase::finishConstruction(PreSessionViewEntry presession, const std::string& locale)
{
    // A missing style sheet is only logged; the dialogs then keep the toolkit's default look.
    applyStyleSheet();
    m_presession = std::move(presession);
    // Source texts and 8-bit strings are UTF-8, which is the toolkit's own
    // encoding: nothing to install.
    set_language(locale);
}

void QtViewBase::applyStyleSheet()
{
    QFile sheet(QStringLiteral(":/stylesheet/stylesheet.qss"));
    if (!sheet.open(QIODevice::ReadOnly | QIODevice::Text))
    {
        client_log(HALV_EVENT_CAT_BROKER, kLogError, HALV_ERR_FAILURE, "The dialogs' style sheet is missing.");
        return;
    }
    m_application->setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

QtViewBase::~QtViewBase()
{
    releaseWidgets();
}

// Widgets must be destroyed while the QApplication still exists. Calling this twice does no harm,
// as it only empties the pointers.
void QtViewBase::releaseWidgets()
{
    m_presession = PreSessionViewEntry();
    m_modal_dialog.reset();
    m_error_dialog.reset();
    m_status_interaction.reset();
}

bool QtViewBase::onGuiThread() const
{
    // thread() is the thread this object belongs to, the one that constructed it unless it was
    // moved.
    return QThread::currentThread() == thread();
}

// No parent by default; a view with a window of its own overrides this, and callers must cope with
// null.
QWidget* QtViewBase::dialogParentWindow() const
{
    return nullptr;
}

// During a session the view's own window is hidden or elsewhere: an alert
// belongs to the window the user works in, the session's.
QWidget* QtViewBase::alertOwnerWindow() const
{
    // The type test leaves out dialogs, popups and tool tips, so an alert does not attach itself
    // to another dialog that may close first.
    const auto shownMainWindow = [](const QWidget* window) {
        return window && window->isVisible() && window->windowType() == Qt::Window;
    };
    QWidget* active = QApplication::activeWindow();
    if (shownMainWindow(active))
        return active;
    QWidget* own = dialogParentWindow();
    if (shownMainWindow(own))
        return own;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (shownMainWindow(window))
            return window;
    // May be null or a hidden window: setTransientParentWindow() ignores null, and centreOn()
    // leaves the dialog alone in both cases.
    return own;
}

// Left to itself, a dialog without a parent widget is centred on the screen,
// half outside a window that is not.
void QtViewBase::centreOn(QWidget& dialog, const QWidget* owner)
{
    if (!owner || !owner->isVisible())
        return;
    // The dialog is framed like the window, as far as can be known before
    // it shows; a move places its frame.
    const QMargins frame = window_placement::frameOf(*owner);
    QRect place(QPoint(), dialog.size());
    place.moveCenter(owner->geometry().center());
    // From the position of the contents to that of the frame. With the owner's centre at (500,
    // 400), a dialog of 401 x 201 starts at (300, 300); a frame of 8 left and 30 on top moves this
    // to (292, 270).
    place.translate(-frame.left(), -frame.top());
    const QScreen* screen = owner->screen();
    if (screen)
        place = window_placement::placed(place, screen->availableGeometry(), frame);
    dialog.move(place.topLeft());
}

// ---------------------------------------------------------------- language

bool QtViewBase::chooseLocale(const std::string& name)
{
    const QString wanted = QString::fromStdString(name);
    // An empty name means "keep the current locale", at first the system's.
    if (wanted.isEmpty() || wanted == m_locale.name())
        return false;
    const QList<QLocale> all = QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    client_log(HALV_EVENT_CAT_BROKER, kLogCritical, HALV_OK, "There are %d locales.", static_cast<int>(all.size()));
    for (const QLocale& candidate : all)
    {
        client_log(HALV_EVENT_CAT_BROKER, kLogCritical, HALV_OK, "Examining locale %s.", qPrintable(candidate.name()));
        // A prefix is enough: "de" takes the first listed locale whose name starts so, such as a
        // "de_" one. Case counts, so "DE" finds none and m_locale stays as it was.
        if (candidate.name().startsWith(wanted, Qt::CaseSensitive))
        {
            m_locale = candidate;
            QLocale::setDefault(candidate);
            return true;
        }
    }
    return false;
}

bool QtViewBase::set_language(const std::string& locale)
{
    // Copied first, because chooseLocale() overwrites m_locale and the log names both.
    const QLocale previous = m_locale;
    const bool changed = chooseLocale(locale);
    const QByteArray name = m_locale.name().toUtf8();
    const QByteArray language = QLocale::languageToString(m_locale.language()).toUtf8();
    if (changed)
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Locale is \"%s\" (%s), changed from \"%s\".",
                   name.constData(), language.constData(), qPrintable(previous.name()));
    else
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Locale is \"%s\" (%s).", name.constData(),
                   language.constData());
    const QString folder = QDir::toNativeSeparators(catalogueFolder(QCoreApplication::applicationDirPath()));
    // Done even if the locale did not change: the first call may come with an empty name, and the
    // system locale's catalogues still have to be loaded.
    const bool loaded = loadTranslators(m_locale.name(), folder);
    // False does not mean that nothing happened: the locale may have changed while one of the two
    // catalogues was not found.
    return changed && loaded;
}

QString QtViewBase::catalogueFolder(const QString& program_folder)
{
    // Beside the program in a build tree (and on Windows); in the data folder
    // of the prefix the program is installed in.
    const QString beside = program_folder + "/localization/";
    const QString installed = program_folder + "/../share/vorix_client/localization/";
    // The installed folder is used only if it exists and the one beside the program does not. With
    // neither present the answer is the folder beside the program, and loading from it fails.
    return QDir(beside).exists() || !QDir(installed).exists() ? beside : installed;
}

bool QtViewBase::loadTranslators(const QString& locale_name, const QString& folder)
{
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Loading translator from path %s", qPrintable(folder));
    // The folder must end in a separator, as the file name is simply appended: "vorix_" and
    // "de_DE" give "vorix_de_DE" in it.
    const bool app_loaded = m_app_translator.load(folder + "vorix_" + locale_name);
    // The application keeps just a pointer to an installed translator, which is why the
    // translators are members and not locals.
    if (app_loaded)
        QCoreApplication::installTranslator(&m_app_translator);
    const QString qt_file = folder + "qt_" + locale_name;
    const bool qt_loaded = m_qt_translator.load(qt_file);
    if (qt_loaded)
        QCoreApplication::installTranslator(&m_qt_translator);
    loadToolkitCatalogue(locale_name);
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "vorix_kelm_client locale file %s successfully loaded.",
               app_loaded ? "was" : "wasn't");
    if (!qt_loaded)
    {
        if (locale_name.startsWith("en", Qt::CaseInsensitive))
            client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Not loading translations for English locale %s",
                       qPrintable(locale_name));
        else
            client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_ERR_FAILURE, "Failed to locate translation: %s",
                       qPrintable(qt_file));
    }
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "QT system locale file %s successfully loaded.",
               qt_loaded ? "was" : "wasn't");
    // The toolkit's own catalogue is not part of the result; without it only standard texts such
    // as button labels stay untranslated.
    return app_loaded && qt_loaded;
}

void QtViewBase::loadToolkitCatalogue(const QString& locale_name)
{
    // The toolkit's own texts (standard buttons and the like), as the
    // system's translation package installs them.
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const bool loaded = m_qtbase_translator.load("qtbase_" + locale_name, folder);
    if (loaded)
        QCoreApplication::installTranslator(&m_qtbase_translator);
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "The toolkit's catalogue for %s %s found in %s.",
                      qPrintable(locale_name), loaded ? "was" : "wasn't", qPrintable(folder));
}

std::string QtViewBase::get_language()
{
    return m_locale.name().toLatin1().toStdString();
}

// ---------------------------------------------------------------- views

PreSessionView* QtViewBase::get_the_presession_view() const
{
    // Remains owned by m_presession; null when no sign-in view was made or after releaseWidgets().
    return m_presession.view.get();
}

// Deletes nothing, as the view lives on in m_presession; a view other than that one is reported as
// an internal error.
void QtViewBase::release_the_presession_view(PreSessionView& view) const
{
    if (&view != m_presession.view.get())
        internal_error("release_the_presession_view", __LINE__, InternalErrorCause::OwnCode);
}

InSessionView* QtViewBase::get_new_insession_view_instance() const
{
    // A new object on each call, with no pointer kept here. The cast is needed because this method
    // is const while the in-session view takes a non-const View.
    return new InSessionView_Qt(const_cast<QtViewBase*>(this));
}

// ---------------------------------------------------------------- status and cursor

void QtViewBase::show_status_window()
{
    // A direct call without a signal, unlike closing, so it belongs on the GUI thread.
    get_status_interaction()->show_interaction();
}

void QtViewBase::close_status_window()
{
    emit close_status_window_signal();
}

void QtViewBase::close_status_window_slot()
{
    if (!m_status_interaction)
        return;
    // Takes one wait cursor off the application's stack; with none set it has no effect.
    QApplication::restoreOverrideCursor();
    m_status_interaction->hide_interaction();
}

void QtViewBase::set_wait_cursor()
{
    // Override cursors stack up: each call here needs one restore before the normal cursor is
    // back.
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void QtViewBase::restore_cursor()
{
    QApplication::restoreOverrideCursor();
}

// ---------------------------------------------------------------- message loop

int QtViewBase::exec_view()
{
    return QApplication::exec();
}

void QtViewBase::exit_view()
{
    // Makes exec_view() return 0 once control is back in the event loop.
    QApplication::exit(0);
}

void QtViewBase::processEvents()
{
    // Handles user input and queued slots too, so a dialog may open or state may change before
    // this returns.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// ---------------------------------------------------------------- error dialogs

void QtViewBase::create_error_interaction(const std::string& message, const std::string& context)
{
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "ENTRY create_error_interaction");
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_ERR_FAILURE, "Error message : %s", message.c_str());
    // Emitted before the error signal, so the status window is hidden by the time the dialog
    // appears, also when both are queued from a worker.
    close_status_window();
    const QString translated = QCoreApplication::translate(context.c_str(), message.c_str());
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_ERR_FAILURE, "Error message, through QString :%s",
               translated.toUtf8().constData());
    emit create_error_interaction_signal(translated);
}

void QtViewBase::create_error_interaction(const std::string& message1, const std::string& message2,
                                          const std::string& context)
{
    // The parts are translated one by one, so the catalogue needs "message1" and "message2" but
    // not their combination.
    const QString text = QCoreApplication::translate(context.c_str(), message1.c_str()) + QStringLiteral(": ") +
                         QCoreApplication::translate(context.c_str(), message2.c_str());
    emit create_error_interaction_signal(text);
}

void QtViewBase::create_error_interaction_slot(QString err_message)
{
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "ENTRY create_error_interaction_slot");
    // The previous dialog goes with its last reference.
    m_error_dialog = std::make_shared<ErrorInteraction_Qt>(QString::fromStdString(applicationName()),
                                                           err_message.toStdString());
    m_error_dialog->setFixedSize(m_error_dialog->size());
    // Has to precede showing; a view without a parent window passes null, which is ignored.
    m_error_dialog->setTransientParentWindow(dialogParentWindow());
    QApplication::restoreOverrideCursor();
    m_error_dialog->show_interaction();
}

void QtViewBase::close_error_interaction()
{
    emit close_error_interaction_signal();
}

void QtViewBase::close_error_interaction_slot()
{
    if (!m_error_dialog)
        return;
    // A close from code is not spontaneous, so it does not count as the user's frame close.
    m_error_dialog->close();
    m_error_dialog.reset();
}

// Virtual, so that a derived view can log the entry its own way.
void QtViewBase::logModalEntry(const std::string& message)
{
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "ENTRY create_error_interaction_modal");
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_ERR_FAILURE, "Error message : %s", message.c_str());
}

void QtViewBase::create_error_interaction_modal(const std::string& message, const std::string& context,
                                                unsigned options)
{
    close_status_window();
    logModalEntry(message);
    const QString text = QString::fromStdString(message);
    const QString translation_context = QString::fromStdString(context);
    if (onGuiThread())
    {
        // Served at once, without the request lock: a worker holding that lock
        // waits for a dialog that only this thread can run.
        runModalDialog(text, translation_context, options);
        return;
    }
    // Admits one worker at a time, because all share the single pending flag. It is held until the
    // answer is there, so other workers queue up here.
    std::lock_guard<std::mutex> request(m_request_lock);
    {
        std::lock_guard<std::mutex> pending(m_pending_lock);
        // Set before the signal goes out; set later, it could overwrite the slot's "done" and the
        // worker would wait for ever. The lock is released again first, since the slot needs it to
        // clear the flag.
        m_modal_pending = true;
    }
    emit create_error_interaction_modal_signal(text, translation_context, options);
    std::unique_lock<std::mutex> pending(m_pending_lock);
    // The condition covers both a wake-up without cause and a dialog that was answered before the
    // wait began.
    m_pending_condition.wait(pending, [this] { return !m_modal_pending; });
}

void QtViewBase::create_warning_interaction_modal(const std::string& message, const std::string& context)
{
    // Option 2 selects the warning look in ErrorInteraction_Qt::setOptions().
    create_error_interaction_modal(message, context, 2);
}

void QtViewBase::create_error_interaction_modal_slot(QString err_message, QString translation_context, uint options)
{
    // Returns only when the dialog is closed; clearing the flag afterwards is what lets the
    // waiting worker continue.
    runModalDialog(err_message, translation_context, options);
    {
        std::lock_guard<std::mutex> pending(m_pending_lock);
        m_modal_pending = false;
    }
    m_pending_condition.notify_all();
}

void QtViewBase::runModalDialog(const QString& message, const QString& context, uint options)
{
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "ENTRY create_error_interaction_modal_slot");
    // Held in locals because translate() takes raw pointers into these bytes.
    const QByteArray context_utf8 = context.toUtf8();
    const QByteArray message_utf8 = message.toUtf8();
    const QString translated = QCoreApplication::translate(context_utf8.constData(), message_utf8.constData());
    // A GUI-thread request may nest inside a worker's dialog; each keeps its own.
    auto dialog = std::make_shared<ErrorInteraction_Qt>(QString::fromStdString(applicationName()),
                                                        translated.toStdString());
    // If dialog A is open and B nests inside it, outer is A while B runs and A becomes current
    // again afterwards; for the outermost dialog it is null.
    std::shared_ptr<ErrorInteraction_Qt> outer = m_modal_dialog;
    m_modal_dialog = dialog;
    // Drops a wait cursor, so the user sees a normal one over the dialog.
    QApplication::restoreOverrideCursor();
    dialog->setFixedSize(dialog->size());
    dialog->setOptions(options);
    // Asked before the dialog shows, while the window the user was working in can still be the
    // active one.
    QWidget* owner = alertOwnerWindow();
    dialog->setTransientParentWindow(owner);
    centreOn(*dialog, owner);
    // Runs a nested event loop until the user answers, so other slots, further alerts among them,
    // can run meanwhile.
    dialog->exec();
    m_modal_dialog = outer;
}
