// The plug-in's three exports. Loading the library does nothing by itself:
// all work begins with plugin_init.
#include "fields.h"
#include "message.h"
#include "registration.h"
#include "services.h"

extern "C" {

__attribute__((visibility("default"))) extern const char version[] = "0.0.1";

__attribute__((visibility("default"))) void plugin_init(const host_service_table *services) {
  v5ua::host::import_host_services(services);
  if (v5ua::protocol_id == -1) v5ua::register_v5ua();
}

// No guard: a second call makes a second handle and attaches it again.
__attribute__((visibility("default"))) void plugin_reg_handoff(void) {
  host_dissector *handle = v5ua::host::make_dissector_handle(&v5ua::v5ua_decode_packet,
                                                             v5ua::protocol_id);
  v5ua::q931_handle = v5ua::host::lookup_dissector("q931");
  v5ua::host::attach_to_dispatch_table("sctp.port", 10001, handle);
  v5ua::host::attach_to_dispatch_table("sctp.ppi", 6, handle);
}

}  // extern "C"
