/*
 * Builds the sign-in controller on the default dependencies, chaining the caller's own
 * waiting-time work behind the controller's when there is some.
 */
#include "pre_session/controller/PreSessionControllerFactory.h"

#include "broker_client_tools/BrokerClientFactory.h"
#include "pre_session/controller/DefaultDependencies.h"
#include "pre_session/controller/PreSessionController.h"
#include "pre_session/controller/PreSessionDependencies.h"

std::shared_ptr<IPreSessionController> CreatePreSessionController(PervasiveSessionData& data, bool use_state_machine,
                                                                  std::function<void()> while_waiting)
{
    PreSessionDependencies dependencies = default_presession_dependencies();
    // Both functions are moved into the new lambda before it replaces prepare_connections. Calling
    // an empty std::function throws, hence the tests.
    if (while_waiting)
        dependencies.prepare_connections = [own = std::move(dependencies.prepare_connections),
                                            also = std::move(while_waiting)] {
            if (own)
                own();
            also();
        };
    return std::make_shared<PreSessionController>(data, use_state_machine, std::move(dependencies));
}
