#include "session_base/view/impls/qml/View_Qml.h"
#include "session_base/view/impls/qt/WindowPlacement.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QQmlContext>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtQml/qqml.h>

#include "session_base/log/ClientLog.h"
#include "session_base/settings/SettingsManager.h"
#include "session_base/view/impls/qml/QuickItemAccessible.h"
#include "session_base/view/impls/qml/QuickWidgetPlacement.h"
#include "session_base/view/impls/qml/StatusInteraction_Qml.h"
#include "session_base/view/impls/qt/MainWindow.h"

View_Qml::View_Qml(const QString& application_name, int& argc, char** argv, std::string locale,
                   SettingsManager& settings, const PreSessionViewMakerQml& presession)
    : QtViewBase(application_name, argc, argv),
      m_settings(settings),
      m_fullscreen_start(settings.pre_session_fullscreen())
{
    chooseRenderer();
    QuickItemAccessible::install();
    finishConstruction(presession ? presession(*this) : PreSessionViewEntry(), locale);
    registerQmlTypes();
}

View_Qml::~View_Qml()
{
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "View_Qml destructor");
    if (m_main_window)
        m_settings.saveWindowMaximizeState(m_main_window->isMaximized());
    // The sign-in view shows its pages in the window, and the pages read the
    // status interaction: release in that order.
    m_presession = PreSessionViewEntry();
    m_page_host = nullptr;
    m_main_window.reset();
    releaseWidgets();
}

// The sign-in pages are flat 2D pages. Qt Quick's software renderer draws
// them straight into the widget's backing store; the OpenGL path renders into
// a texture and makes the whole window an OpenGL surface, which on machines
// without a GPU (Mesa's llvmpipe) starts later and holds far more memory and
// threads. A renderer asked for in the environment still wins.
void View_Qml::chooseRenderer()
{
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") && qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

void View_Qml::registerQmlTypes()
{
    qmlRegisterType(QUrl(QStringLiteral("qrc:/qml/com/halvane/qmlplugins/StdComboBox.qml")), kPluginModule, 1, 0,
                    "StdComboBox");
}

std::string View_Qml::ui_type() const
{
    return "qml";
}

QString View_Qml::get_instance_type()
{
    return QCoreApplication::translate("View_Qml", "qml ui");
}

StatusInteraction* View_Qml::get_status_interaction() const
{
    if (!m_status_interaction)
    {
        client_log(HALV_EVENT_CAT_BROKER, kLogCritical, HALV_OK, "Reset status interaction");
        m_status_interaction = std::make_shared<StatusInteraction_Qml>();
    }
    return m_status_interaction.get();
}

std::shared_ptr<QMainWindow> View_Qml::getMainWindow()
{
    if (m_main_window)
        return m_main_window;
    m_main_window = std::make_shared<MainWindow>(nullptr, Qt::WindowFlags());
    connect(m_main_window.get(), &MainWindow::closeEventSignal, this, &View_Qml::onCloseEvent);
    m_main_window->setWindowTitle(QString::fromStdString(applicationName()));
    // The pages' least size, where the screen has room for it: on a small or
    // strongly scaled screen it would put the page's buttons and the close
    // box off the screen.
    const QMargins frame = window_placement::frameOf(*m_main_window);
    const QRect available = window_placement::availableAt(m_main_window->geometry().center());
    m_main_window->setMinimumSize(window_placement::fitted(QSize(1024, 720), available, frame));

    m_page_host = new QQuickWidget(m_main_window.get());
    m_page_host->setResizeMode(QQuickWidget::SizeRootObjectToView);
    auto* status = static_cast<StatusInteraction_Qml*>(get_status_interaction());
    m_page_host->rootContext()->setContextProperty(QStringLiteral("statusInteraction"), status);
    m_main_window->setCentralWidget(m_page_host);
    QuickWidgetPlacement::follow(*m_page_host);

    if (m_fullscreen_start)
        m_main_window->showMaximized();
    else
        m_main_window->show();
    return m_main_window;
}

QQuickWidget* View_Qml::getPageHost()
{
    getMainWindow();
    return m_page_host;
}

void View_Qml::showPreSessionView(bool show) const
{
    if (m_main_window)
        m_main_window->setVisible(show);
}

bool View_Qml::isApplicationClosing()
{
    return m_closing;
}

QWidget* View_Qml::dialogParentWindow() const
{
    return m_main_window.get();
}

void View_Qml::logModalEntry(const std::string& message)
{
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "ENTRY create_error_interaction_modal: %s", message.c_str());
}

void View_Qml::onCloseEvent(QCloseEvent*)
{
    if (m_presession.setQuit)
        m_presession.setQuit();
    if (m_status_interaction)
        m_status_interaction->setQuit();
    m_closing = true;
    exit_view();
}
