/*
 * Calls the registration function of each broker client whose build macro is defined; with neither
 * defined it registers nothing.
 */
#include "client/BrokerRegistration.h"

#ifdef HALV_HAVE_VORIX_BROKER
#include "broker_vorix_client/VorixBrokerRegistration.h"
#endif
#ifdef HALV_HAVE_KELM_BROKER
#include "broker_kelm_client/KelmBrokerRegistration.h"
#endif

void register_broker_clients()
{
#ifdef HALV_HAVE_VORIX_BROKER
    register_vorix_broker_client();
#endif
#ifdef HALV_HAVE_KELM_BROKER
    register_kelm_broker_client();
#endif
}
