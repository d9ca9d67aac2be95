// The table side of TZYRSck: the connection as comp::TableSide's host, the dispatch seam
// of its pass, and its table-list, server-time and profile operations.
#include "components/sck_table_dispatch.h"

#include "components/table_dispatch.h"
#include "components/zyr_app.h"
#include "zyr/net.h"
#include "zyr/packet.h"
#include "zyr/sock.h"

namespace comp {

namespace {

// What a connection shows without a front end: nothing, except that a profile list the
// login asked for continues the login (no dialog will be closed to do it).
class HeadlessViews final : public TableViews {
public:
    explicit HeadlessViews(TZYRSck& socket) : socket_(socket) {}
    void OpenProfiles(const std::vector<std::string>&, const std::string&, bool resume_login) override {
        // The profile names are not used here. When no login is waiting, the list is simply
        // dropped.
        if (resume_login) socket_.ContinueLogin();
    }

private:
    TZYRSck& socket_;
};

}  // namespace

// Adapter between a connection and its TableSide: TableSide asks for state, packets and events
// through TableHost, and the answers here come straight from the TZYRSck. It is made on demand by
// side_of and held in the connection's TableSideImpl. It keeps a plain reference to the
// connection, so it must not be used after that connection is gone.
class SckTableSide final : public TableHost {
public:
    explicit SckTableSide(TZYRSck& socket) : socket_(socket), headless_(socket), side(*this) {}

    int ConnectionState() const override { return socket_.State; }
    // Returns the number as it was before the increment, narrowed to 16 bits, so every call uses
    // one number up.
    std::int16_t TakePacketSeq() override { return static_cast<std::int16_t>(socket_.PacketSeq++); }
    void SendAndReport(ZYRPacket* packet) override {
        if (packet == nullptr) return;
        // The result of the send goes to ProcessError whatever it is, so callers get no result to
        // check themselves.
        socket_.ProcessError(socket_.SendPkt(socket_.SockStruct, packet));
    }
    void WriteToLog(const std::string& line) override { socket_.Log(line); }
    bool CheckDuplicates() const override { return socket_.CheckDuplicates; }
    bool AutoRequestItems() const override { return socket_.AutoRequestItems; }
    std::string AppRegEntry() const override {
        return socket_.ZYRApp() != nullptr ? socket_.ZYRApp()->AppRegEntry : std::string();
    }
    // Reached when a definition registers itself through TZYRTableDef::RegisterInSocket. It takes
    // the same TableSide road as TZYRSck::AddTable.
    void AddTable(TZYRTableDef& table) override { side.AddTable(&table); }
    // Called from the destructor of TZYRTableDef, so it takes the DeleteTableFromList road: the
    // definition is already being destroyed by its owner.
    void DeleteTable(TZYRTableDef& table) override { side.DeleteTableFromList(&table); }
    fw::DataSet* MessagesData() override {
        TZYRApplication* app = socket_.ZYRApp();
        if (app == nullptr) return nullptr;
        // Asked for before each use, so that MessagesData is read after the application had its
        // chance to create the table. The application keeps ownership, and callers get a plain
        // pointer or null.
        app->CreateMessageTable();
        return app->MessagesData.get();
    }
    void NewMessageReceived() override {
        if (socket_.ZYRApp() != nullptr) socket_.ZYRApp()->NewMessageReceived();
    }
    std::optional<std::intptr_t> SocketHandle() const override {
        if (socket_.SockStruct == nullptr) return std::nullopt;
        return static_cast<std::intptr_t>(zyr_sock_socket(socket_.SockStruct));
    }

    // This and the accessors below that return plain references hand out the connection's own
    // members, not copies: what TableSide changes through them is changed in the connection at
    // once.
    std::vector<TZYRTableDef*>& Tables() override { return socket_.Tables; }
    fw::DateTime& TimeOffset() override { return socket_.TimeOffset; }
    fw::DateTime& TimeRefreshed() override { return socket_.TimeRefreshed; }
    std::string& LoadingTable() override { return socket_.LoadingTable; }
    std::string& Profile() override { return socket_.Profile; }
    std::vector<std::string>& ProfileNames() override { return socket_.ProfileNames; }
    // A reference to the pointer itself, so TableSide can make the connection point to another
    // messages table or to none.
    TZYRTableDef*& MessagesTable() override { return socket_.MessagesTable; }
    const std::vector<std::string>& TableClasses() const override { return socket_.TableClasses(); }
    bool AcceptListedClasses() const override { return socket_.TableClassesOpt == tcAccept; }
    bool AutoRequestStructure() const override { return socket_.AutoRequestStructure; }
    bool DisableFastModify() const override { return socket_.DisableFastModify; }
    std::string FullServerName() const override { return socket_.GetFullServerName(); }
    fw::DateTime Now() const override { return socket_.Now(); }
    void TraceReceived(const ZYRPacket& packet, const std::string& text) override {
        socket_.TraceReceived(packet, text);
    }

    bool BeforeAddTable(const std::string& name, const std::string& table_class, const std::string& caption,
                        int id) override {
        // A handler that is not set allows the table. One that is set decides by its result.
        return !socket_.BeforeAddTable || socket_.BeforeAddTable(socket_.ZYRApp(), &socket_, name, table_class, caption, id);
    }
    bool Before(TableEvent event, TZYRTableDef* table, int id) override {
        // Stays null for events that cannot be vetoed here, such as AddTable or SetKeyValue, and
        // those are then allowed.
        const TZYRVetoEvent* handler = nullptr;
        switch (event) {
            case TableEvent::AddItem: handler = &socket_.BeforeAddItem; break;
            case TableEvent::UpdateItem: handler = &socket_.BeforeUpdateItem; break;
            case TableEvent::UpdateItemPart: handler = &socket_.BeforeUpdateItemPart; break;
            case TableEvent::DeleteItem: handler = &socket_.BeforeDeleteItem; break;
            case TableEvent::AddItemGroup: handler = &socket_.BeforeAddItemGroup; break;
            case TableEvent::DeleteItemGroup: handler = &socket_.BeforeDeleteItemGroup; break;
            default: break;
        }
        // Three ways to be allowed: no veto exists for the event, nobody has set the handler, or
        // the handler returned true.
        return handler == nullptr || !*handler || (*handler)(socket_.ZYRApp(), &socket_, table, id);
    }
    // Tells the program how an operation ended. Unlike Before, it has no result, so a handler
    // cannot undo or stop anything through it.
    void After(TableEvent event, TZYRTableDef* table, int id, bool success) override {
        const TZYRNoticeEvent* handler = nullptr;
        switch (event) {
            case TableEvent::AddTable: handler = &socket_.AfterAddTable; break;
            case TableEvent::DeleteTable: handler = &socket_.AfterDeleteTable; break;
            case TableEvent::GetOptions: handler = &socket_.AfterGetOptions; break;
            case TableEvent::AddKey: handler = &socket_.AfterAddKey; break;
            case TableEvent::SetKeyValue: handler = &socket_.AfterSetKeyValue; break;
            case TableEvent::AddItem: handler = &socket_.AfterAddItem; break;
            case TableEvent::UpdateItem: handler = &socket_.AfterUpdateItem; break;
            case TableEvent::UpdateItemPart: handler = &socket_.AfterUpdateItemPart; break;
            case TableEvent::DeleteItem: handler = &socket_.AfterDeleteItem; break;
            case TableEvent::AddItemGroup: handler = &socket_.AfterAddItemGroup; break;
            case TableEvent::DeleteItemGroup: handler = &socket_.AfterDeleteItemGroup; break;
        }
        if (handler != nullptr && *handler) (*handler)(socket_.ZYRApp(), &socket_, table, id, success);
    }
    bool BeforeItemDetails(TZYRTableDef* table, int id, const std::string& text) override {
        return !socket_.BeforeItemDetails || socket_.BeforeItemDetails(socket_.ZYRApp(), &socket_, table, id, text);
    }

    void Logout() override { socket_.Logout(false, true, true, true); }
    void SetKeepaliveTimeout(int ms) override {
        if (socket_.SockStruct != nullptr) socket_.ProcessError(zyr_sock_set_timeout(socket_.SockStruct, ms));
    }
    void RestoreSocketTimeouts() override {
        // Puts the connection's configured SckTimeout back on the raw socket, the counterpart of
        // SetKeepaliveTimeout. Without a socket there is nothing to restore.
        if (socket_.SockStruct != nullptr) net_set_timeouts(zyr_sock_socket(socket_.SockStruct), socket_.SckTimeout);
    }
    void ReleaseLoginForm() override {
        if (!socket_.LoginFormVisible()) return;
        // The form is moved into a local before Release runs, so it is let go when this function
        // ends, even if Release throws. Such an exception stops here and does not reach the packet
        // pass.
        auto form = std::move(socket_.LoginForm);
        try {
            form->Release();
        } catch (...) {
        }
    }
    void ForceSequence(int seq) override { socket_.ForcedSeq = seq; }
    TableViews& Views() override { return socket_.Views != nullptr ? *socket_.Views : headless_; }

private:
    TZYRSck& socket_;
    HeadlessViews headless_;

public:
    TableSide side;  // last: it refers to the members above
};

namespace {

// Gives the connection's TableSide, building the adapter on first use. The dispatch seam and the
// TZYRSck methods below come through here, so no separate set-up call is needed before them.
TableSide& side_of(TZYRSck& socket) {
    if (!socket.TableSideImpl) socket.TableSideImpl = std::make_shared<SckTableSide>(socket);
    return socket.TableSideImpl->side;
}

}  // namespace

// Offers a packet to the table side. False means it was not a table packet, and flags are then
// left as they were. For a handled packet the flags are only ever cleared: if Success was already
// false and the outcome reports success, it stays false.
bool DispatchTablePacket(TZYRSck& socket, ZYRPacket& packet, TZYRPacketFlags& flags) {
    const TablePacketOutcome out = side_of(socket).Dispatch(packet);
    if (!out.Handled) return false;
    if (!out.Success) flags.Success = false;
    if (!out.Release) flags.Release = false;
    return true;
}

fw::DataSet* TableDefDataSet(TZYRTableDef* table) { return table != nullptr ? table->DataSet() : nullptr; }

// From here on the TZYRSck table methods just forward to TableSide. The table list and times
// themselves stay in the connection and are reached back through SckTableSide.
void TZYRSck::CloseAllTables() { side_of(*this).CloseAllTables(); }
void TZYRSck::ListProfiles(bool automatic) { side_of(*this).ListProfiles(automatic); }
fw::DateTime TZYRSck::GetServerTime() { return side_of(*this).GetServerTime(); }
fw::DateTime TZYRSck::GetTime() { return side_of(*this).GetTime(); }
void TZYRSck::SyncronizeTime() { side_of(*this).SyncronizeTime(); }
int TZYRSck::AddTable(TZYRTableDef* table) { return side_of(*this).AddTable(table); }
void TZYRSck::DestroyTable(TZYRTableDef* table) { side_of(*this).DestroyTable(table); }
int TZYRSck::DeleteTable(TZYRTableDef* table) { return side_of(*this).DeleteTable(table); }
int TZYRSck::DeleteTableFromList(TZYRTableDef* table) { return side_of(*this).DeleteTableFromList(table); }
TZYRTableDef* TZYRSck::FindTable(int id) { return side_of(*this).FindTable(id); }
TZYRTableDef* TZYRSck::FindTable(const std::string& name) { return side_of(*this).FindTable(name); }
TZYRTableDef* TZYRSck::FindTableByClass(const std::string& tableClass) {
    return side_of(*this).FindTableByClass(tableClass);
}
void TZYRSck::EmptyTablesList() { side_of(*this).EmptyTablesList(); }
TZYRTableDef* TZYRSck::GetTableDef(int index) { return side_of(*this).GetTableDef(index); }
int TZYRSck::GetTablesCount() { return side_of(*this).GetTablesCount(); }
bool TZYRSck::GetDataLoaded() { return side_of(*this).GetDataLoaded(); }
void TZYRSck::CheckLastMessage(TZYRTableDef* table) { side_of(*this).CheckLastMessage(table); }
void TZYRSck::CheckInProfiles(const std::string& name) { side_of(*this).CheckInProfiles(name); }
void TZYRSck::CheckOutProfiles(const std::string& name) { side_of(*this).CheckOutProfiles(name); }

// A definition placed by the program binds itself through this connection.
TableConnection* AsTableConnection(TZYRSck& socket) {
    // Called for its effect: it makes sure TableSideImpl exists before the pointer is taken. The
    // connection keeps ownership, so the returned pointer is good only as long as TableSideImpl
    // is.
    side_of(socket);
    return socket.TableSideImpl.get();
}

}  // namespace comp
