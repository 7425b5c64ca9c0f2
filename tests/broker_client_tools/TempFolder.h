#pragma once

#include <string>

#include "tests/fixtures/home/temporary_home.h"

// A fresh folder under the system's temporary folder, removed with its content.
class TempFolder : public halv_test::TemporaryFolder {
public:
    TempFolder() : TemporaryFolder("brokertools-") {}
    // The folder with a trailing "/".
    std::string folder() const { return path() + "/"; }
};
