// The table side of a server connection: its list of table definitions, the server's
// clock, the profile list, and the handlers of every received packet that concerns
// tables (announcements, structures, keys, record changes, item groups, record details,
// profile answers).
//
// TableSide owns that state; every connection has one (TZYRSck::Side). It works over a
// TableHost, what it needs of the connection: TZYRSck implements it (its overrides are at
// the end of components/src/table_side.cpp), tests and the fuzz target fake it.
// Every body is read within the packet; a short or inconsistent one raises
// TablePacketError, which the connection's dispatch pass turns into a handling failure
// (log line, packet.log, OnPacketError).
//
// One thread at a time: the thread of the connection's dispatch pass.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/table_def.h"
#include "fw/datetime.h"

namespace fw {
class DataSet;
}

struct ZYRPacket;

namespace comp {

// The events of the table packets, as the connection fires them.
enum class TableEvent {
    AddTable, DeleteTable, GetOptions, AddKey, SetKeyValue,
    AddItem, UpdateItem, UpdateItemPart, DeleteItem, AddItemGroup, DeleteItemGroup
};

// The windows and prompts the table handlers open. The defaults show nothing (an HTML
// details file is deleted at once, since no window will).
class TableViews {
public:
    virtual ~TableViews() = default;
    // The input box of the common options (caption: the full server name, prompt
    // "Common options:"); answers the text, the shown text when cancelled.
    virtual std::string EditCommonOptions(const std::string& caption, const std::string& text);
    // A new record details window (TFrmDetail) with caption "Record <id>".
    virtual void ShowDetails(std::int32_t record_id, const std::string& text);
    // A new HTML details window (TFrmDetailHtm) for the file, which it deletes when it is
    // destroyed.
    virtual void ShowHtmlDetails(std::int32_t record_id, const std::string& path);
    // The folder of temporary files (GetTempPath) and the program's folder, each with its
    // final separator; an empty temporary folder falls back to the program's.
    virtual std::string TempFolder();
    virtual std::string ProgramFolder();
    // The profiles dialog: a new one for a list answer (resume_login: closing it continues
    // the login), and the changes of the names or the default profile of an open one.
    virtual void OpenProfiles(const std::vector<std::string>& names, const std::string& profile, bool resume_login);
    virtual void ProfileNamesChanged(const std::vector<std::string>& names);
    virtual void DefaultProfileChanged(const std::string& profile);
    // The connection logs out or goes: its open profiles dialogs go without their close
    // steps (nothing fired, no login continued).
    virtual void ReleaseProfiles();
};

// Sets the PC's clock. The program installs the operating system's call; tests record.
class SystemClock {
public:
    virtual ~SystemClock() = default;
    // Sets the local clock to the date-time: empty when it was set, else why the system
    // refused.
    virtual std::string SetLocalTime(fw::DateTime when) = 0;
};
// The process's clock setter (default: changes nothing); install before any connection.
SystemClock& system_clock();
SystemClock* set_system_clock(SystemClock* clock);  // not owned; null restores the default
// Installs a clock setter for its own lifetime (the previous one back after it).
class SystemClockInstalled {
public:
    explicit SystemClockInstalled(SystemClock& clock) : previous_(set_system_clock(&clock)) {}
    ~SystemClockInstalled() { set_system_clock(previous_); }
    SystemClockInstalled(const SystemClockInstalled&) = delete;
    SystemClockInstalled& operator=(const SystemClockInstalled&) = delete;

private:
    SystemClock* previous_;
};

// What the table side reads of the connection's settings.
struct TableSettings {
    std::vector<std::string> TableClasses;
    bool AcceptListedClasses = false;  // tcAccept; tcDisclaim otherwise
    bool AutoRequestStructure = false;
    bool DisableFastModify = false;
};

// The connection as the table side sees it. As a TableConnection it is also what the
// table definitions bound to it reach; their AddTable and DeleteTable go to the side's list.
class TableHost : public TableConnection {
public:
    virtual TableSettings Settings() const = 0;
    virtual std::string FullServerName() const { return {}; }
    virtual fw::DateTime Now() const { return fw::Now(); }
    // The trace line of a received packet ("<< " + text when tracing).
    virtual void TraceReceived(const ZYRPacket&, const std::string&) {}
    // Events: a Before event answers false to veto.
    virtual bool BeforeAddTable(const std::string& /*name*/, const std::string& /*table_class*/,
                                const std::string& /*caption*/, int /*id*/) {
        return true;
    }
    virtual bool Before(TableEvent, TZYRTableDef*, int /*id*/) { return true; }
    virtual void After(TableEvent, TZYRTableDef*, int /*id*/, bool /*success*/) {}
    virtual bool BeforeItemDetails(TZYRTableDef*, int /*id*/, const std::string& /*text*/) { return true; }
    // Operations of the connection.
    // A panic message arrived: the connection logs out (with its events).
    virtual void EndSession() {}
    // While the PC clock is set: true takes the keepalive time-out of the connection record
    // away; false gives it back (60 s) and restores the socket's time-outs (SckTimeout).
    virtual void PauseKeepalive(bool /*paused*/) {}
    virtual void ReleaseLoginForm() {}
    // The next packet sent goes out with this sequence number (ForcedSeq).
    virtual void ForceSequence(int /*seq*/) {}
    virtual TableViews& Views();
};

// What became of one packet (the dispatch pass's flags).
struct TablePacketOutcome {
    bool Handled = false;  // the kind is a table kind
    bool Success = true;
    bool Release = true;   // false: put back for the next pass
};

class TableSide {
public:
    explicit TableSide(TableHost& host) : host_(host) {}
    // Frees the definitions it created (after taking them out of the list).
    ~TableSide();
    TableSide(const TableSide&) = delete;
    TableSide& operator=(const TableSide&) = delete;

    // Handles a table packet; Handled false for other kinds. Raises TablePacketError for
    // a body it cannot read.
    TablePacketOutcome Dispatch(const ZYRPacket& packet);

    // ---- server time
    // Server time, or -1 when there is none (not logged in, no open "Time" table).
    fw::DateTime GetServerTime();
    // The server time when known, else the PC clock in UTC+1.
    fw::DateTime GetTime();
    // Sets the PC clock from the server time; nothing before this session has one. A
    // refusal of the system is logged.
    void SyncronizeTime();
    // A server time arrived in this session (cleared when the tables are closed).
    bool ServerTimeKnown() const { return server_time_known_; }
    // (Z / 3600 + 1) / 24, Z the standard offset of fw::time_zone_source(): the PC clock
    // expressed in UTC+1, before any server time.
    static fw::DateTime DefaultTimeOffset();

    // ---- table list
    int AddTable(TZYRTableDef* table);
    void DestroyTable(TZYRTableDef* table);
    int DeleteTable(TZYRTableDef* table);
    int DeleteTableFromList(TZYRTableDef* table);
    TZYRTableDef* FindTable(int id) const;
    TZYRTableDef* FindTable(const std::string& name) const;
    TZYRTableDef* FindTableByClass(const std::string& table_class) const;
    void CloseAllTables();
    void EmptyTablesList();
    TZYRTableDef* GetTableDef(int index) const;
    int GetTablesCount() const;
    // The server has announced its tables and every one has its records (a definition the
    // program bound that the server never announced is not waited for: it may never come).
    bool GetDataLoaded();
    // The tables of the load check that have no records yet: announced ones by name, and
    // the bound ones the server has not announced (offered false).
    struct UnloadedTable {
        std::string name;
        bool offered = true;
    };
    std::vector<UnloadedTable> TablesNotLoaded() const;
    void CheckLastMessage(TZYRTableDef* table);
    // The definition was made here for an announced table (and is freed here).
    bool Owns(const TZYRTableDef* table) const;

    // ---- state (the connection's public data of the same names)
    std::vector<TZYRTableDef*> Tables;  // bound definitions, in order
    TZYRTableDef* MessagesTable = nullptr;
    std::string LoadingTable;  // the table GetDataLoaded found still loading
    std::string Profile;       // the current profile (published)
    std::vector<std::string> ProfileNames;
    // Server time = PC clock + TimeOffset; TimeRefreshed is when the "Time" table was last
    // asked to refresh.
    fw::DateTime TimeOffset = DefaultTimeOffset();
    fw::DateTime TimeRefreshed = 0;

    // ---- profiles
    void ListProfiles(bool automatic);
    void CheckInProfiles(const std::string& name);
    void CheckOutProfiles(const std::string& name);

private:
    void add_table(const ZYRPacket& packet, TablePacketOutcome& out);
    void delete_table(const ZYRPacket& packet, TablePacketOutcome& out);
    void get_options(const ZYRPacket& packet, TablePacketOutcome& out);
    void add_key(const ZYRPacket& packet, TablePacketOutcome& out);
    void set_key_value(const ZYRPacket& packet, TablePacketOutcome& out);
    void record_change(const ZYRPacket& packet, TablePacketOutcome& out);
    void item_details(const ZYRPacket& packet, TablePacketOutcome& out);
    void profile(const ZYRPacket& packet, TablePacketOutcome& out);
    void send(ZYRPacket* packet);
    void free_owned(TZYRTableDef* table);
    std::string write_html_file(const std::string& text);

    TableHost& host_;
    std::vector<std::unique_ptr<TZYRTableDef>> owned_;
    std::vector<TZYRTableDef*> bound_;  // every definition added, until it goes
    bool server_time_known_ = false;
};

// The data set of a table definition (null for null or a definition without one).
fw::DataSet* TableDefDataSet(TZYRTableDef* table);

}  // namespace comp
