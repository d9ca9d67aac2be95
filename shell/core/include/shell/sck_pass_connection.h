// The download pass's connection over the program's server connection and its two bar
// table definitions (TrDm's DefData on "ItemsBars" and DefFullData on "FullItemsBars").
// Main thread only, like the connection itself.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "components/table_def.h"
#include "components/zyr_sck.h"
#include "shell/download_pass.h"
#include "zyr/packet.h"

namespace shell {

class SckPassConnection final : public PassConnection {
public:
    SckPassConnection(comp::TZYRSck& sck, comp::TZYRTableDef& data, comp::TZYRTableDef& full_data)
        : sck_(sck), data_(data), full_data_(full_data) {}

    int State() const override { return sck_.State; }
    bool DataLoaded() override { return sck_.Side.GetDataLoaded(); }
    std::vector<std::string> TablesNotLoaded() override {
        std::vector<std::string> names;
        for (const auto& table : sck_.Side.TablesNotLoaded())
            names.push_back(table.offered ? table.name : table.name + " (not offered by the server)");
        return names;
    }
    bool LoginFormVisible() override { return sck_.LoginFormVisible(); }
    void Login() override { sck_.Login(false); }
    void Logout() override { sck_.Logout(false, true, true, true); }
    void SyncronizeTime() override { sck_.Side.SyncronizeTime(); }
    comp::TQelMemoryData& Bars(BarsTable table) override {
        comp::TQelMemoryData* set = definition(table).DataSet();
        if (!set) throw std::logic_error("The bars table has no data set");
        return *set;
    }
    bool KeysKnown(BarsTable table) override {
        comp::TZYRTableDef& def = definition(table);
        return def.GetKeyDef(1) != nullptr && def.GetKeyDef(2) != nullptr && def.GetKeyDef(3) != nullptr;
    }
    int SendRequest(const BlockRequest& request) override {
        comp::TZYRTableDef& def = definition(request.table);
        if (!KeysKnown(request.table) || !def.PutKey(1, request.name) || !def.PutKey(2, request.minutes) ||
            !def.PutKey(3, request.start))
            return -1;
        // The number as it goes out: the connection starts again at 1 where it would reach
        // 9000, and the answer carries it.
        if (sck_.PacketSeq >= 9000) sck_.PacketSeq = 1;
        const auto sequence = std::int16_t(sck_.PacketSeq++);
        ZYRPacket* packet = zyr_new_getitems(sequence, std::int16_t(def.TableID), std::int16_t(request.count), -1, 0);
        sck_.ProcessError(sck_.SendPkt(sck_.SockStruct, packet));
        return sequence;
    }
    // The server answers a request with the request's sequence number.
    int ArrivingSequence() override { return sck_.CurrentSeq; }
    bool AsksAhead() const override { return true; }
    std::optional<fw::DateTime> ArrivingLastStart(BarsTable table) override {
        return definition(table).ArrivingLastTime("StaTS");
    }
    void HoldBars(BarsTable table, bool held) override { definition(table).HoldChanges = held; }
    void SetDisconnectAction(int reconnect_delay_seconds, bool inform) override {
        sck_.ReconnectDelay = reconnect_delay_seconds;
        sck_.ActionOCL = inform ? comp::aclInform : comp::aclAsk;
    }

private:
    comp::TZYRTableDef& definition(BarsTable table) { return table == BarsTable::FullData ? full_data_ : data_; }

    comp::TZYRSck& sck_;
    comp::TZYRTableDef& data_;
    comp::TZYRTableDef& full_data_;
};

}  // namespace shell
