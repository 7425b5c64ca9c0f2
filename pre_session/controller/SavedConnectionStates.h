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

// EvNext leaves these pages only when the page itself posted it: one posted
// before a restart (say, by the state that chose the first page) may still
// be queued when the user has already cancelled this page, and would
// otherwise check an address the user just turned away from.
struct SavedConnections : PreSessionBase<SavedConnections, ConnectionManagement>
{
    using reactions = mpl::list<sc::custom_reaction<EvNext>>;

    explicit SavedConnections(my_context ctx);
    sc::result react(const EvNext&);

private:
    void take_chosen_connection(const std::string& name);

    bool m_goes_on = false;
};

// The address page.
struct GettingUrl : PreSessionBase<GettingUrl, PreSessionState>
{
    using reactions = mpl::list<sc::custom_reaction<EvNext>, sc::custom_reaction<EvBack>>;

    explicit GettingUrl(my_context ctx);
    sc::result react(const EvNext&);
    sc::result react(const EvBack&);

private:
    void go_on();

    bool m_goes_on = false;
    // The page shows this list by pointer while the state lasts.
    std::vector<SavedConnectionInfo> m_stored;
};
