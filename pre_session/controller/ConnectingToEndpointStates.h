/*
 * Declares the states that take a sign-in from the desktop list to a session target.
 * ConnectingToEndpoint encloses the others and starts in GettingVmList; the broker path then runs
 * through ChoosingVm, ConnectingToDesktop and WritingSavedConnection, driven by events. The list,
 * the selected id and the window mode live in the enclosing state, so they survive moves between
 * the inner ones. An event that an inner state does not list goes outward to ConnectingToEndpoint,
 * whose own reactions can leave the whole group.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pre_session/controller/SigningInState.h"

class VmListInteraction;
class IHostNameResolver;

// A reaction list may name a state that is still incomplete, which lets these states refer to each
// other in a circle. A source file that implements a state needs the full definitions of its
// destinations.
struct GettingVmList;
struct ChoosingVm;
struct ResolvingHardhostName;
struct ConnectingToDesktop;
struct WhichDisconnect;
struct WritingSavedConnection;
struct ClearingAuth;
struct ClearAuthAndSave;
struct DisconnectingFromBroker;

// From the desktop list (or a directly addressed host) to the session target.
struct ConnectingToEndpoint : PreSessionBase<ConnectingToEndpoint, SigningIn, GettingVmList>
{
    using reactions = mpl::list<sc::transition<EvBack, ClearingAuth>, sc::transition<EvVMSaved, ClearAuthAndSave>,
                                sc::transition<EvRestart, DisconnectingFromBroker>>;

    explicit ConnectingToEndpoint(my_context ctx);

    VmListInteraction* getVmListInteraction() const { return m_vm_list_interaction; }
    // The listed desktops, and how many more the broker offered past the list.
    void set_vm_list(std::vector<ConnectionBrokerClient::DesktopInfo> desktops, size_t unlisted = 0);
    // The reference points into this state: it dies when ConnectingToEndpoint is left, and its
    // contents may change with the next set_vm_list.
    const std::vector<ConnectionBrokerClient::DesktopInfo>& get_vm_list() const { return m_desktops; }
    // Stores the id without checking that the list contains it.
    void select_vm(const std::string& id) { m_selected_id = id; }
    std::string selected_vm() const { return m_selected_id; }
    // The offered name of the chosen desktop: the session windows carry it.
    std::string selected_vm_name() const;
    void select_viewWindowed(bool windowed) { m_windowed = windowed; }
    bool selected_viewWindowed() const { return m_windowed; }

private:
    VmListInteraction* m_vm_list_interaction = nullptr;
    std::vector<ConnectionBrokerClient::DesktopInfo> m_desktops;
    std::string m_selected_id;
    bool m_windowed = false;
};

struct GettingVmList : ConnectingToEndpointBase<GettingVmList, ConnectingToEndpoint>
{
    using reactions = mpl::list<sc::transition<EvVmListReceived, ChoosingVm>>;

    explicit GettingVmList(my_context ctx);
    void vm_list_handler(ConnectionBrokerClient::BrokerResult result, ConnectionBrokerClient::DesktopListResult list);
};

// Its own EvBack entry is tried before the enclosing one, so stepping back from the list goes to
// WhichDisconnect and not straight to ClearingAuth.
struct ChoosingVm : ConnectingToEndpointBase<ChoosingVm, ConnectingToEndpoint>
{
    using reactions = mpl::list<sc::transition<EvBack, WhichDisconnect>, sc::transition<EvVmChosen, ConnectingToDesktop>,
                                sc::transition<EvVMSaved, ClearAuthAndSave>>;

    explicit ChoosingVm(my_context ctx);
    bool chooseVmById(const std::string& id, const std::vector<ConnectionBrokerClient::DesktopInfo>& desktops);
    bool chooseVm(const std::string& name, const std::vector<ConnectionBrokerClient::DesktopInfo>& desktops);
    void resetDesktopHandler(ConnectionBrokerClient::BrokerResult result);

private:
    bool choose_automatically();
    void let_user_choose();
    // Picks the desktop whose given field equals text, or shows why none was.
    bool choose_by(const std::string& text, const std::vector<ConnectionBrokerClient::DesktopInfo>& desktops,
                   std::string ConnectionBrokerClient::DesktopInfo::*field);
};

// EvNext leads directly to ConnectingToDesktop, past ChoosingVm, so no desktop need have been
// selected by then. EvBack is not listed here and falls to the enclosing state, which goes to
// ClearingAuth.
struct ResolvingHardhostName : ConnectingToEndpointBase<ResolvingHardhostName, ConnectingToEndpoint>
{
    using reactions = mpl::list<sc::transition<EvNext, ConnectingToDesktop>>;

    explicit ResolvingHardhostName(my_context ctx);
};

// EvBack builds ChoosingVm anew while ConnectingToEndpoint stays active, so the desktops already
// received are still there to choose from.
struct ConnectingToDesktop : ConnectingToEndpointBase<ConnectingToDesktop, ConnectingToEndpoint>
{
    using reactions =
        mpl::list<sc::transition<EvBack, ChoosingVm>, sc::transition<EvNext, WritingSavedConnection>>;

    explicit ConnectingToDesktop(my_context ctx);
    void handle_start_session(ConnectionBrokerClient::BrokerResult result,
                              ConnectionBrokerClient::DesktopConnectionResult connection);
    void logout_handler(ConnectionBrokerClient::BrokerResult result);

private:
    void connect_direct_host();
    void connect_broker_desktop();
};

// Decides how the machine leaves the desktop list when the user steps back.
struct WhichDisconnect : ConnectingToEndpointBase<WhichDisconnect, ConnectingToEndpoint>
{
    explicit WhichDisconnect(my_context ctx);
};

// Stores a new connection among the saved ones and ends the phase.
struct WritingSavedConnection : sc::state<WritingSavedConnection, ConnectingToEndpoint>
{
    using reactions = mpl::list<sc::transition<EvBack, ConnectingToEndpoint>>;

    // EvBack targets the enclosing state itself, which is therefore left and constructed again:
    // the list, selection and window mode are lost, and GettingVmList starts over.
    explicit WritingSavedConnection(my_context ctx);

private:
    static void remember_card_for_chosen_connection(PreSessionMachine& m);
};
