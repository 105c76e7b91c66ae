// The table of service slots handed to plug-ins: the contract's calls over
// the model, and for every other slot a distinct function that raises an
// error naming its number, so no slot is ever null.
#pragma once

#include "plugin_abi.h"

namespace services {

const host_service_table &service_table();

}  // namespace services
