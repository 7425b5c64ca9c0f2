#pragma once

#include <functional>
#include <memory>

#include "pre_session/controller/IPreSessionController.h"

class PervasiveSessionData;

// The sign-in controller of one phase, working with the real probe, the
// registered broker clients and the view stored in `data` (data.view must be
// set). `use_state_machine` is accepted for the command line's sake; the state
// machine always drives the sign-in. `while_waiting`, if set, runs after
// what the controller readies itself while the address page waits for the
// user, on the same thread: what the program readies in its own process.
std::shared_ptr<IPreSessionController> CreatePreSessionController(PervasiveSessionData& data,
                                                                  bool use_state_machine = true,
                                                                  std::function<void()> while_waiting = {});
