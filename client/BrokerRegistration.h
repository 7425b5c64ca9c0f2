#pragma once

// Hands the broker factory the creators of every broker client this program
// was built with. Called once at start-up, before the first sign-in.
void register_broker_clients();
