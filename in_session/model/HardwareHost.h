#pragma once

// Whether the host encodes its displays in hardware (every display then
// reports the origin). Only the session library knows: its wrapper installs
// the question here, as the model lies below it. Until then the host counts
// as a software host.
using HardwareHostQuery = bool (*)();

void set_hardware_host_query(HardwareHostQuery query);
bool host_encodes_in_hardware();
