#pragma once

#include <memory>

class SmartcardToken;
class View;

// Data that outlives each sign-in and each session phase. The program keeps
// one instance for its whole run and hands it by reference to the sign-in
// controller and to the in-session phase.
class PervasiveSessionData
{
public:
    PervasiveSessionData() = default;

    // Handle of the smart-card removal monitor of the sign-in phase; the
    // sign-in states clear it when they stop monitoring.
    std::shared_ptr<void> smartcard_monitor;

    // The smart card the last sign-in was made with, handed to the session
    // that followed it; null when none was used.
    std::shared_ptr<SmartcardToken> smartcard_token;
    // Whether that session ends when the card leaves its reader; the broker
    // may switch this off when it completes the sign-in.
    bool end_session_on_card_removal = false;
    // The last session ended because its card left the reader: the next
    // sign-in says so before its first page.
    bool session_ended_by_card_removal = false;

    // The process's one view; the session loop stores it at the start of
    // every sign-in. Not owned.
    View* view = nullptr;

    // Why the previous session ended; 0 when there was none or it did not
    // end by a disconnect.
    int disconnect_reason = 0;
};
