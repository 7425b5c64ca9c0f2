// Runs the QML tests of the common components with the view's own status
// and error objects in the engine's root context.
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include "pre_session/view/qml/ErrorInteraction_Qml.h"
#include "session_base/view/impls/qml/StatusInteraction_Qml.h"
#include "tests/fixtures/home/temporary_home.h"

class ComponentsSetup : public QObject
{
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("statusInteraction"), &m_status);
        engine->rootContext()->setContextProperty(QStringLiteral("errorInteraction"), &m_error);
    }

private:
    // Made before the application: the toolkit's runtime and cache folders
    // go in here, not in the user's home or the shared temporary folder.
    halv_test::TemporaryHome m_home{"qml_components_home_"};
    StatusInteraction_Qml m_status;
    ErrorInteraction_Qml m_error{std::string()};
};

// Qt's QUICK_TEST_MAIN_WITH_SETUP would also put this build's folder into the
// compiled text, for test data lookups no test here makes, so that every
// checkout compiled this file anew.
int main(int argc, char** argv)
{
    // Static, so that the temporary home goes also when the test library
    // ends the process with exit(), as it does for an option it does not know.
    static ComponentsSetup setup;
    return quick_test_main_with_setup(argc, argv, "qml_components", nullptr, &setup);
}

#include "QmlComponentsTestMain.moc"
