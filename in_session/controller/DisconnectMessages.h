#pragma once

#include <optional>
#include <string>

// What the user is told when a session ends with a disconnect cause.
struct DisconnectMessage
{
    enum Kind
    {
        Error,
        Warning
    };
    Kind kind;
    std::string text;
};

// The translation context of every disconnect message.
extern const char* const kDisconnectMessageContext;

// None for causes that end a session silently (or restart it).
std::optional<DisconnectMessage> disconnect_message(int cause);
