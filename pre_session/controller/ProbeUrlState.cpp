#include "pre_session/controller/PreSessionStates.h"

#include <QString>

#include "broker_https_xml_client/server_url.h"
#include "pre_session/controller/PreSessionController.h"
#include "session_base/view/ErrorInteraction.h"

ProbeUrl::ProbeUrl(my_context ctx) : PreSessionBase(ctx)
{
    set_status("Determining endpoint type");
    PreSessionMachine& m = machine();
    std::string url = m.get_server_url();
    const int type_code_before = m.connection_type_code();
    // Typed, given on the command line, saved or sent by a harness: every
    // address passes here before anything splits or probes it.
    if (url.size() > kMaxBrokerAddressLength)
    {
        show_address_too_long();
        post(EvBack());
        return;
    }

    std::shared_ptr<ConnectionBrokerClient> client =
        m.get_pre_session_controller().connectionBrokerClientFactory(url, m.getConnectionType());
    if (!client)
    {
        show_no_endpoint_error(type_code_before);
        post(EvBack());
        return;
    }

    m.set_connection_broker_client(client);
    const uint32_t kind = client->broker_type();
    if (kind == BROKER_TYPE_CODE_HARDHOST)
    {
        presession_log(2, 0, "Detected a hard hostdirect connection, setting connection type to 'direct connect'");
        post(EvHardhostDetected());
    }
    else
    {
        if (kind == BROKER_TYPE_CODE_VORIX)
            m.setConnectionType(BrokerTypeValues::BROKER_VORIX);
        else if (kind == BROKER_TYPE_CODE_KELM)
            m.setConnectionType(BrokerTypeValues::BROKER_KELM);
        presession_log(2, 0, "Detected a brokered connection (type %u), setting connection type to 'brokered'",
                       static_cast<unsigned>(kind));
        post(EvBrokerDetected());
    }
    view().dismiss(view().get_status_interaction());
}

void ProbeUrl::show_address_too_long()
{
    presession_log(1, kPreSessionLogFailure, "Address of %zu characters refused", machine().get_server_url().size());
    show_error(QString::fromStdString(Interaction::translate(
                                          "The address is longer than %1 characters. Please enter a new name or IP address."))
                   .arg(static_cast<qulonglong>(kMaxBrokerAddressLength))
                   .toStdString());
}

void ProbeUrl::show_no_endpoint_error(int type_code_before)
{
    std::string text;
    switch (type_code_before)
    {
    case SavedConnectionInfo::TYPE_DIRECT_HOST:
        text = Interaction::translate(
            "Unable to establish a connection to the host card. Please enter a new name or IP address.");
        break;
    case SavedConnectionInfo::TYPE_CONNECTION_MANAGER:
        text = Interaction::translate("Unable to find Vorix connection broker. Please enter a new name or IP address.");
        break;
    case SavedConnectionInfo::TYPE_KELM:
        text = Interaction::translate("Unable to find Zembra connection broker. Please enter a new name or IP address.");
        break;
    default:
        text = QString::fromStdString(
                   Interaction::translate("Unable to connect to %1. Please enter a new name or IP address."))
                   .arg(QString::fromStdString(machine().get_server_url()))
                   .toStdString();
        break;
    }
    show_error(text);
}

void ProbeUrl::show_error(const std::string& text)
{
    ErrorInteraction* error = view().get_error_interaction(text, ErrorInteraction::ERROR_TYPE_ERROR);
    if (!error)
    {
        presession_log(1, kPreSessionLogFailure, "%s", text.c_str());
        return;
    }
    PreSessionRunLoop loop(view(), machine().sleeper());
    loop.run(*error);
}
