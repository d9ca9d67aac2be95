// A socket record's notice to its reader of each received packet, for a reader that
// waits on something of its own rather than on the record's receive event.
#pragma once

#include "zyr/sock.h"

#ifdef __cplusplus
extern "C" {
#endif

// Called on the record's I/O thread each time a received packet is queued, after the
// receive event is set; null clears it. The call runs under the record's lock: it must
// not call into the record. The context must stay valid until the record is closed or
// the notice replaced.
void zyr_sock_set_receive_notice(ZYRSock* sock, void (*notice)(void* context), void* context);

#ifdef __cplusplus
}
#endif
