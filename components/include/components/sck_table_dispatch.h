// The table side of the connection's dispatch pass: the handlers of the packets that
// concern server tables (announcements, structures, keys, record changes, item groups,
// record details, profile answers; the server time comes with the item groups).
//
// TZYRSck::ProcessCmd calls DispatchTablePacket for every received packet whose kind is
// not one of the login kinds (handshake, login, logout, key exchange / acknowledgement,
// keepalive, service). Contract for the handlers:
// - they run inside the pass, on the pass's thread, and may call any operation of the
//   connection (SendPkt, ProcessError, Logout, RequestDisconnect) and raise its events;
// - they write their trace line first, through socket.TraceReceived(packet, text);
// - they clear flags.Success when the packet could not be applied and flags.Release when
//   it must wait for the next pass; they never free or keep the packet (copy what they
//   need);
// - a packet they cannot read (short or inconsistent body) is reported by throwing
//   EZYRPacketError (or any std::exception): the pass then logs it, writes packet.log and
//   fires OnPacketError.
#pragma once

#include <stdexcept>
#include <string>

#include "components/zyr_sck.h"

struct ZYRPacket;

namespace fw {
class DataSet;
}

namespace comp {

class TableConnection;

class EZYRPacketError : public std::runtime_error {
public:
    explicit EZYRPacketError(const std::string& message) : std::runtime_error(message) {}
};

// True when the kind is a table kind and was handled here; false sends the packet down
// the pass's "unknown packet" path (trace line only, success kept).
bool DispatchTablePacket(TZYRSck& socket, ZYRPacket& packet, TZYRPacketFlags& flags);

// The connection as a table definition's connection: a definition placed by the program
// binds itself with table.RegisterInSocket(AsTableConnection(socket)). When the
// connection goes first, the definitions still bound to it are let go (ZYRSocket none).
TableConnection* AsTableConnection(TZYRSck& socket);

// The data set of a table definition (null for null or a definition without one); the
// application component reads the messages table through it.
fw::DataSet* TableDefDataSet(TZYRTableDef* table);

}  // namespace comp
