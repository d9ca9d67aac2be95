// TZYRApplication: the one application component per program that the server
// connections (TZYRSck) belong to. It holds the program's identity towards the server
// (application code, version, access level), the registry base key of the connections'
// login values, the log (a memo and an optional log file), the list of connections and
// the collected server messages with their window.
//
// Threads: every operation runs on the main thread. The component's worker only
// sleeps and hands its periodic pass (ProcessCmd) to the main thread through the main-
// thread queue given at construction.
//
// Lifetime: create it before any connection logs in (its constructor starts the socket
// layer and seeds the runtime's random pool) and destroy it after its connections' last
// use; it does not own them, but its destructor logs every one of them out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/easy_thread.h"
#include "components/zyr_prompts.h"
#include "fw/datetime.h"
#include "fw/main_thread.h"

struct tagZYRSOCKSTRUCT;

namespace comp {

class TZYRSck;
class TQelMemoryData;

// The log window's memo as the log sees it (the Win32 front end wraps a multi-line
// edit; tests hold the lines in a vector).
class TZYRLogMemo {
public:
    virtual ~TZYRLogMemo() = default;
    virtual bool Visible() const = 0;
    virtual int LineCount() const = 0;
    virtual void DeleteLine(int index) = 0;
    virtual void InsertLine(int index, const std::string& text) = 0;
    virtual void SetSelection(int start, int length) = 0;
};

// The data-aware lookup box that lists the server messages' subjects.
class TZYRMsgTitles {
public:
    virtual ~TZYRMsgTitles() = default;
    virtual void SetKeyValue(const std::string& value) = 0;
    virtual bool HasLookupSource() const = 0;
    virtual void SetLookup(TQelMemoryData* source, const std::string& keyField, const std::string& displayFields) = 0;
};

class TZYRApplication {
public:
    using TNotifyEvent = std::function<void(TZYRApplication& sender)>;

    // The worker hands its pass to the main thread through queue; the default
    // constructor takes the process's queue (fw::main_thread_queue()).
    explicit TZYRApplication(fw::MainThreadQueue queue);
    TZYRApplication();
    ~TZYRApplication();
    TZYRApplication(const TZYRApplication&) = delete;
    TZYRApplication& operator=(const TZYRApplication&) = delete;

    // Published properties.
    bool Enabled = false;
    int AppCode = 0;
    int AccessLevel = 0;
    std::string AppCaption;
    std::string AppRegEntry;
    TZYRLogMemo* LogDestination = nullptr;  // not owned
    std::string LogFileName;
    bool LogToFile = false;
    bool ShowMsgWindow = false;
    bool BeepOnMessage = false;
    int MaxLogLines = 100;
    TZYRMsgTitles* MsgTitles = nullptr;  // not owned
    bool EnableMultiConnect = false;
    TNotifyEvent OnNewMessage;

    // AppVersion: GetAppVersion first loads the program file's version while all three
    // numbers are 0. A text SetAppVersion cannot read shows "Invalid software version "
    // and the text; the numbers read before the bad field stay.
    std::string GetAppVersion();
    void SetAppVersion(const std::string& text);
    // The three numbers, for the handshake (major, minor, release).
    uint8_t VersionMajor() const { return version_[0]; }
    uint8_t VersionMinor() const { return version_[1]; }
    uint8_t VersionRelease() const { return version_[2]; }
    // Where GetAppVersion reads the program file's version text ("FileVersion", or the
    // fixed version as four dotted numbers); the Win32 program installs the real reader.
    std::function<std::string()> ProgramVersionReader;

    // Members.
    std::vector<TZYRSck*> Connections;  // not owned, in registration order
    comp::TQDRNEasyThread Worker;
    bool NewMessage = false;
    std::unique_ptr<TQelMemoryData> MessagesData;
    std::unique_ptr<TZYRMessagesWindow> MessagesForm;

    // Message boxes, dialogs and forms of this application and its connections; not
    // owned; null means default_prompts().
    void SetPrompts(ConnectionPrompts* prompts) { prompts_ = prompts; }
    ConnectionPrompts& Prompts() const;
    // The clock of the log lines and the connections' watchdogs (tests set their own).
    std::function<fw::DateTime()> Clock;
    fw::DateTime Now() const;

    void WriteToLog(TZYRSck* sender, const std::string& text);
    void WriteToFile(TZYRSck* sender, const std::string& text);
    int AddSocket(TZYRSck* connection);
    int DeleteSocket(TZYRSck* connection);
    TZYRSck* FindSocket(const std::string& address, const std::string& port);
    TZYRSck* FindSocket(tagZYRSOCKSTRUCT* record);
    void CloseAllServers();
    bool IsConnected() const { return !Connections.empty(); }
    void NewMessageReceived();
    void CreateMessageTable();
    void SeekMessage(const std::string& subject);
    void ThreadExec(comp::TQDRNEasyThread& sender, comp::TEasyThreadThread& thread);
    void ProcessCmd();

    // The date-time text of a log line: short date and long time of the user's settings.
    std::string LogTimeText(fw::DateTime when) const;

private:
    void Construct();
    static void RunWorker(TZYRApplication* app, std::shared_ptr<bool> alive, comp::TEasyThreadThread& thread);
    ConnectionPrompts* prompts_ = nullptr;
    // Cleared by the destructor; a periodic pass still queued for the main thread then
    // finds the application gone and does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    uint8_t version_[3] = {0, 0, 0};
};

}  // namespace comp
