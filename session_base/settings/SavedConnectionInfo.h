#pragma once

#include <string>

// One saved connection as the user named it on the saved-connections page.
// The connection name is the connection's identity.
struct SavedConnectionInfo
{
    // Broker kind of the connection as stored; readers take any value other
    // than 1, 2 or 3 as "not yet known".
    enum ConnectionType
    {
        TYPE_UNKNOWN = 0,
        TYPE_DIRECT_HOST = 1,
        TYPE_CONNECTION_MANAGER = 2,
        TYPE_KELM = 3
    };

    SavedConnectionInfo() = default;
    SavedConnectionInfo(std::string connection_name_, std::string server_url_,
                        std::string user_name_, std::string domain_,
                        std::string desktop_id_, int connection_type_)
        : connection_name(std::move(connection_name_)),
          server_url(std::move(server_url_)),
          user_name(std::move(user_name_)),
          domain(std::move(domain_)),
          desktop_id(std::move(desktop_id_)),
          connection_type(connection_type_)
    {
    }

    std::string connection_name;
    std::string server_url;
    std::string user_name;
    std::string domain;
    std::string desktop_id;
    int connection_type = TYPE_UNKNOWN;
    // The sign-in was made with a smart card: the next one opens the card too.
    bool uses_smartcard = false;
    // Which card, told by its label and serial number, when more than one
    // was present; empty: the one card present.
    std::string smartcard_key;
};

inline bool operator==(const SavedConnectionInfo& a, const SavedConnectionInfo& b)
{
    return a.connection_name == b.connection_name && a.server_url == b.server_url &&
           a.user_name == b.user_name && a.domain == b.domain &&
           a.desktop_id == b.desktop_id && a.connection_type == b.connection_type &&
           a.uses_smartcard == b.uses_smartcard && a.smartcard_key == b.smartcard_key;
}
