// The internal-error report: fatal by default, replaceable for tests.
#pragma once

#include "vorix_client_test_control.h"

namespace vorix_standin {

void set_internal_error_handler(VORIX_TEST_INTERNAL_ERROR_HANDLER handler, void* context);

}  // namespace vorix_standin
