// The table side of a connection: table list, server time, profiles and the handlers of
// the table packets.
#include "components/table_side.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include "components/wire_codec.h"
#include "components/wire_time.h"
#include "components/zyr_app.h"
#include "components/zyr_sck.h"
#include "fw/file_names.h"
#include "fw/text_forms.h"
#include "fw/dates.h"
#include "packet_reader.h"
#include "table_values.h"
#include "zyr/net.h"
#include "zyr/packet.h"
#include "zyr/sock.h"
#include "fw/ascii_case.h"

namespace comp {
namespace tv = table_values;
namespace {

// Applies the packets of the table kinds to table definitions and their data. Dispatch picks a
// handler, which reads the body through Body, finds the definition by table id, applies the change
// and, in most cases, reports through the host's After. An accepted announcement can trigger a
// structure request, whose answer triggers requests for keys and records. Tables lists the
// definitions in use, bound_ those to release at the end, owned_ those created here; a definition
// must leave the first two before owned_ drops it. The adapter at the end connects all this to the
// socket.
constexpr int kAutomaticSequence = 9999;
// Times are counted in days, so a second is 1/86400 and 600 * kOneSecond is ten minutes.
constexpr double kOneSecond = 1.0 / 86400;


bool contains_nocase(const std::vector<std::string>& list, const std::string& text) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return fw::EqualsIgnoringAsciiCase(s, text); });
}

// A packet's body; a number read past its end is a malformed packet.
struct Body : PacketReader {
    const char* kind;

    // The reader is not moved here, so the first sequential read starts at byte 0. The positioned
    // reads below do move it: after i16(0) the next server_text() begins at byte 2.
    explicit Body(const ZYRPacket& packet) : PacketReader(packet), kind(zyr_pkt_kind_name(packet.kind)) {}

    // Raw pointer access must be preceded by this check, or by a positioned read that reaches as
    // far. It compares the whole body size, not what is left after the current position.
    void need(int bytes) const {
        if (size() < bytes)
            throw TablePacketError(std::string(kind) + ": body of " + std::to_string(size()) + " bytes, at least " +
                                   std::to_string(bytes) + " needed");
    }
    // The read comes first and the size is looked at only after a failure, to build the message.
    // With a body of 3 bytes, i16(2) fails and need(4) throws "body of 3 bytes, at least 4
    // needed".
    std::int16_t i16(int at) {
        seek(at);
        const std::int16_t value = PacketReader::i16();
        if (failed()) need(at + 2);
        return value;
    }
    std::int32_t i32(int at) {
        seek(at);
        const std::int32_t value = PacketReader::i32();
        if (failed()) need(at + 4);
        return value;
    }
};

std::filesystem::path utf8_path(const std::string& text) { return fw::FilePath(text); }
std::string utf8_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

class NoClock final : public SystemClock {
public:
    // An empty answer means the clock was not refused, so SyncronizeTime logs no refusal while
    // this clock is installed.
    std::string SetLocalTime(fw::DateTime) override { return {}; }
};
NoClock no_clock;
// Holds a valid pointer from the start, and set_system_clock replaces null with no_clock, so
// system_clock() can dereference it unchecked.
SystemClock* installed_clock = &no_clock;

TableViews default_views;

}  // namespace

// ---- defaults ---------------------------------------------------------------------

std::string TableViews::EditCommonOptions(const std::string&, const std::string& text) { return text; }
void TableViews::ShowDetails(std::int32_t, const std::string&) {}
// The file was written by write_html_file and is handed over with this call. Nothing is shown
// here, so it is removed at once; an override takes over the job of removing it. A failed removal
// is ignored.
void TableViews::ShowHtmlDetails(std::int32_t, const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(utf8_path(path), ec);
}
// The result ends in a separator because write_html_file appends the file name directly. An empty
// result reports failure and sends the caller on to ProgramFolder.
std::string TableViews::TempFolder() {
    std::error_code ec;
    auto folder = std::filesystem::temp_directory_path(ec);
    if (ec) return {};
    std::string text = utf8_text(folder);
    if (!text.empty() && text.back() != '/' && text.back() != '\\')
        text += static_cast<char>(std::filesystem::path::preferred_separator);
    return text;
}
std::string TableViews::ProgramFolder() { return {}; }
void TableViews::OpenProfiles(const std::vector<std::string>&, const std::string&, bool) {}
void TableViews::ProfileNamesChanged(const std::vector<std::string>&) {}
void TableViews::DefaultProfileChanged(const std::string&) {}
void TableViews::ReleaseProfiles() {}

// Hosts that do not override this share one set of views that shows nothing.
TableViews& TableHost::Views() { return default_views; }

SystemClock& system_clock() { return *installed_clock; }
// The clock is borrowed and has to outlive its installation. The returned pointer can be passed
// back later to restore the previous clock, and null brings back the one that does nothing.
SystemClock* set_system_clock(SystemClock* clock) {
    SystemClock* previous = installed_clock;
    installed_clock = clock != nullptr ? clock : &no_clock;
    return previous;
}

// ---- life ---------------------------------------------------------------------------

fw::DataSet* TableDefDataSet(TZYRTableDef* table) { return table != nullptr ? table->DataSet() : nullptr; }

TableSide::~TableSide() {
    // Definitions of the program still bound here let go of the connection (the list of
    // the connection may be gone already, hence a list of its own).
    const std::vector<TZYRTableDef*> bound = bound_;
    // Definitions created here are left to the loop below, and one that has since been registered
    // with another connection is left alone.
    for (TZYRTableDef* t : bound)
        if (t != nullptr && !Owns(t) && t->ZYRSocket() == static_cast<TableConnection*>(&host_)) t->RegisterInSocket(nullptr);
    for (auto& table : owned_) {
        // Only the lists are changed here, not owned_, because free_owned would erase from the
        // vector this loop walks. Once no list points at the definitions, owned_.clear() can
        // destroy them.
        DeleteTableFromList(table.get());
        if (MessagesTable == table.get()) MessagesTable = nullptr;
    }
    owned_.clear();
}

// Results of the packet constructors are passed on unchecked; the host decides what to do with a
// null one, and ConnectionTableHost ignores it.
void TableSide::send(ZYRPacket* packet) { host_.SendAndReport(packet); }

// Compares addresses without touching the definition. Dynamic alone does not prove ownership,
// since a definition created elsewhere can carry that flag too, so code that frees checks this as
// well.
bool TableSide::Owns(const TZYRTableDef* table) const {
    return std::any_of(owned_.begin(), owned_.end(), [&](const auto& t) { return t.get() == table; });
}

// Every pointer kept here is dropped before the erase destroys the definition. The caller's own
// pointer dangles afterwards. For a definition not owned here only the list entries go.
void TableSide::free_owned(TZYRTableDef* table) {
    DeleteTableFromList(table);
    if (MessagesTable == table) MessagesTable = nullptr;
    auto it = std::find_if(owned_.begin(), owned_.end(), [&](const auto& t) { return t.get() == table; });
    if (it != owned_.end()) owned_.erase(it);
}

// ---- table list ---------------------------------------------------------------------

int TableSide::AddTable(TZYRTableDef* table) {
    // The two lists are checked separately, because EmptyTablesList clears Tables and leaves
    // bound_ alone; adding the same definition again then restores just the missing entry. Null
    // and duplicates are ignored, and the result is the new length of the list, not a position.
    if (table != nullptr && std::find(bound_.begin(), bound_.end(), table) == bound_.end()) bound_.push_back(table);
    auto& tables = Tables;
    if (table != nullptr && std::find(tables.begin(), tables.end(), table) == tables.end()) tables.push_back(table);
    return static_cast<int>(tables.size());
}

// A definition that is not both dynamic and owned here is merely cleaned up and keeps its place in
// the list.
void TableSide::DestroyTable(TZYRTableDef* table) {
    if (table == nullptr) return;
    if (table->Dynamic && Owns(table)) free_owned(table);
    else table->Cleanup();
}

// A dynamic definition leaves Tables but is not freed and stays in bound_, so the pointer remains
// usable for the notice that delete_table sends before freeing it. A definition that is not
// dynamic is cleaned up and stays listed.
int TableSide::DeleteTable(TZYRTableDef* table) {
    auto& tables = Tables;
    auto it = std::find(tables.begin(), tables.end(), table);
    if (it != tables.end()) {
        table->Cleanup();
        if (table->Dynamic) tables.erase(it);
    }
    return static_cast<int>(tables.size());
}

// Unlinks from both lists without cleaning up or freeing, which makes it usable for a definition
// that is itself letting go of the connection.
int TableSide::DeleteTableFromList(TZYRTableDef* table) {
    std::erase(bound_, table);
    auto& tables = Tables;
    auto it = std::find(tables.begin(), tables.end(), table);
    if (it != tables.end()) tables.erase(it);
    return static_cast<int>(tables.size());
}

// The first match in list order wins, and null entries are skipped.
TZYRTableDef* TableSide::FindTable(int id) const {
    for (TZYRTableDef* t : Tables)
        if (t != nullptr && t->TableID == id) return t;
    return nullptr;
}

// The comparison is exact, including case, unlike the class filter in add_table.
TZYRTableDef* TableSide::FindTable(const std::string& name) const {
    for (TZYRTableDef* t : Tables)
        if (t != nullptr && t->TableName == name) return t;
    return nullptr;
}

TZYRTableDef* TableSide::FindTableByClass(const std::string& table_class) const {
    for (TZYRTableDef* t : Tables)
        if (t != nullptr && t->TableClass == table_class) return t;
    return nullptr;
}

void TableSide::CloseAllTables() {
    // A copy: freeing a definition takes it out of the list.
    const std::vector<TZYRTableDef*> tables = Tables;
    for (TZYRTableDef* t : tables) {
        if (t == nullptr) continue;
        if (t->Dynamic) {
            // A dynamic definition owned by someone else is unlinked but not destroyed. Those that
            // are not dynamic stay listed after their cleanup, ready to be matched by name when
            // the server announces them again.
            if (Owns(t)) free_owned(t);
            else DeleteTableFromList(t);
        } else {
            t->Cleanup();
        }
    }
    std::erase(Tables, nullptr);
    // The stored TimeOffset stays, but SyncronizeTime refuses to use it until a new time record
    // arrives.
    server_time_known_ = false;
}

// Empties the visible list and nothing else: bound_ and owned_ still hold the definitions, so the
// destructor can release them.
void TableSide::EmptyTablesList() { Tables.clear(); }

TZYRTableDef* TableSide::GetTableDef(int index) const {
    const auto& tables = Tables;
    // Null stands both for an index out of range and for a null entry in the list.
    return index < 0 || index >= static_cast<int>(tables.size()) ? nullptr : tables[static_cast<size_t>(index)];
}

int TableSide::GetTablesCount() const { return static_cast<int>(Tables.size()); }

bool TableSide::GetDataLoaded() {
    // Below state 3 LoadingTable keeps its last text; it is updated from here on only.
    if (host_.ConnectionState() < 3) return false;
    // The server announces its tables in one burst before it sends any table's records:
    // until one has come, the list is not there yet.
    if (std::none_of(Tables.begin(), Tables.end(), [](const TZYRTableDef* t) { return t != nullptr && t->Announced; })) {
        LoadingTable = "(the table list)";
        return false;
    }
    for (const UnloadedTable& t : TablesNotLoaded()) {
        // A definition the server has not announced cannot receive records, so it does not hold up
        // the answer. With one unannounced and one announced table still unloaded, LoadingTable
        // names the announced one.
        if (!t.offered) continue;
        LoadingTable = t.name;
        return false;
    }
    LoadingTable.clear();
    return true;
}

// Tables whose records are not requested, or that are exempt from the check, are left out because
// they would otherwise count as unloaded. Unannounced ones are included, with offered set to
// false.
std::vector<TableSide::UnloadedTable> TableSide::TablesNotLoaded() const {
    std::vector<UnloadedTable> out;
    for (const TZYRTableDef* t : Tables)
        if (t != nullptr && !t->DataLoaded && !t->NotRequestItems && !t->IgnoreLoadCheck)
            out.push_back({t->TableName, t->Announced});
    return out;
}

void TableSide::CheckLastMessage(TZYRTableDef* table) {
    if (table == nullptr || table->DataSet() == nullptr || !table->DataSet()->Active()) return;
    // Looks at the data set's current record, so the caller has to have it positioned on the
    // message in question.
    fw::Field* level = table->DataSet()->FindField("Level");
    if (level == nullptr) return;
    const std::string text = level->AsString();
    std::int32_t value;
    // A level that parses as a number is judged by the number alone, and other text must match
    // exactly: "0" and "PANIC" end the session, while "3" and "panic" do not.
    if (fw::TryStrToInt(text, value) ? value == 0 : text == "PANIC") host_.EndSession();
}

// ---- server time ----------------------------------------------------------------------

fw::DateTime TableSide::DefaultTimeOffset() {
    const double z = fw::time_zone_source().standard_offset_seconds();
    // The zone offset in hours plus one, expressed in days: 3600 seconds give (1 + 1) / 24, which
    // is two hours.
    return (z / 3600 + 1) / 24;
}

// Returns -1 when there is no session or no active table of class "Time". Otherwise the result is
// the local clock plus the offset that record_change stored last.
fw::DateTime TableSide::GetServerTime() {
    if (host_.ConnectionState() <= 2) return -1;
    for (TZYRTableDef* t : Tables) {
        if (t == nullptr || t->TableClass != "Time" || t->DataSet() == nullptr || !t->DataSet()->Active()) continue;
        const fw::DateTime now = host_.Now();
        if (now - TimeRefreshed > 600 * kOneSecond) {
            // Stamped before the refresh, so further calls within the next ten minutes do not ask
            // again even if no answer has come.
            TimeRefreshed = now;
            t->Refresh();
        }
        return now + TimeOffset;
    }
    return -1;
}

fw::DateTime TableSide::GetTime() {
    const fw::DateTime t = GetServerTime();
    // A negative value is the mark for no server time, so the zone-based guess takes over.
    return t >= 0 ? t : host_.Now() + DefaultTimeOffset();
}

void TableSide::SyncronizeTime() {
    // Without a server time of this session the offset is only a guess: the clock stays.
    if (!server_time_known_) {
        host_.WriteToLog("The PC clock is not set: no server time has arrived in this session.");
        return;
    }
    fw::DateTime& offset = TimeOffset;
    // Splits the offset into whole hours, which stay in TimeOffset, and a rest, which goes to the
    // clock. An offset of 123 minutes gives 2.05 hours, rounded to 2, and a rest of 3 minutes; 117
    // minutes also gives 2 hours, with a rest of minus 3.
    const int hours = RoundHalfAway(offset * 24);
    const double rest = offset - hours / 24.0;
    // The limit is one minute in days, in either direction. A larger jump of the clock could look
    // like a long silence to the keepalive, so that is suspended around the change.
    const bool large = std::fabs(rest) > 1.0 / 1440;
    if (large) host_.PauseKeepalive(true);
    const std::string refused = system_clock().SetLocalTime(host_.Now() + rest);
    if (!refused.empty()) host_.WriteToLog("The PC clock was not set: " + refused);
    offset = hours / 24.0;
    // With zero here GetServerTime finds the last refresh more than ten minutes ago and requests
    // the time again. The call is made for that refresh; its result is not used.
    TimeRefreshed = 0;
    GetServerTime();
    if (large) {
        // Give the I/O thread a moment under the new clock before the keepalive is back.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        host_.PauseKeepalive(false);
    }
}

// ---- profiles ---------------------------------------------------------------------------

void TableSide::ListProfiles(bool automatic) {
    ZYRPacket* packet = zyr_new_profile(host_.TakePacketSeq(), 5, nullptr, nullptr);
    // The reply carries this sequence back, and profile() then tells the views to resume the
    // login. It has to be set before the packet is sent.
    if (automatic) host_.ForceSequence(kAutomaticSequence);
    send(packet);
}

// Names that differ only in ASCII case count as one, and the spelling already listed is kept. The
// list notice goes out on a real addition, the default notice on each call. Profile itself is not
// changed here.
void TableSide::CheckInProfiles(const std::string& name) {
    auto& names = ProfileNames;
    if (!contains_nocase(names, name)) {
        names.push_back(name);
        host_.Views().ProfileNamesChanged(names);
    }
    host_.Views().DefaultProfileChanged(name);
}

void TableSide::CheckOutProfiles(const std::string& name) {
    auto& names = ProfileNames;
    auto it = std::find_if(names.begin(), names.end(), [&](const std::string& s) { return fw::EqualsIgnoringAsciiCase(s, name); });
    // An unknown name is no error and causes no notice.
    if (it == names.end()) return;
    names.erase(it);
    host_.Views().ProfileNamesChanged(names);
}

// ---- dispatch ---------------------------------------------------------------------------

TablePacketOutcome TableSide::Dispatch(const ZYRPacket& packet) {
    // Handlers change this result only where it differs from the default. A malformed body does
    // not show up here: it leaves as a TablePacketError through this function.
    TablePacketOutcome out;
    out.Handled = true;
    switch (packet.kind) {
        case ZYR_ADDTABLE: add_table(packet, out); break;
        case ZYR_DELETETABLE: delete_table(packet, out); break;
        case ZYR_GETOPTIONS: get_options(packet, out); break;
        case ZYR_ADDKEY: add_key(packet, out); break;
        case ZYR_SETKEYVALUE: set_key_value(packet, out); break;
        case ZYR_ADDITEMBYTABLE:
        case ZYR_UPDATEITEMBYTABLE:
        case ZYR_UPDATEITEMPART:
        case ZYR_DELETEITEMBYTABLE:
        case ZYR_ADDITEMGROUP:
        case ZYR_DELITEMGROUP: record_change(packet, out); break;
        case ZYR_ITEMDETAILS: item_details(packet, out); break;
        case ZYR_PROFILE: profile(packet, out); break;
        // Tells the caller that the packet belongs to someone else.
        default: out.Handled = false; break;
    }
    return out;
}

void TableSide::add_table(const ZYRPacket& packet, TablePacketOutcome& out) {
    Body body(packet);
    const int id = body.i16(0);
    host_.TraceReceived(packet, std::string(body.kind) + " " + std::to_string(id));
    // These three reads are sequential and start right after the id, so their order is the order
    // on the wire: class, name, caption.
    const std::string table_class = body.server_text();
    const std::string name = body.server_text();
    const std::string caption = body.server_text();

    const TableSettings settings = host_.Settings();
    const bool class_listed = contains_nocase(settings.TableClasses, table_class);
    const bool id_listed = contains_nocase(settings.TableClasses, std::to_string(id));
    // In accept mode one match is enough, by class or by the id as decimal text. Otherwise a table
    // is refused only when both are listed: with "Orders" and "12" in the list, class Orders with
    // id 12 is refused and with id 13 accepted. An empty list accepts nothing in the first mode
    // and everything in the second.
    const bool accepted = settings.AcceptListedClasses ? class_listed || id_listed : !(class_listed && id_listed);
    TZYRTableDef* table = nullptr;
    // The program's hook is not asked about a table the filter has already refused.
    if (!accepted || !host_.BeforeAddTable(name, table_class, caption, id)) {
        out.Success = false;
    } else {
        // The name goes first so that a definition prepared by the program, or kept from an
        // earlier session, is found even if the server now uses another id. The id is the second
        // try.
        table = FindTable(name);
        if (table == nullptr) table = FindTable(id);
        if (table == nullptr) {
            owned_.push_back(std::make_unique<TZYRTableDef>());
            table = owned_.back().get();
            table->Dynamic = true;
            table->RegisterInSocket(&host_);
            // AddTable ignores a definition that is already listed, so it does no harm if
            // registering has listed it.
            AddTable(table);
        } else {
            // A definition made here stays dynamic, so it is freed when it goes.
            table->Dynamic = Owns(table);
        }
        if (table->DataSet() == nullptr) table->SetOwnedDataSet(std::make_unique<TQelMemoryData>());
        else if (!table->DynamicDataSet) table->SetDataSet(table->DataSet());
        // Replies to the requests below are matched through FindTable(id), so the id must be in
        // place before anything is sent.
        table->TableID = id;
        table->TableName = name;
        table->TableClass = table_class;
        table->TableCaption = caption;
        table->Announced = true;
        // A borrowed pointer; free_owned and the destructor reset it when this definition goes.
        if (table_class == "Messages") MessagesTable = table;
        // The answer arrives in get_options, which continues with keys and records.
        if (settings.AutoRequestStructure) send(zyr_new_getoptions(host_.TakePacketSeq(), static_cast<std::int16_t>(id)));
    }
    host_.After(TableEvent::AddTable, table, id, out.Success);
}

void TableSide::delete_table(const ZYRPacket& packet, TablePacketOutcome& out) {
    Body body(packet);
    const int id = body.i16(0);
    host_.TraceReceived(packet, std::string(body.kind) + " " + std::to_string(id));
    TZYRTableDef* table = FindTable(id);
    if (table == nullptr) out.Success = false;
    else DeleteTable(table);
    host_.After(TableEvent::DeleteTable, table, id, out.Success);
    // The freeing waits until After has run, because the handler receives this pointer.
    // DeleteTable above has only unlinked it.
    if (table != nullptr && table->Dynamic && Owns(table)) free_owned(table);
}

void TableSide::get_options(const ZYRPacket& packet, TablePacketOutcome& out) {
    Body body(packet);
    const int id = body.i16(0);
    host_.TraceReceived(packet, std::string(body.kind) + " " + std::to_string(id));
    TZYRTableDef* table = nullptr;
    // Id 0 means the options common to the server, which have no table; After is then called with
    // a null one.
    if (id == 0) {
        // The reply to an automatic request does not open the editor.
        if (packet.sequence != kAutomaticSequence) {
            const std::string text = body.server_text();
            const std::string edited = host_.Views().EditCommonOptions(host_.FullServerName(), text);
            // Nothing is sent back if the text comes back unchanged, which is also what the
            // default views do. The text is converted back to the server's code page for sending.
            if (edited != text) send(zyr_new_saveoptions(host_.TakePacketSeq(), 0, Utf8ToServerText(edited).c_str()));
        }
    } else {
        table = FindTable(id);
        if (table == nullptr) {
            out.Success = false;
        } else {
            // The structure starts after the two-byte id, which i16(0) has shown to be present. It
            // has to be created before records are requested, since their values are stored in its
            // fields.
            table->CreateStructure(body.data() + 2, body.size() - 2, body.order());
            table->ModifyGrid();
            send(zyr_new_getkeys(host_.TakePacketSeq(), static_cast<std::int16_t>(id)));
            if (host_.AutoRequestItems() && !table->NotRequestItems)
                send(zyr_new_getitems(host_.TakePacketSeq(), static_cast<std::int16_t>(id), 0, 0, 0));
        }
    }
    host_.After(TableEvent::GetOptions, table, id, out.Success);
}

void TableSide::add_key(const ZYRPacket& packet, TablePacketOutcome& out) {
    Body body(packet);
    const int id = body.i16(0);
    host_.TraceReceived(packet, std::string(body.kind) + " " + std::to_string(id));
    const int key_id = body.i16(2);
    // Byte 4 is read directly and the rest starts at byte 5, so five bytes must exist; with
    // exactly five the rest is empty.
    body.need(5);
    TZYRTableDef* table = FindTable(id);
    if (table == nullptr) out.Success = false;
    else table->AddKey(key_id, body.data()[4], body.data() + 5, body.size() - 5, body.order());
    // For the key events the number passed on is the key's, not the table's.
    host_.After(TableEvent::AddKey, table, key_id, out.Success);
}

void TableSide::set_key_value(const ZYRPacket& packet, TablePacketOutcome& out) {
    Body body(packet);
    const int id = body.i16(0);
    host_.TraceReceived(packet, std::string(body.kind) + " " + std::to_string(id));
    // This read also proves that four bytes exist, so the size passed to ModifyKey cannot be
    // negative.
    const int key_id = body.i16(2);
    TZYRTableDef* table = FindTable(id);
    if (table == nullptr) out.Success = false;
    else table->ModifyKey(key_id, body.data() + 4, body.size() - 4, body.order());
    host_.After(TableEvent::SetKeyValue, table, key_id, out.Success);
}

void TableSide::record_change(const ZYRPacket& packet, TablePacketOutcome& out) {
    Body body(packet);
    const int id = body.i16(0);
    host_.TraceReceived(packet, std::string(body.kind) + " " + std::to_string(id));
    TableEvent event;
    std::int32_t record = 0, first = 0, last = 0;
    int before_id = 0, after_id = 0;
    // Dispatch sends six kinds here, so the default branch stands for ZYR_DELITEMGROUP.
    switch (packet.kind) {
        case ZYR_ADDITEMBYTABLE: event = TableEvent::AddItem; break;
        case ZYR_UPDATEITEMBYTABLE: event = TableEvent::UpdateItem; break;
        case ZYR_UPDATEITEMPART: event = TableEvent::UpdateItemPart; break;
        case ZYR_DELETEITEMBYTABLE: event = TableEvent::DeleteItem; break;
        case ZYR_ADDITEMGROUP: event = TableEvent::AddItemGroup; break;
        default: event = TableEvent::DeleteItemGroup; break;
    }
    if (packet.kind == ZYR_ADDITEMGROUP) {
        // The group number is two bytes wide, unlike a four-byte record number, and reaches After
        // only; Before gets 0.
        after_id = body.i16(2);
    } else if (packet.kind == ZYR_DELITEMGROUP) {
        // The range starts at byte 4, behind the table id and two bytes that are not read. Both
        // hooks get 0 as the id.
        first = body.i32(4);
        last = body.i32(8);
    } else {
        record = body.i32(2);
        before_id = after_id = record;
    }
    TZYRTableDef* table = FindTable(id);
    if (table == nullptr) {
        out.Success = false;
        // For an unknown table After reports the failure, without Before having been asked.
        host_.After(event, nullptr, after_id, false);
        return;
    }
    bool go_on;
    {
        // A group's records may be looked at while it is announced, and only then.
        struct Announced {
            TZYRTableDef& table;
            // A destructor does this so that the view into the packet body is withdrawn even if
            // the hook throws; the body does not outlive the packet.
            ~Announced() { table.SetArrivingGroup(std::nullopt); }
        } announced{*table};
        if (packet.kind == ZYR_ADDITEMGROUP)
            table->SetArrivingGroup(TZYRTableDef::ArrivingGroup{after_id, body.data() + 4, body.size() - 4, body.order()});
        go_on = host_.Before(event, table, before_id);
    }
    // After a veto there is no After call, unlike the two other failures around it.
    if (!go_on) {
        out.Success = false;
        return;
    }
    if (!table->CanModify()) {
        out.Success = false;
        out.Release = false;
        host_.After(event, table, after_id, false);
        return;
    }
    // Values follow the two-byte table id and the four-byte record number. The record branches
    // alone use this pointer, and i32(2) has proved these six bytes for them.
    const std::uint8_t* values = body.data() + 6;
    const int values_size = body.size() - 6;
    switch (packet.kind) {
        case ZYR_ADDITEMBYTABLE: table->AddRecord(record, values, values_size, false, false, true, body.order()); break;
        case ZYR_UPDATEITEMBYTABLE:
        case ZYR_UPDATEITEMPART: {
            const bool partial = packet.kind == ZYR_UPDATEITEMPART;
            // The fast path can be switched off for the connection or for one table; AddRecord
            // then handles the update. Both return a count, and 0 means the record was not found.
            const int used = host_.Settings().DisableFastModify || table->DisableFastModify
                                 ? table->AddRecord(record, values, values_size, true, partial, true, body.order())
                                 : table->FastModifyRecord(record, values, values_size, partial, body.order());
            // With a filter on, a record can be missing merely because it is hidden, so no warning
            // is logged.
            if (used == 0 && table->DataSet() != nullptr && !table->DataSet()->Filtered())
                host_.WriteToLog("CAUTION: Table " + std::to_string(id) + ", record " + std::to_string(record) +
                                 " not found.");
            break;
        }
        case ZYR_DELETEITEMBYTABLE:
            // DeleteRecord takes a range, so the number is passed twice. Zero and negative numbers
            // are refused before they can act as a range.
            if (record > 0) table->DeleteRecord(record, record, true);
            else out.Success = false;
            break;
        case ZYR_ADDITEMGROUP: {
            const bool applied = table->AddRecords(after_id, body.data() + 4, body.size() - 4, body.order());
            if (applied && table->TableClass == "Time") {
                // Only a time that arrived sets the offset: a missing or empty field keeps it.
                TQelMemoryData* ds = table->DataSet();
                fw::Field* time = ds->IsEmpty() ? nullptr : ds->FindField("Time");
                if (time != nullptr && !time->IsNull()) {
                    TimeRefreshed = host_.Now();
                    // Server time minus local time, in days: 14:00 on the server against 12:00
                    // here stores 2/24. GetServerTime adds it back to the local clock.
                    TimeOffset = time->AsDateTime() - host_.Now();
                    // From now on SyncronizeTime may set the clock, until CloseAllTables resets
                    // this.
                    server_time_known_ = true;
                }
            }
            break;
        }
        default: table->DeleteRecord(first, last, true); break;
    }
    // Reached by changes that were attempted, including a single delete refused for its record
    // number.
    host_.After(event, table, after_id, out.Success);
}

namespace {
// The number in brackets is the length of the address after it, 14 characters, and the line must
// end in CR LF; change them together or the browser does not recognise the mark.
constexpr const char* kInternetZoneMark = "<!-- saved from url=(0014)about:internet -->\r\n";
}  // namespace

// Returns the path of a new file, which from then on is the responsibility of the view that
// receives it. Failure is reported by an exception, not by an empty path.
std::string TableSide::write_html_file(const std::string& text) {
    std::string folder = host_.Views().TempFolder();
    // If both folders are empty the name is relative, and the file lands in the current directory.
    if (folder.empty()) folder = host_.Views().ProgramFolder();
    const std::string stem = folder + std::to_string(static_cast<long long>(std::time(nullptr)));
    // Two answers within one second get files of their own.
    for (int n = 0; n < 1000; ++n) {
        // Within second 1700000000 the names are 1700000000.html, then 1700000000-1.html, and so
        // on up to -999.
        const std::string path = n == 0 ? stem + ".html" : stem + "-" + std::to_string(n) + ".html";
        const auto fs_path = utf8_path(path);
        std::error_code ec;
        if (std::filesystem::exists(fs_path, ec)) continue;
        // Binary mode keeps the CR LF of the mark and the page's own line ends as they are.
        std::ofstream file(fs_path, std::ios::binary);
        if (!file) break;
        // The page comes from a peer anyone on the path can change: the mark of the web
        // has the browser show it in the Internet zone, not the local machine's. It is
        // written in the server's code page, as the server sent it.
        file << kInternetZoneMark << Utf8ToServerText(text.substr(0, text.find('\0')));
        file.close();
        // Checked after the close, because buffered data may be written only then and a full disk
        // would go unnoticed before.
        if (!file) break;
        return path;
    }
    throw TablePacketError("The temporary file of a record's details could not be written in " + folder);
}

void TableSide::item_details(const ZYRPacket& packet, TablePacketOutcome& out) {
    Body body(packet);
    const int id = body.i16(0);
    host_.TraceReceived(packet, std::string(body.kind) + " " + std::to_string(id));
    TZYRTableDef* table = FindTable(id);
    // Details change no table data, so neither this failure nor success is reported through After.
    if (table == nullptr) {
        out.Success = false;
        return;
    }
    const std::int32_t record = body.i32(2);
    // The value's type is at byte 6 and the value itself starts at byte 7; with exactly seven
    // bytes the value is empty.
    body.need(7);
    tv::Decoded value;
    // Two failures are kept apart: a value longer than the body is malformed and throws, while one
    // that could not be converted is logged and still passed on.
    if (!tv::DecodeValue(body.data() + 7, body.size() - 7, body.data()[6], nullptr, nullptr, 0, body.order(), value))
        throw TablePacketError("ZYR_ITEMDETAILS: the value runs past the end of the body");
    if (!value.converted) host_.WriteToLog("Error in item details data. Table " + table->TableName);
    if (!host_.BeforeItemDetails(table, record, value.text)) {
        out.Success = false;
        return;
    }
    if (TZYRSck::IsHtml(value.text)) host_.Views().ShowHtmlDetails(record, write_html_file(value.text));
    else host_.Views().ShowDetails(record, value.text);
}

void TableSide::profile(const ZYRPacket& packet, TablePacketOutcome&) {
    Body body(packet);
    // The first byte selects the action and is read without a check of its own.
    body.need(1);
    host_.TraceReceived(packet, body.kind);
    switch (body.u8()) {
        case 1: {
            const std::string name = body.server_text();
            // Set before the views are told, so that a view that looks at Profile during the
            // notice sees the new name.
            Profile = name;
            CheckInProfiles(name);
            break;
        }
        case 2: {
            // A deleted profile never becomes the current one; the current one deleted
            // leaves no current profile.
            const std::string name = body.server_text();
            if (fw::EqualsIgnoringAsciiCase(Profile, name)) Profile.clear();
            CheckOutProfiles(name);
            break;
        }
        case 3: {
            const std::string old_name = body.server_text();
            const std::string new_name = body.server_text();
            // The old name must go first. In a rename from "main" to "Main" the case-blind check
            // would otherwise find the old entry and keep its spelling.
            CheckOutProfiles(old_name);
            CheckInProfiles(new_name);
            break;
        }
        case 5: {
            host_.ReleaseLoginForm();
            auto& names = ProfileNames;
            names.clear();
            // An empty name ends the list, and so does the end of the body, so a list without a
            // terminator is accepted too.
            while (body.remaining() > 0) {
                std::string name = body.server_text();
                if (name.empty()) break;
                names.push_back(std::move(name));
            }
            // True when this answers the automatic request of ListProfiles, which means a login is
            // waiting to continue.
            host_.Views().OpenProfiles(names, Profile, packet.sequence == kAutomaticSequence);
            break;
        }
        default: break;
    }
}

// ---- the connection as the table side's host ------------------------------------------

namespace {

// What a connection shows without a front end: nothing, except that a profile list the
// login asked for continues the login (no dialog will be closed to do it).
class HeadlessViews final : public TableViews {
public:
    explicit HeadlessViews(TZYRSck& socket) : socket_(socket) {}
    void OpenProfiles(const std::vector<std::string>&, const std::string&, bool resume_login) override {
        if (resume_login) socket_.ContinueLogin();
    }

private:
    TZYRSck& socket_;
};

// Lets the table side work with a TZYRSck through the host interface. Settings are read from the
// socket at each call, so changes to them take effect without further steps. The socket is held by
// reference and must outlive this object.
class ConnectionTableHost final : public TableHost {
public:
    explicit ConnectionTableHost(TZYRSck& socket) : socket_(socket), headless_(socket) {}

    int ConnectionState() const override { return socket_.State; }
    // Advances the socket's counter; the low 16 bits go into the packet.
    std::int16_t TakePacketSeq() override { return static_cast<std::int16_t>(socket_.PacketSeq++); }
    void SendAndReport(ZYRPacket* packet) override {
        if (packet == nullptr) return;
        socket_.ProcessError(socket_.SendPkt(socket_.SockStruct, packet));
    }
    void WriteToLog(const std::string& line) override { socket_.Log(line); }
    bool CheckDuplicates() const override { return socket_.CheckDuplicates; }
    bool AutoRequestItems() const override { return socket_.AutoRequestItems; }
    std::string AppRegEntry() const override {
        return socket_.ZYRApp() != nullptr ? socket_.ZYRApp()->AppRegEntry : std::string();
    }
    void AddTable(TZYRTableDef& table) override { socket_.Side.AddTable(&table); }
    // Takes the definition off the lists without cleaning it up, unlike TableSide::DeleteTable.
    void DeleteTable(TZYRTableDef& table) override { socket_.Side.DeleteTableFromList(&table); }
    fw::DataSet* MessagesData() override {
        TZYRApplication* app = socket_.ZYRApp();
        if (app == nullptr) return nullptr;
        // Called before each access so that the data exists on first use. The application keeps
        // ownership of what is returned.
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

    TableSettings Settings() const override {
        // The values are matched to the members of TableSettings by position, so the order here
        // must follow the declaration.
        return {socket_.TableClasses(), socket_.TableClassesOpt == tcAccept, socket_.AutoRequestStructure,
                socket_.DisableFastModify};
    }
    std::string FullServerName() const override { return socket_.GetFullServerName(); }
    fw::DateTime Now() const override { return socket_.Now(); }
    void TraceReceived(const ZYRPacket& packet, const std::string& text) override {
        socket_.TraceReceived(packet, text);
    }

    bool BeforeAddTable(const std::string& name, const std::string& table_class, const std::string& caption,
                        int id) override {
        // Without a handler the table is allowed.
        return !socket_.BeforeAddTable || socket_.BeforeAddTable(socket_.ZYRApp(), &socket_, name, table_class, caption, id);
    }
    // Picks the socket's handler for the event. Events without a veto, and handlers that are not
    // set, give true.
    bool Before(TableEvent event, TZYRTableDef* table, int id) override {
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
        return handler == nullptr || !*handler || (*handler)(socket_.ZYRApp(), &socket_, table, id);
    }
    // What id means depends on the event: the table for table events and options, the key for key
    // events, the record or group for the others. The table can be null when success is false or
    // when the common options were handled.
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

    void EndSession() override { socket_.Logout(false, true, true, true); }
    void PauseKeepalive(bool paused) override {
        if (socket_.SockStruct == nullptr) return;
        socket_.ProcessError(zyr_sock_set_timeout(socket_.SockStruct, paused ? 0 : kKeepaliveTimeoutMs));
        // The socket is tested again because ProcessError may have closed the connection. On
        // resuming, its own timeouts are put back as well.
        if (!paused && socket_.SockStruct != nullptr)
            net_set_timeouts(zyr_sock_socket(socket_.SockStruct), socket_.SckTimeout);
    }
    void ReleaseLoginForm() override { socket_.ReleaseLoginForm(); }
    void ForceSequence(int seq) override { socket_.ForcedSeq = seq; }
    // Returns usable views in every case. The headless ones stand in here, not the shared
    // defaults, because an automatic profile list must still continue the login.
    TableViews& Views() override { return socket_.Views != nullptr ? *socket_.Views : headless_; }

private:
    TZYRSck& socket_;
    HeadlessViews headless_;
};

}  // namespace

// Creates the adapter behind the TableHost interface, so its class can stay private to this file.
std::unique_ptr<TableHost> TZYRSck::MakeTableHost(TZYRSck& socket) { return std::make_unique<ConnectionTableHost>(socket); }

// The socket keeps ownership, and the pointer is null while it has no host.
TableConnection* AsTableConnection(TZYRSck& socket) { return socket.tableHost_.get(); }

}  // namespace comp
