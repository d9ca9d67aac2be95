// TZYRSck: one TCP connection of the program to the market-data server. It owns the
// runtime's connection record while connected, runs the login (handshake, key exchange,
// login), stamps and sends every packet of the connection, dispatches every received
// packet (its worker's periodic pass ProcessCmd), keeps the list of table definitions
// bound to it, reports result codes (ProcessError), watches the connection (FOnTimer)
// and handles its loss (RequestDisconnect).
//
// Threads: every operation runs on the main thread; the worker only sleeps and hands each
// periodic dispatch pass to the main thread through the application's main-thread queue,
// and a received packet posts a pass there directly.
//
// Ownership: the application (ZYRApp) must outlive the connection; the connection is
// registered in it by RegisterInApplication and removes itself when destroyed. Packets:
// SendPkt takes the packet in every case (queued, or freed when it cannot be queued).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "components/easy_thread.h"
#include "components/table_side.h"
#include "components/zyr_prompts.h"
#include "fw/datetime.h"
#include "fw/main_thread.h"

struct tagZYRSOCKSTRUCT;
struct ZYRPacket;
struct ZYRQueue;

namespace comp {

class TZYRApplication;
class TZYRTableDef;

enum TTableClassesOpt { tcDisclaim, tcAccept };
enum TActionOnConnectionLost { aclAsk, aclInform, aclSilent };
enum TAccType { atNone, atRDC, atRDCA, atRDCO, atRDCOA };

// Event closures. A veto event returns false to stop the step; a notice event gets the
// step's success.
using TZYRVetoEvent = std::function<bool(TZYRApplication* Application, TZYRSck* Socket, TZYRTableDef* Table, int ID)>;
using TZYRNoticeEvent =
    std::function<void(TZYRApplication* Application, TZYRSck* Socket, TZYRTableDef* Table, int ID, bool Success)>;
using TZYRProcEvent = std::function<void(TZYRApplication* Application, TZYRSck* Socket, TZYRTableDef* Table, int ID)>;
using TZYRItemDetailsEvent = std::function<bool(TZYRApplication* Application, TZYRSck* Socket, TZYRTableDef* Table,
                                                int ID, const std::string& Message)>;
using TZYRAddTableEvent =
    std::function<bool(TZYRApplication* Application, TZYRSck* Socket, const std::string& TableName,
                       const std::string& TableClass, const std::string& TableCaption, int TableID)>;
using TZYRSenderEvent = std::function<void(void* Sender)>;

// A received packet the client cannot read (a body too short for its answer). The
// dispatch pass logs it, writes packet.log and fires OnPacketError.
class EZYRPacketError : public std::runtime_error {
public:
    explicit EZYRPacketError(const std::string& message) : std::runtime_error(message) {}
};

// The two flags the dispatch keeps for the packet it is handling.
struct PacketFlags {
    bool Success = true;  // passed as Success to AfterPacket and the kind's After event
    bool Release = true;  // false: the packet is put back for the next pass
};

// Size of the copy of the last packet sent.
constexpr int kLastSentPacketSize = 64000;
// The sequence number of the requests the connection sends on its own.
constexpr int kAutomaticSeq = 9999;
// The keepalive time-out of a connection record while logged in.
constexpr int kKeepaliveTimeoutMs = 60000;

class TZYRSck {
public:
    // The worker hands its passes to the main thread through queue; the default
    // constructor takes the process's queue (fw::main_thread_queue()).
    explicit TZYRSck(fw::MainThreadQueue queue);
    TZYRSck();
    ~TZYRSck();
    TZYRSck(const TZYRSck&) = delete;
    TZYRSck& operator=(const TZYRSck&) = delete;

    // Published properties.
    std::string SocketRegEntry;
    std::string ServerAddress;
    int ServerPortNo = 0;
    std::string UserPrefix;
    std::string UserName;
    std::string Password;  // in memory only: never logged, stored or written to a file
    std::string ServerRemark;
    std::string Caption;
    TZYRApplication* ZYRApp() const { return app_; }
    void RegisterInApplication(TZYRApplication* application);
    int LastErrorCode() const { return lastErrorCode_; }
    void SetLastErrorCode(int code) { ProcessError(code); }
    int SleepTimeout = 100;
    int SckTimeout = 60000;
    bool ShowProfilesDialog = false;
    bool AutoSaveProfile = false;
    bool NotShowMessages = false;
    bool NotShowOfflineButton = false;
    const std::vector<std::string>& TableClasses() const { return tableClasses_; }
    void SetClasses(const std::vector<std::string>& classes) { tableClasses_ = classes; }
    TTableClassesOpt TableClassesOpt = tcDisclaim;
    TActionOnConnectionLost ActionOCL = aclAsk;
    bool NotRequestTables = false;
    bool AutoRequestItems = false;
    bool AutoRequestStructure = false;
    bool DisableFastModify = false;
    bool AlwaysConfirmed = false;
    bool CheckDuplicates = false;
    TAccType ShowAccType = atNone;
    bool Trace = false;

    // Published events.
    TZYRVetoEvent BeforePacket;
    TZYRNoticeEvent AfterPacket;
    TZYRNoticeEvent AfterAcknowledge;
    TZYRVetoEvent BeforeLogin;
    TZYRNoticeEvent AfterLogin;
    TZYRVetoEvent BeforeLogout;
    TZYRNoticeEvent AfterLogout;
    TZYRNoticeEvent AfterOffline;
    TZYRNoticeEvent AfterTerminate;
    TZYRVetoEvent BeforeGetTables;
    TZYRItemDetailsEvent BeforeItemDetails;
    TZYRAddTableEvent BeforeAddTable;
    TZYRNoticeEvent AfterAddTable, AfterGetOptions, AfterDeleteTable, AfterSetKeyValue, AfterAddKey;
    TZYRVetoEvent BeforeAddItem, BeforeUpdateItem, BeforeUpdateItemPart, BeforeAddItemGroup, BeforeDeleteItem,
        BeforeDeleteItemGroup;
    TZYRNoticeEvent AfterAddItem, AfterUpdateItem, AfterUpdateItemPart, AfterAddItemGroup, AfterDeleteItem,
        AfterDeleteItemGroup;
    TZYRSenderEvent AfterProfilesDialog;
    TZYRVetoEvent AfterLoginError;
    TZYRProcEvent OnPacketError;
    TZYRProcEvent OnError;

    // Public data members.
    int State = 0;  // 0 disconnected, 1 offline, 2 connected (login under way), 3 logged in
    tagZYRSOCKSTRUCT* SockStruct = nullptr;
    int PacketSeq = 0;
    int ForcedSeq = 0;
    int ReconnectDelay = 0;
    unsigned BytesReceived = 0;
    unsigned BytesSent = 0;
    bool ErrorFlag = false;
    fw::DateTime LastResultTime = 0;
    fw::DateTime ConnectTime = 0;
    std::string ServerVersion;
    uint8_t SessionKey[16] = {};
    bool WatchdogEnabled = true;
    std::shared_ptr<TZYRLoginForm> LoginForm;
    void* ProfilesForm = nullptr;  // the profiles dialog while it exists (its own front end)
    bool DisconnectFormShown = false;  // the connection-lost dialog is up
    ZYRQueue* WorkQueue = nullptr;
    ZYRQueue* HeldQueue = nullptr;
    ZYRPacket* PrevPacket = nullptr;
    // Byte copy of the last packet sent (LastSentLength bytes of it are valid; 0 when the
    // copy was wiped or the packet did not fit).
    std::vector<uint8_t> LastSentPacket;
    int LastSentLength = 0;
    fw::DateTime LastTimerRun = 0;
    int CurrentSeq = 0;
    comp::TQDRNEasyThread Worker;
    // Where a received packet whose handling failed is written (relative to the current
    // folder), replacing the previous one.
    std::string PacketLogFile = "packet.log";

    // Operations.
    void Login(bool showForm);
    bool DoLogin(bool fromForm);
    bool ContinueLogin();
    bool Logout(bool confirm, bool fireEvents, bool closeTables, bool closeNow);
    // Stamps and queues one packet; 0 or a result code. The packet is the connection's
    // in every case: queued, or freed when it could not be queued.
    int SendPkt(tagZYRSOCKSTRUCT* sock, ZYRPacket* packet);
    static bool PktCmp(const ZYRPacket* a, const ZYRPacket* b);
    void ThreadExec(comp::TQDRNEasyThread& sender, comp::TEasyThreadThread& thread);
    void CreateLoginForm();
    bool LoginFormVisible() const;
    std::string GetFullServerName() const;
    std::string GetServerNameWithoutVersion() const;
    void SetServerName(const std::string& text);
    void AnalyzeParameters(const std::string& text);
    // The conversion error of the first /A: or /L: parameter of a server remark whose
    // value is not an integer, as the user is told it; empty when all of them convert.
    static std::string ParameterError(const std::string& text);
    static bool IsHtml(const std::string& text);

    // Dispatch, errors and connection loss.
    void ProcessCmd();
    void ProcessError(int code);
    bool RequestDisconnect(const std::string& text);
    void FOnTimer();

    // Writes a trace line of a received packet ("<< " + text) when Trace is set and the
    // packet does not continue a run of its kind (PrevPacket); for the dispatch handlers.
    void TraceReceived(const ZYRPacket& packet, const std::string& text);
    // The application's log with this connection as sender; nothing without one.
    void Log(const std::string& text);
    // The prompts of the application (default_prompts() without one).
    ConnectionPrompts& Prompts() const;
    fw::DateTime Now() const;
    // The message ProcessError logs for a result code.
    static std::string ErrorMessage(int code);

    // The windows the table packets open (details, common options, profiles dialog);
    // not owned. Null: none are shown, and a profile list asked for by the login
    // continues the login at once.
    TableViews* Views = nullptr;

    // Lets the login form go for good (after a login went through, or was lost).
    void ReleaseLoginForm();

private:
    // What the table side asks of the connection (components/src/table_side.cpp).
    static std::unique_ptr<TableHost> MakeTableHost(TZYRSck& socket);
    friend TableConnection* AsTableConnection(TZYRSck& socket);
    std::unique_ptr<TableHost> tableHost_ = MakeTableHost(*this);

public:
    // The table side: the table list and its operations (AddTable, FindTable,
    // CloseAllTables, ...), the server time (GetServerTime, GetTime, SyncronizeTime,
    // TimeOffset), the profiles (Profile, ProfileNames, ListProfiles) and the handlers of
    // the table packets. Definitions it creates for announced tables belong to it.
    TableSide Side{*tableHost_};

private:
    struct WorkerLink;
    void Construct(fw::MainThreadQueue queue);
    void LoginFailurePath();
    enum class LoginPhase { None, Handshake, KeyExchange, Login, Done };
    bool OutOfPhase(LoginPhase expected);
    void FailHandshake(int code);
    bool DispatchOne(ZYRPacket* packet, PacketFlags& flags);
    void HandleHandshake(ZYRPacket& packet);
    void HandleSetEncryption(ZYRPacket& packet);
    void HandleLogin(ZYRPacket& packet, PacketFlags& flags);
    void HandleLogout(ZYRPacket& packet);
    void HandleAcknowledge(ZYRPacket& packet);
    void WipeSessionKey();
    // Overwrites the whole copy of the last packet sent and forgets its length.
    void WipeLastSentPacket();
    static void RunWorker(const std::shared_ptr<WorkerLink>& link, comp::TEasyThreadThread& thread);
    void WriteRejectedPacket(const ZYRPacket& packet);

    TZYRApplication* app_ = nullptr;
    int lastErrorCode_ = 0;
    std::vector<std::string> tableClasses_;
    // The login step whose answer the dispatch expects (an answer of another step is out
    // of phase and ends the attempt).
    LoginPhase phase_ = LoginPhase::None;
    int passDepth_ = 0;
    // What the worker thread reaches the component through: it may outlive the component
    // by a moment, so it reads the component only under the lock and only while owner is
    // set (the destructor clears it first).
    std::shared_ptr<WorkerLink> link_;
    // A reconnect chosen in RequestDisconnect runs; a loss reported meanwhile waits.
    bool reconnecting_ = false;
    bool pendingLoss_ = false;
    std::string pendingLossText_;
};

// The connection as a table definition's connection: a definition placed by the program
// binds itself with table.RegisterInSocket(AsTableConnection(socket)). When the
// connection goes first, the definitions still bound to it are let go (ZYRSocket none).
TableConnection* AsTableConnection(TZYRSck& socket);

}  // namespace comp
