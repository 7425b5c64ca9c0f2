/*
 * Answers with the version string that the broker client part reports.
 */
#include "in_session/controller/InSessionVersion.h"

#include "broker_client_utils/text_utils.h"

extern "C" const char* Vorix_In_Session_SDK_getVersion()
{
    return Vorix_Broker_Client_SDK_getVersion();
}
