#pragma once

#include <vector>

#include "pre_session/controller/PreSessionStateBase.h"
#include "session_base/settings/SavedConnectionInfo.h"

struct ConnectionManagement;
struct LoadSavedConnections;
struct SavedConnections;
struct GettingUrl;
struct ProbeUrl;

// Chooses between the saved-connections list and the address page.
struct DecideSavedConnections : PreSessionBase<DecideSavedConnections, PreSessionState>
{
    using reactions = mpl::list<sc::custom_reaction<EvNext>, sc::custom_reaction<EvBack>>;

    explicit DecideSavedConnections(my_context ctx);
    sc::result react(const EvNext&);
    sc::result react(const EvBack&);
};

// Holds the saved connections while the list page shows them.
struct ConnectionManagement : PreSessionBase<ConnectionManagement, PreSessionState, LoadSavedConnections>
{
    using reactions =
        mpl::list<sc::transition<EvBack, PreSessionState>, sc::transition<EvNewConnection, GettingUrl>>;

    explicit ConnectionManagement(my_context ctx);

    std::vector<SavedConnectionInfo> connections;
};

struct LoadSavedConnections : PreSessionBase<LoadSavedConnections, ConnectionManagement>
{
    using reactions = mpl::list<sc::transition<EvNext, SavedConnections>>;

    explicit LoadSavedConnections(my_context ctx);
};

struct SavedConnections : PreSessionBase<SavedConnections, ConnectionManagement>
{
    using reactions = mpl::list<sc::transition<EvNext, ProbeUrl>>;

    explicit SavedConnections(my_context ctx);

private:
    void take_chosen_connection(const std::string& name);
};

// The address page.
struct GettingUrl : PreSessionBase<GettingUrl, PreSessionState>
{
    using reactions = mpl::list<sc::transition<EvNext, ProbeUrl>, sc::custom_reaction<EvBack>>;

    explicit GettingUrl(my_context ctx);
    sc::result react(const EvBack&);

private:
    // The page shows this list by pointer while the state lasts.
    std::vector<SavedConnectionInfo> m_stored;
};
