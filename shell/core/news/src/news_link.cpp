/*
 * Connects a news desk to the server link: RequestBody sends a request for one record's details,
 * and the hooks set by Bind hand posted rows and body answers to the desk.
 */
#include "shell/news_link.h"

#include "zyr/packet.h"

namespace shell::news {

void SckNewsServer::RequestBody(std::int32_t record_id) {
    const int sequence = sck_.PacketSeq++;
    ZYRPacket* packet = zyr_new_itemdetails(std::int16_t(sequence), std::int16_t(rdm_.DefNews.TableID), record_id);
    sck_.ProcessError(sck_.SendPkt(sck_.SockStruct, packet));
}

void SckNewsServer::Bind(NewsDesk& desk) {
    // Both hooks keep references to the desk, and the second also keeps this object, so these must
    // outlive the hooks.
    rdm_.TblNews.AfterPost = [&desk](fw::DataSet& news) { desk.ServerRowPosted(news); };
    sck_.BeforeItemDetails = [this, &desk](comp::TZYRApplication*, comp::TZYRSck*, comp::TZYRTableDef* table, int id,
                                          const std::string& message) {
        return desk.BodyAnswered(table == &rdm_.DefNews, id, message);
    };
}

}  // namespace shell::news
