/*
 * Maps the numeric cause of a session's end to the message shown to the user and its kind, error
 * or warning. One configuration cause gets a text built around its code; the others come from a
 * fixed table. A cause found in neither place yields no message, so callers must handle an empty
 * result.
 */
#include "in_session/controller/DisconnectMessages.h"

#include <cstdio>

#include "halv_types.h"

const char* const kDisconnectMessageContext = "InSessionController";

namespace {

struct CauseText
{
    int cause;
    DisconnectMessage::Kind kind;
    const char* text;
};

// Searched from the top, so the first entry for a cause wins. Cause 0 has an entry and produces a
// warning; it does not mean that there is nothing to show. Numbers inside the ranges can be
// absent, such as 259 and 1030.
const CauseText kCauseTexts[] = {
    {HALV_ERR_FAILURE, DisconnectMessage::Error, "The Connection Server has stopped this session due to an internal error"},
    {256, DisconnectMessage::Error, "The Connection Server has stopped this session due to an internal error"},
    {0, DisconnectMessage::Warning,
     "This desktop has no sources available or it has timed out.  Please try connecting to this desktop again later."},
    {257, DisconnectMessage::Warning,
     "You have been disconnected because you logged in from another location or your host was shutdown or "
     "restarted. Click OK to continue."},
    {258, DisconnectMessage::Warning,
     "You have been disconnected because your session timed out. Click OK to continue."},
    {260, DisconnectMessage::Warning,
     "You have been disconnected because an administrator disconnected you. Click OK to continue."},
    {261, DisconnectMessage::Warning,
     "You have been disconnected because you logged in from another location. Click OK to continue."},
    {770, DisconnectMessage::Warning,
     "You have been disconnected an administrator disconnected you. Click OK to continue."},
    {1024, DisconnectMessage::Error, "The network connection has been lost (TCP/TLS)"},
    {1025, DisconnectMessage::Error, "Session startup has timed out (media channels)"},
    {1026, DisconnectMessage::Error, "Session startup has timed out (UDP)"},
    {1027, DisconnectMessage::Error, "The network connection has been lost (UDP)"},
    {1028, DisconnectMessage::Error, "Session stopped due to an incompatible VM video driver version"},
    {1029, DisconnectMessage::Error,
     "Failed to find a common enabled encryption algorithm (AES-GCM-128 or SALSA-12-256)"},
    {1031, DisconnectMessage::Error,
     "The network connection has been closed (TCP/TLS) possibly due to AES-GCM-128 being disabled"},
};

// Kept out of the table because its text includes the code, while table texts are fixed.
constexpr int kConfigurationCause = 513;

std::string configuration_error_text(int cause)
{
    // A 32-bit value has at most eight hexadecimal digits, so 16 bytes are enough. Cause 513
    // prints as 201, and the message shows 0x201.
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", unsigned(cause));
    return std::string("You have been disconnected due to a configuration error (0x") + hex +
           "). Please contact your IT administrator for assistance.";
}

}  // namespace

// The configuration cause is tested before the table, so a table entry for 513 would have no
// effect.
std::optional<DisconnectMessage> disconnect_message(int cause)
{
    if (cause == kConfigurationCause)
        return DisconnectMessage{DisconnectMessage::Error, configuration_error_text(cause)};
    for (const CauseText& entry : kCauseTexts)
        if (entry.cause == cause)
            return DisconnectMessage{entry.kind, entry.text};
    // Tells the caller that the cause is unlisted; no general text is substituted here.
    return std::nullopt;
}
