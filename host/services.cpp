/*
 * Copies the host's service table slot by slot into shared globals, which the inline calls read
 * after import.
 */
#include "services.h"

namespace v5ua::host {

host_service services[HOST_SERVICE_COUNT] = {};
values_only_tree *values_only = nullptr;
host_buffer *measured_buffer = nullptr;
int32_t measured_length = 0;

void import_host_services(const host_service_table *table) {
  for (int i = 0; i < HOST_SERVICE_COUNT; ++i) services[i] = table->slot[i];
}

}  // namespace v5ua::host
