#include "components/sck_table_dispatch.h"

namespace comp {

bool DispatchTablePacket(TZYRSck&, ZYRPacket&, TZYRPacketFlags&) { return false; }

fw::DataSet* TableDefDataSet(TZYRTableDef*) { return nullptr; }

void TZYRSck::CloseAllTables() {}

void TZYRSck::ListProfiles(bool) {}

}  // namespace comp
