// The protocol runtime: one header for all of its parts.
#pragma once

#include "zyr/byteorder.h"
#include "zyr/crypto.h"
#include "zyr/decimal.h"
#include "zyr/errors.h"
#include "zyr/keys.h"
#include "zyr/net.h"
#include "zyr/packet.h"
#include "zyr/pktbuf.h"
#include "zyr/queue.h"
#include "zyr/sock.h"
#include "zyr/strings.h"
#include "zyr/threads.h"
#include "zyr/time.h"
#include "zyr/value.h"
