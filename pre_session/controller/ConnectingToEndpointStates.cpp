#include "pre_session/controller/PreSessionStates.h"

#include "pre_session/view/VmListInteraction.h"

ConnectingToEndpoint::ConnectingToEndpoint(my_context ctx)
    : PreSessionBase(ctx), m_vm_list_interaction(view().get_vm_list_interaction())
{
}

void ConnectingToEndpoint::set_vm_list(const std::vector<ConnectionBrokerClient::DesktopInfo>& desktops)
{
    m_desktops = desktops;
    if (m_vm_list_interaction)
        m_vm_list_interaction->set_desktop_list(m_desktops);
}

GettingVmList::GettingVmList(my_context ctx) : ConnectingToEndpointBase(ctx)
{
}

void GettingVmList::vm_list_handler(ConnectionBrokerClient::BrokerResult, ConnectionBrokerClient::DesktopListResult)
{
    run_loop().stop();
}

ChoosingVm::ChoosingVm(my_context ctx) : ConnectingToEndpointBase(ctx)
{
}

bool ChoosingVm::chooseVmById(const std::string&, const std::vector<ConnectionBrokerClient::DesktopInfo>&)
{
    return false;
}

bool ChoosingVm::chooseVm(const std::string&, const std::vector<ConnectionBrokerClient::DesktopInfo>&)
{
    return false;
}

void ChoosingVm::resetDesktopHandler(ConnectionBrokerClient::BrokerResult)
{
    run_loop().stop();
}

ResolvingHardhostName::ResolvingHardhostName(my_context ctx) : ConnectingToEndpointBase(ctx)
{
}

ConnectingToDesktop::ConnectingToDesktop(my_context ctx) : ConnectingToEndpointBase(ctx)
{
}

void ConnectingToDesktop::handle_start_session(ConnectionBrokerClient::BrokerResult,
                                               ConnectionBrokerClient::DesktopConnectionResult)
{
    run_loop().stop();
}

void ConnectingToDesktop::logout_handler(ConnectionBrokerClient::BrokerResult)
{
}

WhichDisconnect::WhichDisconnect(my_context ctx) : ConnectingToEndpointBase(ctx)
{
}

WritingSavedConnection::WritingSavedConnection(my_context ctx) : my_base(ctx)
{
}
