#include "pre_session/controller/PreSessionControllerFactory.h"

#include "broker_client_tools/BrokerClientFactory.h"
#include "pre_session/controller/DefaultDependencies.h"
#include "pre_session/controller/PreSessionController.h"

std::shared_ptr<IPreSessionController> CreatePreSessionController(PervasiveSessionData& data, bool use_state_machine)
{
    return std::make_shared<PreSessionController>(data, use_state_machine, default_presession_dependencies());
}
