// An X client that asks the owner of CLIPBOARD for targets as a paste
// would, on properties of its own window, and reads each answer when the
// test says: several requests may stand at once, unread.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/fixtures/patience.h"

namespace x11_test {

class Requestor {
public:
    explicit Requestor(const std::string &display);
    ~Requestor();
    Requestor(const Requestor &) = delete;
    Requestor &operator=(const Requestor &) = delete;

    bool connected() const { return m_window != 0; }
    xcb_atom_t atom(const std::string &name);

    // Asks for `target` into the property `property`.
    void ask(const std::string &target, const std::string &property);

    // The owner's answer to one request: refused (no property), given at
    // once, or announced as incremental with its size.
    struct Answer {
        xcb_atom_t target = XCB_NONE;
        xcb_atom_t property = XCB_NONE;
        bool refused = false;
        bool incremental = false;
        uint64_t announced = 0;  // bytes, for an incremental answer
    };
    // Waits until every request asked has its notice; false when the
    // connection to the display broke. No time limit: a wait that goes on
    // says now and then what it waits for.
    bool wait_for_answers();
    // In the order the notices came.
    const std::vector<Answer> &answers() const { return m_answers; }

    // What one incremental transfer delivers, read chunk by chunk to its
    // end: the bytes counted, and whether each is the pattern's byte at its
    // place (the pattern repeats). Reading starts by deleting the INCR
    // property, unless the owner has replaced it already.
    struct Delivery {
        bool ended = false;  // the empty end arrived
        uint64_t bytes = 0;
        bool as_expected = true;
    };
    Delivery read_incremental(xcb_atom_t property, const std::vector<unsigned char> &pattern);

private:
    // The next event; null once the connection broke.
    xcb_generic_event_t *next_event(halv_test::WaitReport &waiting);
    void note_notify(const xcb_selection_notify_event_t &notify);

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = 0;
    xcb_atom_t m_clipboard = 0;
    xcb_atom_t m_incr = 0;
    size_t m_asked = 0;
    std::vector<Answer> m_answers;
};

}  // namespace x11_test
