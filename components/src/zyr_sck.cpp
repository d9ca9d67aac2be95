#include "components/zyr_sck.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <thread>

#include "components/wire_codec.h"
#include "fw/file_names.h"
#include "components/host_port.h"
#include "components/reg.h"
#include "components/zyr_app.h"
#include "packet_reader.h"
#include "fw/convert_error.h"
#include "fw/text_forms.h"
#include "zyr/byteorder.h"
#include "zyr/crypto.h"
#include "zyr/errors.h"
#include "zyr/net.h"
#include "zyr/packet.h"
#include "zyr/queue.h"
#include "zyr/sock.h"
#include "zyr/sock_notice.h"
#include "fw/ascii_case.h"

namespace comp {

namespace {

constexpr double kSecond = 1.0 / 86400.0;
constexpr double kWatchdogPeriod = 5.787037037037037e-6;  // half a second, in days
constexpr double kLoginSilenceLimit = 300 * kSecond;
// A server modulus must carry the 16-byte key under PKCS #1 v1.5 padding (11 bytes).
constexpr int kMinModulusLength = ZYR_SESSION_KEY_SIZE + 11;

std::string TrimText(const std::string& s) { return std::string(fw::Trim(s)); }

void SecureWipe(void* data, size_t n) {
    volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
    while (n--) *p++ = 0;
}

// The packet's result-code byte at body offset; a body too short for it is a packet the
// client cannot read.
uint8_t ResultByte(const ZYRPacket& packet, int offset) {
    if (zyr_pkt_body_size(&packet) <= offset) throw EZYRPacketError("Packet body too short");
    return zyr_pkt_body_const(&packet)[offset];
}

}  // namespace

struct TZYRSck::WorkerLink : std::enable_shared_from_this<TZYRSck::WorkerLink> {
    explicit WorkerLink(fw::MainThreadQueue queue) : main_queue(std::move(queue)) {}
    std::mutex lock;
    TZYRSck* owner = nullptr;
    // A packet that arrives is handed to the main thread at once, without waking the
    // worker to hand it on: one wait fewer for every answer. Posts are coalesced; the flag drops before the pass runs, so a
    // packet that arrives during the pass posts again. The main thread reads owner
    // without the lock: only the main thread changes it.
    fw::MainThreadQueue main_queue;
    std::atomic<bool> dispatch_posted{false};
    void PacketArrived() {
        if (dispatch_posted.exchange(true)) return;  // a pass is on its way
        // Weak: a task left in the queue must not keep the link (and the queue) alive.
        std::weak_ptr<WorkerLink> weak = weak_from_this();
        const bool posted = main_queue.post([weak] {
            const auto self = weak.lock();
            if (!self) return;
            self->dispatch_posted.store(false);
            if (self->owner) self->owner->ProcessCmd();
        });
        if (posted) return;
        dispatch_posted.store(false);
        Wake();  // the queue has shut down: the worker's pass, as without the post
    }
    // The worker's sleep ends early when a packet has arrived (the socket record's notice,
    // on its I/O thread) or the component goes. A lock of its own: the notice runs under
    // the record's lock, and takes nothing else.
    std::mutex wake_lock;
    std::condition_variable wake;
    bool woken = false;
    void Wake() {
        {
            std::lock_guard<std::mutex> g(wake_lock);
            woken = true;
        }
        wake.notify_all();
    }
    // Sleeps up to the given milliseconds or until woken.
    void Sleep(int milliseconds) {
        std::unique_lock<std::mutex> g(wake_lock);
        wake.wait_for(g, std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds),
                      [this] { return woken; });
        woken = false;
    }
};

TZYRSck::TZYRSck(fw::MainThreadQueue queue) : Worker(queue) { Construct(std::move(queue)); }

TZYRSck::TZYRSck() : Worker() { Construct(fw::main_thread_queue()); }

void TZYRSck::Construct(fw::MainThreadQueue queue) {
    LastSentPacket.assign(kLastSentPacketSize, 0);
    WorkQueue = queue_create();
    HeldQueue = queue_create();
    Worker.Priority = fw::ThreadPriority::Lowest;
    link_ = std::make_shared<WorkerLink>(std::move(queue));
    link_->owner = this;
    std::shared_ptr<WorkerLink> link = link_;
    Worker.Exec = [link](TQDRNEasyThread&, TEasyThreadThread& thread) { RunWorker(link, thread); };
}

TZYRSck::~TZYRSck() {
    {
        std::lock_guard<std::mutex> g(link_->lock);
        link_->owner = nullptr;
    }
    link_->Wake();
    WatchdogEnabled = false;
    try {
        if (Worker.Running()) {
            Worker.stop(1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    } catch (...) {
    }
    try {
        Logout(false, true, true, true);
    } catch (...) {
    }
    // A profiles dialog left open (no logout ran) must not outlive its connection.
    try {
        if (Views) Views->ReleaseProfiles();
    } catch (...) {
    }
    ProfilesForm = nullptr;
    // A record left by a failed or vetoed logout is closed all the same.
    if (SockStruct) {
        zyr_sock_close(SockStruct, 0);
        SockStruct = nullptr;
    }
    SecureWipe(LastSentPacket.data(), LastSentPacket.size());
    WipeSessionKey();
    queue_free_all(WorkQueue);
    queue_free_all(HeldQueue);
    WorkQueue = HeldQueue = nullptr;
    PrevPacket = nullptr;
    try {
        Side.CloseAllTables();
    } catch (...) {
    }
    Side.Tables.clear();
    if (app_) app_->DeleteSocket(this);
}

void TZYRSck::RegisterInApplication(TZYRApplication* application) {
    if (app_ == application) return;
    if (app_) app_->DeleteSocket(this);
    app_ = application;
    if (app_) {
        try {
            app_->AddSocket(this);
        } catch (...) {
        }
    }
}

ConnectionPrompts& TZYRSck::Prompts() const { return app_ ? app_->Prompts() : default_prompts(); }

fw::DateTime TZYRSck::Now() const { return app_ ? app_->Now() : fw::Now(); }

void TZYRSck::Log(const std::string& text) {
    if (app_) app_->WriteToLog(this, text);
}

// ---------------------------------------------------------------------------------------
// Names and parameters

std::string TZYRSck::GetFullServerName() const {
    if (ServerAddress.empty()) return std::string();
    std::string name = ServerAddress + ":" + std::to_string(ServerPortNo);
    if (!Caption.empty())
        name += " (" + Caption + ")";
    else
        name += " v." + ServerVersion + " " + ServerRemark;
    return TrimText(name);
}

std::string TZYRSck::GetServerNameWithoutVersion() const {
    if (ServerAddress.empty()) return std::string();
    return TrimText(ServerAddress + ":" + std::to_string(ServerPortNo) + " " + ServerRemark);
}

void TZYRSck::SetServerName(const std::string& text) {
    const HostPort address = SplitHostPort(text);
    ServerAddress = address.Host;
    if (address.Port)
        ServerPortNo = *address.Port;
    else
        Prompts().Message("Invalid server: '" + text + "'", fw::MessageIcon::None, fw::MessageButtons::Ok);
}

namespace {

// Calls take(letter, value) for every parameter token of a server remark: a slash, a
// letter (upper-cased here), a colon and the value.
template <typename Take>
void ForEachServerParameter(const std::string& text, Take take) {
    for (const std::string& token : SplitTokens(text, ' ')) {
        if (token.size() < 3 || token[0] != '/' || token[2] != ':') continue;
        take(char(token[1] & ~0x20), token.substr(3));
    }
}

}  // namespace

void TZYRSck::AnalyzeParameters(const std::string& text) {
    ForEachServerParameter(text, [this](char letter, const std::string& value) {
        if (letter == 'A') {
            int v = fw::StrToInt(value);
            if (app_) app_->AppCode = v;
        } else if (letter == 'L') {
            int v = fw::StrToInt(value);
            if (app_) app_->AccessLevel = v;
        } else if (letter == 'V') {
            if (app_) app_->SetAppVersion(value);
        }
    });
}

std::string TZYRSck::ParameterError(const std::string& text) {
    std::string error;
    ForEachServerParameter(text, [&error](char letter, const std::string& value) {
        if (!error.empty() || (letter != 'A' && letter != 'L')) return;
        try {
            fw::StrToInt(value);
        } catch (const fw::ConvertError& e) {
            error = std::string(e.what()) + ".";
        }
    });
    return error;
}

bool TZYRSck::IsHtml(const std::string& text) {
    return fw::StartsWithIgnoringAsciiCase(fw::Trim(text), "<html>");
}

bool TZYRSck::PktCmp(const ZYRPacket* a, const ZYRPacket* b) { return a && b && a->kind == b->kind; }

// ---------------------------------------------------------------------------------------
// Login form

void TZYRSck::CreateLoginForm() {
    auto form = Prompts().CreateLoginForm(*this, ShowAccType != atNone);
    if (!form) return;
    LoginForm = form;
    if (!Caption.empty()) form->SetCaption(Caption);
    form->Show();
}

bool TZYRSck::LoginFormVisible() const { return LoginForm && LoginForm->Visible(); }

void TZYRSck::ReleaseLoginForm() {
    if (!LoginFormVisible()) return;
    auto form = std::move(LoginForm);
    LoginForm.reset();
    try {
        form->Release();
    } catch (...) {
    }
}

void TZYRSck::LoginFailurePath() {
    if (LoginFormVisible())
        LoginForm->EnableLoginControls();
    else if (ActionOCL == aclAsk)
        CreateLoginForm();
}

void TZYRSck::Login(bool showForm) {
    if (showForm) {
        if (LoginFormVisible())
            LoginForm->SetFocus();
        else
            CreateLoginForm();
    } else {
        DoLogin(false);
    }
}

// ---------------------------------------------------------------------------------------
// Login, continuation and logout

bool TZYRSck::DoLogin(bool fromForm) {
    if (BeforeLogin && !BeforeLogin(app_, this, nullptr, 0)) return false;
    if (fromForm && LoginForm) {
        // The dialog refuses such a text before it gets here; a form that does not is
        // answered the same way, and nothing of the connection changes.
        const ServerText server = ParseServerText(LoginForm->ServerText());
        if (!server.Address.Port) {
            Prompts().ErrorBox(InvalidPortMessage(server));
            LoginFailurePath();
            return false;
        }
        if (const std::string error = ParameterError(server.Remark); !error.empty()) {
            Prompts().ErrorBox(error);
            LoginFailurePath();
            return false;
        }
        ServerAddress = server.Address.Host;
        ServerPortNo = *server.Address.Port;
        ServerRemark = server.Remark;
        UserName = LoginForm->UserNameText();
        Password = LoginForm->PasswordText();
        AnalyzeParameters(ServerRemark);
    }
    if (app_) {
        TZYRSck* found = app_->FindSocket(ServerAddress, std::to_string(ServerPortNo));
        if (found == this) {
            Logout(false, false, true, true);
        } else if (found && !app_->EnableMultiConnect) {
            Prompts().ErrorBox("Server '" + GetFullServerName() + "' already connected.");
            LoginFailurePath();
            return false;
        }
    }
    Side.CloseAllTables();
    if (!Worker.Running()) Worker.start();
    BytesReceived = 0;
    BytesSent = 0;
    queue_clear(WorkQueue);
    queue_clear(HeldQueue);
    PrevPacket = nullptr;
    phase_ = LoginPhase::None;
    if (SockStruct) {
        // A record left from an earlier attempt is closed before the next one.
        zyr_sock_close(SockStruct, 0);
        SockStruct = nullptr;
    }

    // A port outside 1..65535 would connect somewhere else once cut to 16 bits.
    if (ServerPortNo > 0 && ServerPortNo <= 65535)
        SockStruct = zyr_sock_connect(ServerAddress.c_str(), uint16_t(ServerPortNo));
    else
        SockStruct = zyr_sock_new();
    // A packet that arrives starts a dispatch pass on the main thread at once, so an
    // answer does not wait out the sleep; every record is closed before the link goes.
    if (SockStruct)
        zyr_sock_set_receive_notice(
            SockStruct, [](void* link) { static_cast<WorkerLink*>(link)->PacketArrived(); }, link_.get());
    ProcessError(SockStruct ? zyr_sock_status(SockStruct) : int(ZYRERR_LOWMEMORY));

    // A failed record stays in SockStruct, as after any connect: the connection-lost
    // handling closes it, and the next DoLogin or the destructor at the latest.
    if (ErrorFlag) {
        if (AfterLoginError && !AfterLoginError(app_, this, nullptr, 0)) return false;
        if (ReconnectDelay > 0) {
            RequestDisconnect("Server '" + GetFullServerName() + "' not responding.");
            return false;
        }
        LoginFailurePath();
        return false;
    }

    ProcessError(zyr_sock_set_timeout(SockStruct, kKeepaliveTimeoutMs));
    if (!ErrorFlag) net_set_timeouts(zyr_sock_socket(SockStruct), SckTimeout);
    if (ErrorFlag) {
        if (AfterLoginError && !AfterLoginError(app_, this, nullptr, 0)) return false;
        LoginFailurePath();
        return false;
    }

    ConnectTime = Now();
    uint8_t version[3] = {0, 0, 0};
    uint8_t appCode = 0;
    if (app_) {
        // Reads the program's own version when none was set, for the handshake.
        app_->GetAppVersion();
        // The last number travels first.
        version[0] = app_->VersionRelease();
        version[1] = app_->VersionMinor();
        version[2] = app_->VersionMajor();
        appCode = uint8_t(app_->AppCode);
    }
    ZYRPacket* handshake = zyr_new_handshake(int16_t(PacketSeq++), version, appCode);
    ProcessError(SendPkt(SockStruct, handshake));
    State = 2;
    phase_ = LoginPhase::Handshake;
    if (ErrorFlag) {
        if (AfterLoginError && !AfterLoginError(app_, this, nullptr, 0)) return false;
        LoginFailurePath();
        return false;
    }
    return true;
}

bool TZYRSck::ContinueLogin() {
    if (BeforeGetTables) BeforeGetTables(app_, this, nullptr, 0);
    ZYRPacket* options = zyr_new_getoptions(int16_t(PacketSeq++), 0);
    ForcedSeq = kAutomaticSeq;
    ProcessError(SendPkt(SockStruct, options));
    if (!NotRequestTables) ProcessError(SendPkt(SockStruct, zyr_new_gettables(int16_t(PacketSeq++))));
    if (ErrorFlag) {
        Logout(false, false, true, true);
        LoginFailurePath();
        return false;
    }
    ReleaseLoginForm();
    return true;
}

bool TZYRSck::Logout(bool confirm, bool fireEvents, bool closeTables, bool closeNow) {
    if (State == 0 || !SockStruct) {
        WipeLastSentPacket();
        return true;
    }
    if (fireEvents && BeforeLogout && !BeforeLogout(app_, this, nullptr, 0)) return false;
    if (confirm && !Prompts().Confirm("Are you sure you want to disconnect from server '" + GetFullServerName() + "'?"))
        return false;
    if (State > 2) {
        if (AutoSaveProfile) ProcessError(SendPkt(SockStruct, zyr_new_profile(int16_t(PacketSeq++), 4, nullptr, nullptr)));
        ProcessError(SendPkt(SockStruct, zyr_new_logout(int16_t(PacketSeq++), 0)));
        if (closeNow) State = 2;
    }
    if (State >= 3) return true;
    if (closeTables) Side.CloseAllTables();
    if (Views) Views->ReleaseProfiles();
    ProfilesForm = nullptr;
    if (SockStruct) {
        ProcessError(zyr_sock_close(SockStruct, 1));
        SockStruct = nullptr;
        State = 0;
        ConnectTime = 0;
    }
    phase_ = LoginPhase::None;
    // The attempt is over, answered or not: neither its key nor its login request stays.
    WipeSessionKey();
    WipeLastSentPacket();
    if (fireEvents && AfterLogout) AfterLogout(app_, this, nullptr, 0, !ErrorFlag);
    return true;
}

void TZYRSck::WipeSessionKey() { SecureWipe(SessionKey, sizeof SessionKey); }

void TZYRSck::WipeLastSentPacket() {
    SecureWipe(LastSentPacket.data(), LastSentPacket.size());
    LastSentLength = 0;
}

// ---------------------------------------------------------------------------------------
// Sending

int TZYRSck::SendPkt(tagZYRSOCKSTRUCT* sock, ZYRPacket* packet) {
    if (!packet) return ZYRERR_LOWMEMORY;  // a builder that could not build
    if (Trace) Log(std::string(">> ") + zyr_pkt_kind_name(packet->kind));
    if (!sock) {
        zyr_pkt_free(packet);
        return ZYRERR_SESSIONLOST;
    }
    BytesSent += packet->total_length;
    if (AlwaysConfirmed) packet->flags |= ZYR_PKT_FLAG_CONFIRMED;
    // The copy keeps the sequence number the caller gave; a packet too long for the copy
    // leaves none (a confirmed resend then has nothing to send).
    // What a longer packet left beyond this one's length is wiped: it may be the login
    // request with the password.
    if (packet->total_length <= uint32_t(LastSentPacket.size())) {
        std::memcpy(LastSentPacket.data(), packet, packet->total_length);
        if (LastSentLength > int(packet->total_length))
            SecureWipe(LastSentPacket.data() + packet->total_length, size_t(LastSentLength) - packet->total_length);
        LastSentLength = int(packet->total_length);
    } else {
        WipeLastSentPacket();
    }
    if (ForcedSeq > 0) {
        packet->sequence = int16_t(ForcedSeq);
        ForcedSeq = 0;
    } else if (packet->sequence >= 9000) {
        packet->sequence = 1;
        PacketSeq = 1;
    }
    int rc = zyr_sock_send_pkt(sock, packet);
    if (rc != 0) zyr_pkt_free(packet);
    return rc;
}

// ---------------------------------------------------------------------------------------
// The worker and the dispatch pass

void TZYRSck::ThreadExec(TQDRNEasyThread&, TEasyThreadThread& thread) { RunWorker(link_, thread); }

void TZYRSck::RunWorker(const std::shared_ptr<WorkerLink>& link, TEasyThreadThread& thread) {
    while (!thread.Terminated()) {
        int sleep = 0;
        {
            std::lock_guard<std::mutex> g(link->lock);
            if (!link->owner) return;
            sleep = link->owner->SleepTimeout;
        }
        link->Sleep(sleep);
        if (thread.Terminated()) return;
        {
            std::lock_guard<std::mutex> g(link->lock);
            if (!link->owner) return;
        }
        // On the main thread the component is destroyed only there, so the check in
        // the task itself is enough.
        if (!thread.Synchronize([link] {
                if (link->owner) link->owner->ProcessCmd();
            }))
            return;
    }
}

void TZYRSck::TraceReceived(const ZYRPacket& packet, const std::string& text) {
    if (!Trace) return;
    if (PrevPacket && PrevPacket->kind == packet.kind) return;
    Log("<< " + text);
}

void TZYRSck::WriteRejectedPacket(const ZYRPacket& packet) {
    std::FILE* f = fw::OpenFile(PacketLogFile, "wb");
    if (!f) return;
    std::fwrite(&packet, 1, packet.total_length, f);
    std::fclose(f);
}

void TZYRSck::ProcessCmd() {
    // Nested passes (a modal dialog's message loop inside a handler) leave Busy to the
    // outermost one.
    struct Depth {
        TZYRSck& s;
        explicit Depth(TZYRSck& owner) : s(owner) {
            if (s.passDepth_++ == 0) s.Worker.Busy = true;
        }
        ~Depth() {
            if (--s.passDepth_ == 0) s.Worker.Busy = false;
        }
    } depth(*this);

    while (void* held = queue_get(HeldQueue)) queue_push(WorkQueue, held);
    while (SockStruct) {
        ZYRPacket* p = zyr_sock_recv_pkt(SockStruct);
        if (!p) break;
        if (!queue_push(WorkQueue, p)) {
            zyr_pkt_free(p);
            break;
        }
    }
    for (;;) {
        fw::DateTime now = Now();
        if (now - LastTimerRun >= kWatchdogPeriod && WatchdogEnabled) {
            FOnTimer();
            LastTimerRun = now;
        }
        if (!SockStruct) break;
        ZYRPacket* p = static_cast<ZYRPacket*>(queue_get(WorkQueue));
        if (!p) break;
        PacketFlags flags;
        CurrentSeq = p->sequence;
        BytesReceived += p->total_length;
        try {
            if (BeforePacket && !BeforePacket(app_, this, nullptr, 0)) {
                if (PrevPacket == p) PrevPacket = nullptr;
                zyr_pkt_free(p);
                break;
            }
            DispatchOne(p, flags);
            if (AfterPacket) AfterPacket(app_, this, nullptr, 0, flags.Success);
            if (flags.Release) {
                PrevPacket = nullptr;
                zyr_pkt_free(p);
            } else {
                PrevPacket = p;
                if (!queue_push(HeldQueue, p)) {
                    PrevPacket = nullptr;
                    zyr_pkt_free(p);
                }
            }
        } catch (const std::exception& e) {
            int kind = p->kind;
            Log(std::string("!!! Error processing packet: ") + e.what() + " (opcode=" + std::to_string(kind) + ")");
            WriteRejectedPacket(*p);
            if (OnPacketError) OnPacketError(app_, this, nullptr, 0);
            if (PrevPacket == p) PrevPacket = nullptr;
            zyr_pkt_free(p);
            break;
        }
    }
}

bool TZYRSck::DispatchOne(ZYRPacket* packet, PacketFlags& flags) {
    ZYRPacket& p = *packet;
    switch (p.kind) {
        case ZYR_HANDSHAKE:
            TraceReceived(p, "ZYR_HANDSHAKE");
            HandleHandshake(p);
            return true;
        case ZYR_LOGIN:
            TraceReceived(p, "ZYR_LOGIN");
            HandleLogin(p, flags);
            return true;
        case ZYR_LOGOUT:
            TraceReceived(p, "ZYR_LOGOUT");
            HandleLogout(p);
            return true;
        case ZYR_SETENCRYPTION:
            if (State <= 2) {
                TraceReceived(p, "ZYR_SETENCRYPTION");
                HandleSetEncryption(p);
            } else {
                TraceReceived(p, "ZYR_ACKNOWLEDGE");
                HandleAcknowledge(p);
            }
            return true;
        case ZYR_KEEPALIVE:
            LastResultTime = Now();
            return true;
        case ZYR_SERVICE:
            TraceReceived(p, "ZYR_SERVICE");
            return true;
        default:
            break;
    }
    const TablePacketOutcome table = Side.Dispatch(p);
    if (table.Handled) {
        if (!table.Success) flags.Success = false;
        if (!table.Release) flags.Release = false;
        return true;
    }
    TraceReceived(p, "Unknown packet");
    return false;
}

// ---------------------------------------------------------------------------------------
// Login answers

bool TZYRSck::OutOfPhase(LoginPhase expected) {
    if (phase_ == expected) return false;
    // An answer the login is not waiting for (a repeated or early one) ends the attempt:
    // the password must never go out under a key that was not just agreed.
    ProcessError(ZYRERR_UNEXPECTEDPACKET);
    ReleaseLoginForm();
    Logout(false, true, true, true);
    if (AfterLoginError) AfterLoginError(app_, this, nullptr, 0);
    return true;
}

void TZYRSck::FailHandshake(int code) {
    ProcessError(code);
    ReleaseLoginForm();
    Logout(false, true, true, true);
    if (AfterLoginError) AfterLoginError(app_, this, nullptr, 0);
}

void TZYRSck::HandleHandshake(ZYRPacket& packet) {
    if (OutOfPhase(LoginPhase::Handshake)) return;
    const int size = zyr_pkt_body_size(&packet);
    if (size < 4) {
        FailHandshake(ZYRERR_INVALIDPACKET);
        throw EZYRPacketError("Handshake answer too short");
    }
    const uint8_t* body = zyr_pkt_body_const(&packet);
    ProcessError(body[3]);
    if (ErrorFlag) {
        ReleaseLoginForm();
        Logout(false, true, true, true);
        if (AfterLoginError) AfterLoginError(app_, this, nullptr, 0);
        return;
    }
    ServerVersion = std::to_string(body[2]) + "." + std::to_string(body[1]) + "." + std::to_string(body[0]);
    Side.MessagesTable = nullptr;

    // The modulus length is checked against the body and against what can carry the key.
    PacketReader in(packet);
    in.seek(4);
    const std::uint16_t modulus_word = in.u16();
    const int modulusLength = in.failed() ? -1 : modulus_word;
    if (modulusLength < 0 || 6 + modulusLength > size) {
        FailHandshake(ZYRERR_INVALIDPACKET);
        throw EZYRPacketError("Handshake answer with a modulus past its end");
    }
    RSAPublicKey* key = modulusLength >= kMinModulusLength && modulusLength <= ZYR_RSA_MAX_LEN
                            ? rsa_public_key_from_modulus(body + 6, unsigned(modulusLength))
                            : nullptr;
    if (!key) {
        FailHandshake(ZYRERR_ENCRYPTIONINVALID);
        return;
    }
    uint8_t output[ZYR_RSA_MAX_LEN];
    unsigned outputLength = unsigned(modulusLength);
    int rc = random_bytes(SessionKey, sizeof SessionKey);
    if (rc == 0) rc = rsa_public_encrypt(output, &outputLength, SessionKey, sizeof SessionKey, key);
    rsa_keys_free(key, nullptr);
    if (rc != 0) {
        WipeSessionKey();
        SecureWipe(output, sizeof output);
        FailHandshake(ZYRERR_ENCRYPTIONINVALID);
        return;
    }
    ZYRPacket* answer = zyr_new_setencryption(int16_t(PacketSeq++), 1, output, int(outputLength));
    SecureWipe(output, sizeof output);
    phase_ = LoginPhase::KeyExchange;
    ProcessError(SendPkt(SockStruct, answer));
    // The key exchange must leave under the initial key: the session key is installed
    // only when its answer arrives.
    ProcessError(zyr_sock_flush(SockStruct));
}

void TZYRSck::HandleSetEncryption(ZYRPacket& packet) {
    if (OutOfPhase(LoginPhase::KeyExchange)) return;
    ProcessError(ResultByte(packet, 0));
    if (ErrorFlag) {
        ReleaseLoginForm();
        Logout(false, true, true, true);
        return;
    }
    ProcessError(zyr_sock_set_key(SockStruct, SessionKey));
    // The connection keeps its own keystreams; the component's copy is not needed again.
    WipeSessionKey();
    if (ErrorFlag) {
        ReleaseLoginForm();
        Logout(false, true, true, true);
        if (AfterLoginError) AfterLoginError(app_, this, nullptr, 0);
        return;
    }
    std::string typed = TrimText(UserPrefix) + TrimText(UserName) + "\n" + Password;
    std::string login = Utf8ToServerText(typed);
    SecureWipe(typed.data(), typed.size());
    ZYRPacket* request =
        zyr_new_login(int16_t(PacketSeq++), int16_t(app_ ? app_->AccessLevel & 0xFFFF : 0), login.c_str());
    SecureWipe(login.data(), login.size());
    phase_ = LoginPhase::Login;
    ProcessError(SendPkt(SockStruct, request));
}

void TZYRSck::HandleLogin(ZYRPacket& packet, PacketFlags& flags) {
    if (OutOfPhase(LoginPhase::Login)) {
        flags.Success = false;
        return;
    }
    // The copy of the last packet sent is the login request with the password.
    WipeLastSentPacket();
    ProcessError(ResultByte(packet, 0));
    if (!ErrorFlag) {
        State = 3;
        phase_ = LoginPhase::Done;
        if (!Side.Profile.empty())
            ProcessError(SendPkt(SockStruct, zyr_new_profile(int16_t(PacketSeq++), 1, Utf8ToServerText(Side.Profile).c_str(), nullptr)));
        if (ShowProfilesDialog) {
            Side.ListProfiles(true);
        } else {
            flags.Success = ContinueLogin();
        }
    } else {
        flags.Success = false;
        if (AfterLoginError && !AfterLoginError(app_, this, nullptr, 0)) return;
        if (LoginFormVisible()) {
            Logout(false, false, true, false);
            if (LoginForm) LoginForm->EnableLoginControls();
        } else {
            Logout(false, false, true, false);
            if (ActionOCL == aclAsk) CreateLoginForm();
        }
    }
    if (AfterLogin) AfterLogin(app_, this, nullptr, 0, flags.Success);
}

void TZYRSck::HandleLogout(ZYRPacket& packet) {
    ProcessError(ResultByte(packet, 0));
    if (LastErrorCode() == 0)
        Logout(false, true, true, true);
    else
        RequestDisconnect("LOGOUT received from server '" + GetFullServerName() + "'.");
}

void TZYRSck::HandleAcknowledge(ZYRPacket& packet) {
    ProcessError(ResultByte(packet, 0));
    if (LastErrorCode() == ZYRERR_UNCONFIRMED && Prompts().Confirm("Are you sure?")) {
        // Only what was copied is sent again, and only when the copy is one whole packet.
        ZYRPacket header;
        bool whole = LastSentLength >= ZYR_PKT_HEADER_SIZE;
        if (whole) {
            std::memcpy(&header, LastSentPacket.data(), ZYR_PKT_HEADER_SIZE);
            whole = header.total_length == uint32_t(LastSentLength);
        }
        if (whole) {
            ZYRPacket* again = zyr_pkt_new(header.sequence, LastSentLength - ZYR_PKT_HEADER_SIZE);
            if (again) {
                std::memcpy(again, LastSentPacket.data(), size_t(LastSentLength));
                again->flags |= ZYR_PKT_FLAG_CONFIRMED;
                ProcessError(SendPkt(SockStruct, again));
            } else {
                ProcessError(ZYRERR_LOWMEMORY);
            }
        }
    }
    if (AfterAcknowledge) AfterAcknowledge(app_, this, nullptr, 0, true);
}

// ---------------------------------------------------------------------------------------
// Errors and connection loss

std::string TZYRSck::ErrorMessage(int code) {
    switch (code) {
        case 0: return std::string();
        case 1: return "Invalid login name or password.";
        case 2: return "Account unavaliable or locked.";
        case 3: return "Server not avaliable.";
        case 4: return "Account already in use.";
        case 5: return "Logins disabled.";
        case 6: return "Invalid software version.";
        case 7: return "Unknown command.";
        case 8: return "Invalid table.";
        case 9: return "Invalid item.";
        case 10: return "Unknown key.";
        case 11: return "Invalid key value.";
        case 12: return "Timeout.";
        case 13: return "Invalid software ID.";
        case 14: return "Invalid packet.";
        case 15: return "Unexpected packet.";
        case 16: return "Encryption invalid.";
        case 17: return "Database connection error.";
        case 18: return "Authentication failed.";
        case 19: return "Session lost.";
        case 20: return "Session already in use.";
        case 21: return "Invalid request.";
        case 22: return "Invalid profile.";
        case 23: return "Access denied.";
        case 24: return "Unconfirmed denied.";
        case 25: return "Account locked.";
        case 26: return "Account closed.";
        case 27: return "Account unconfirmed.";
        case 28: return "Connection limit exceeded.";
        case 128: return "Low memory.";
        case 129: return "Thread create failed.";
        case 130: return "Invalid socket options.";
        case 131: return "Server not running, invalid server name or port number.";
        case 132: return "Queue is full.";
        case 133: return "Not initialized.";
        case 253: return "Unknown error.";
        case 254: return "Invalid format.";
        case 255: return "Server internal error.";
        default: break;
    }
    if (code > ZYR_SOCKET_ERROR_BASE)
        return "Windows socket error " + std::to_string(code) + ". Check server address and TCP/IP settings.";
    return "Unhandled error: " + std::to_string(code);
}

void TZYRSck::ProcessError(int code) {
    lastErrorCode_ = code;
    LastResultTime = Now();
    ErrorFlag = true;
    if (code == 0) {
        ErrorFlag = false;
        return;
    }
    std::string message = ErrorMessage(code);
    bool box = (code == 1 || code == 2 || code == 5 || code == 6 || code == 131 || code > ZYR_SOCKET_ERROR_BASE) &&
               !NotShowMessages;
    Log("ERROR: " + message);
    if (OnError) OnError(app_, this, nullptr, code);
    if (box && ReconnectDelay == 0) Prompts().ErrorBox(message);
}

void TZYRSck::FOnTimer() {
    WatchdogEnabled = false;
    std::string name;
    try {
        name = GetFullServerName();
        int state = State;
        if (SockStruct && !(zyr_sock_flags(SockStruct) & ZYR_SOCK_RUNNING) && state > 1) {
            std::string text = "Server '" + name + "' not available.";
            if (ErrorFlag) {
                Log(text);
                Logout(false, true, true, true);
            } else {
                RequestDisconnect(text);
            }
        }
        if (State == 2 && Now() - LastResultTime > kLoginSilenceLimit) {
            RequestDisconnect("Server '" + name + "' not responding (timeout).");
        } else if (State > 2) {
            ProcessError(zyr_sock_status(SockStruct));
            if (ErrorFlag) RequestDisconnect("Server '" + name + "' not responding.");
        }
    } catch (...) {
        Log("Fatal error.");
        try {
            RequestDisconnect("Server '" + name + "' not responding (fatal error).");
        } catch (...) {
        }
    }
    WatchdogEnabled = true;
}

bool TZYRSck::RequestDisconnect(const std::string& text) {
    if (reconnecting_) {
        // Inside the reconnect below: the loop there shows the loss again.
        pendingLoss_ = true;
        pendingLossText_ = text;
        return false;
    }
    std::string current = text;
    for (;;) {
        ReleaseLoginForm();
        TDisconnectAnswer answer = TDisconnectAnswer::CloseAll;
        if (ActionOCL == aclAsk && (State > 2 || ReconnectDelay > 0)) {
            WatchdogEnabled = false;
            TDisconnectRequest request;
            request.Message = current;
            request.ShowOfflineButton = !NotShowOfflineButton;
            request.Countdown = ReconnectDelay > 0 ? ReconnectDelay : 0;
            DisconnectFormShown = true;
            try {
                answer = Prompts().Disconnect(*this, request);
            } catch (...) {
                DisconnectFormShown = false;
                WatchdogEnabled = true;
                throw;
            }
            DisconnectFormShown = false;
            WatchdogEnabled = true;
        } else if (ActionOCL == aclInform || (ActionOCL == aclAsk && State == 2)) {
            Log(current.empty() ? "Server '" + GetFullServerName() + "' is no longer availiable." : current);
        }
        switch (answer) {
            case TDisconnectAnswer::CloseAll:
                if (AfterTerminate) AfterTerminate(app_, this, nullptr, 0, true);
                State = 2;
                Logout(false, true, true, true);
                return false;
            case TDisconnectAnswer::WorkOffline:
                if (AfterOffline) AfterOffline(app_, this, nullptr, 0, true);
                State = 2;
                Logout(false, false, false, true);
                State = 1;
                return false;
            case TDisconnectAnswer::Reconnect: {
                if (AfterTerminate) AfterTerminate(app_, this, nullptr, 0, true);
                State = 2;
                Logout(false, false, true, true);
                // A reconnect that fails again comes back here as a pending loss, so a
                // server that stays down never deepens the stack.
                reconnecting_ = true;
                pendingLoss_ = false;
                try {
                    Login(false);
                } catch (...) {
                }
                reconnecting_ = false;
                if (!pendingLoss_) return true;
                pendingLoss_ = false;
                current = pendingLossText_;
                continue;
            }
            case TDisconnectAnswer::None:
                return false;
        }
        return false;
    }
}

}  // namespace comp
