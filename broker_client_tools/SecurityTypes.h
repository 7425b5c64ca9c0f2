#pragma once

// Brings in the certificate security mode and certificate details that the
// broker interface passes through. They belong to the security utilities;
// until those headers are in the tree this provides matching stand-ins.
#if __has_include("broker_client_utils/SecurityModes.h") && __has_include("broker_client_utils/X509CertInfo.h")
#include "broker_client_utils/SecurityModes.h"
#include "broker_client_utils/X509CertInfo.h"
#else
#include <string>
namespace Security {
enum Modes : int {
    MODE_NO_VERIFY = -2,
    MODE_UNSET = -1,
    MODE_PERMISSIVE = 0,
    MODE_WARN = 1,
    MODE_STRICT = 2,
};
struct X509CertInfo {
    std::string subject;
};
} // namespace Security
#endif
