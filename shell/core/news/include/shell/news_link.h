// The news side bound to the connection: its server-table view (TrDm.TblNews through
// DefNews) and its body requests (ZYR_ITEMDETAILS with the connection's next sequence
// number, send errors reported by the connection's ProcessError); Bind hooks the desk to
// the table's AfterPost and the connection's BeforeItemDetails.
//
// Main thread only.
#pragma once

#include "components/zyr_sck.h"
#include "shell/data_modules.h"
#include "shell/news_desk.h"

namespace shell::news {

class SckNewsServer final : public NewsServer {
public:
    SckNewsServer(comp::TZYRSck& sck, TrDm& rdm) : sck_(sck), rdm_(rdm) {}
    bool LoggedIn() const override { return sck_.State >= 3; }
    fw::DataSet* NewsTable() override { return rdm_.TblNews.Active() ? &rdm_.TblNews : nullptr; }
    void RequestBody(std::int32_t record_id) override;

    // TblNewsAfterPost and SckBeforeItemDetails go to the desk (the desk outlives both).
    void Bind(NewsDesk& desk);

private:
    comp::TZYRSck& sck_;
    TrDm& rdm_;
};

}  // namespace shell::news
