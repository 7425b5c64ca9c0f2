#pragma once

#include "client/ClientOptions.h"
#include "in_session/controller/IInSessionManager.h"
#include "client/SessionLoop.h"
#include "client/SessionRecords.h"
#include "pre_session/controller/PreSessionOptions.h"

#include <QObject>

#include <functional>
#include <memory>

class BrandingFactory;
class PervasiveSessionData;
class SettingsManager;

// Runs the session loop's steps as slots under the view's event loop
// ("use-event-loop"). The first sign-in runs inside the constructor.
class SessionManager : public QObject
{
    Q_OBJECT

public:
    struct Services
    {
        PreSessionControllerMaker make_controller;
        InSessionManagerFactory make_in_session;
        // The brand and settings every session phase shares.
        const BrandingFactory* branding = nullptr;
        SettingsManager* settings = nullptr;
        // Asks the application to quit once its event loop runs.
        std::function<void()> quit;
    };

    SessionManager(PervasiveSessionData& data, bool use_state_machine, const PreSessionOptions& options,
                   const ClientOptions& client_options, Services services);
    ~SessionManager() override;

public slots:
    void showPreSession();
    void onPreSessionDone();
    void showInSession();
    void onInSessionDone();

private:
    void runInSession(int result);

    PervasiveSessionData& m_data;
    const bool m_use_state_machine;
    PreSessionOptions m_options;
    const ClientOptions m_client_options;
    Services m_services;

    std::shared_ptr<IPreSessionController> m_controller;
    SessionDetails m_details;
    int m_result = 0;
    bool m_application_closing = false;
    std::unique_ptr<SessionRecords> m_records;
    // This variant keeps a session-library wrapper of its own.
    InSessionResources m_resources;
    int m_iteration = 0;
};

// Queues a quit of the running application, so a request made before its
// event loop starts is not lost.
void queue_application_quit();
