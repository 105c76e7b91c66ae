/*
 * Holds the table copy that the inline calls in services.h go through.
 */
#include "services.h"

namespace v5ua::host {

host_service services[HOST_SERVICE_COUNT] = {};

void import_host_services(const host_service_table *table) {
  for (int i = 0; i < HOST_SERVICE_COUNT; ++i) services[i] = table->slot[i];
}

}  // namespace v5ua::host
