/*
 * Keeps the list of server connections, the shared log, the program version and the message window
 * of a client program. A low-priority worker has ProcessCmd run on the main thread about every 100
 * ms; that pass shows the window for new messages and drops connections whose state is negative.
 * Connections add and remove themselves through AddSocket and DeleteSocket and are not owned here,
 * so the destructor has to detach them while the members they call into still exist.
 */
#include "components/zyr_app.h"

#include <cstdio>
#include <thread>

#include "fw/file_names.h"
#include "components/memory_data.h"
#include "components/table_side.h"
#include "components/zyr_sck.h"
#include "fw/dataset.h"
#include "fw/message_box.h"
#include "fw/text_forms.h"
#include "zyr/crypto.h"
#include "zyr/net.h"

namespace comp {

TZYRApplication::TZYRApplication(fw::MainThreadQueue queue) : Worker(std::move(queue)) { Construct(); }

TZYRApplication::TZYRApplication() : Worker() { Construct(); }

void TZYRApplication::Construct() {
    if (!net_started()) net_startup();
    random_seed();
    MaxLogLines = 100;
    Worker.Priority = fw::ThreadPriority::Lowest;
    // The worker may start or end after the application is gone: it keeps its own
    // token and never reads the application itself.
    std::shared_ptr<bool> alive = alive_;
    Worker.Exec = [this, alive](TQDRNEasyThread&, TEasyThreadThread& thread) { RunWorker(this, alive, thread); };
    // Started last, because the worker runs Exec, which has to be set by then.
    Worker.start();
}

// Once the token is false, a pass still queued for the main thread does nothing, so the teardown
// below cannot meet ProcessCmd.
TZYRApplication::~TZYRApplication() {
    *alive_ = false;
    Worker.stop(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The connections still alive must not call back into a destroyed application
    // (CloseAllServers empties the list).
    const std::vector<TZYRSck*> connections = Connections;
    // Logging out comes before detaching, since Logout still uses the application for its log
    // lines and event arguments.
    CloseAllServers();
    // Each call comes back into DeleteSocket, which edits Connections, so the loop needs the copy.
    for (TZYRSck* c : connections) c->RegisterInApplication(nullptr);
    Connections.clear();
    random_cleanup();
    // The window was given a plain pointer to the data set, so it goes first.
    MessagesForm.reset();
    MessagesData.reset();
}

ConnectionPrompts& TZYRApplication::Prompts() const { return prompts_ ? *prompts_ : default_prompts(); }

fw::DateTime TZYRApplication::Now() const { return Clock ? Clock() : fw::Now(); }

std::string TZYRApplication::LogTimeText(fw::DateTime when) const {
    return fw::DateTimeToStr(when, fw::user_format_settings());
}

namespace {

void AppendLine(const std::string& path, const std::string& line) {
    if (path.empty()) return;
    std::FILE* f = fw::OpenFile(path, "a");
    if (!f) return;
    std::fputs(line.c_str(), f);
    std::fputc('\n', f);
    std::fclose(f);
}

}  // namespace

// Each stage has its own try block, so a failing clock, server name, file or control costs only
// its own part and the caller never sees an exception.
void TZYRApplication::WriteToLog(TZYRSck* sender, const std::string& text) {
    std::string line;
    try {
        line = "[" + LogTimeText(Now()) + "] ";
    } catch (...) {
        line = "[] ";
    }
    if (sender) {
        try {
            line += sender->GetFullServerName() + " ";
        } catch (...) {
        }
    }
    line += text;
    try {
        if (LogToFile) AppendLine(LogFileName, line);
    } catch (...) {
    }
    try {
        if (LogDestination && LogDestination->Visible()) {
            while (LogDestination->LineCount() > 100) LogDestination->DeleteLine(LogDestination->LineCount() - 1);
            // The newest line goes on top, which is why the trimming above removes lines from the
            // end.
            LogDestination->InsertLine(0, line);
            LogDestination->SetSelection(0, 0);
        }
    } catch (...) {
    }
}

void TZYRApplication::WriteToFile(TZYRSck* sender, const std::string& text) {
    if (!LogToFile) return;
    try {
        std::string line = "[" + LogTimeText(Now()) + "] ";
        if (sender)
            line += sender->GetFullServerName() + " " + text;
        else
            line += " " + text;
        AppendLine(LogFileName, line);
    } catch (...) {
    }
}

// 0.0.0 counts as not set: the reader is asked again on each call until a version with a nonzero
// part is stored. A login calls this before it builds the handshake.
std::string TZYRApplication::GetAppVersion() {
    if (version_[0] == 0 && version_[1] == 0 && version_[2] == 0 && ProgramVersionReader) {
        try {
            std::string text = ProgramVersionReader();
            if (!text.empty()) SetAppVersion(text);
        } catch (...) {
        }
    }
    return std::to_string(version_[0]) + "." + std::to_string(version_[1]) + "." + std::to_string(version_[2]);
}

void TZYRApplication::SetAppVersion(const std::string& text) {
    // Fields are the texts between dots; a run of dots separates once.
    std::vector<std::string> fields;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == '.') ++i;
        if (i >= text.size()) break;
        size_t j = text.find('.', i);
        if (j == std::string::npos) j = text.size();
        fields.push_back(text.substr(i, j - i));
        i = j;
    }
    std::vector<std::string> chosen;
    if (fields.size() >= 3)
        chosen = {fields[0], fields[1], fields.size() >= 4 ? fields.back() : fields[2]};
    else if (fields.size() == 2)
        chosen = {fields[0], fields[1], "0"};
    else
        chosen = {text, "0", "0"};
    for (int k = 0; k < 3; ++k) {
        std::int32_t value = 0;
        if (!fw::TryStrToInt(chosen[size_t(k)], value)) {
            Prompts().ErrorBox("Invalid software version " + text);
            return;
        }
        // Only the low byte is kept, so 300 is stored as 44.
        version_[k] = uint8_t(value & 0xFF);
    }
}

// Does not look for duplicates; RegisterInApplication avoids them by returning early when the
// connection is already registered here.
int TZYRApplication::AddSocket(TZYRSck* connection) {
    Connections.push_back(connection);
    return int(Connections.size());
}

int TZYRApplication::DeleteSocket(TZYRSck* connection) {
    for (auto it = Connections.begin(); it != Connections.end(); ++it) {
        if (*it == connection) {
            Connections.erase(it);
            // The erase invalidates the iterator, so the loop must end here.
            break;
        }
    }
    return int(Connections.size());
}

// Finds the first connection in use for this address and port. State 0 is logged out and 1 is
// working offline, so neither counts; a login in progress is 2 and does. DoLogin relies on this to
// refuse a second connection to the same server. Port text that is not a number finds nothing.
TZYRSck* TZYRApplication::FindSocket(const std::string& address, const std::string& port) {
    std::int32_t portNo = 0;
    if (!fw::TryStrToInt(port, portNo)) return nullptr;
    for (TZYRSck* c : Connections)
        if (c->ServerAddress == address && c->ServerPortNo == portNo && c->State > 1) return c;
    return nullptr;
}

TZYRSck* TZYRApplication::FindSocket(tagZYRSOCKSTRUCT* record) {
    for (TZYRSck* c : Connections)
        if (c->SockStruct == record && c->State > 1) return c;
    return nullptr;
}

void TZYRApplication::CloseAllServers() {
    try {
        // Logging out may remove a connection from the list; walk a copy.
        std::vector<TZYRSck*> list = Connections;
        // Goes from the newest connection to the oldest, without asking the user but with the
        // logout events fired.
        for (auto it = list.rbegin(); it != list.rend(); ++it) (*it)->Logout(false, true, true, true);
        Connections.clear();
    } catch (...) {
    }
}

void TZYRApplication::NewMessageReceived() {
    // The flag stays set until ProcessCmd clears it, so several messages between two passes show
    // the window once.
    NewMessage = true;
    if (BeepOnMessage) fw::message_beep();
    if (OnNewMessage) OnNewMessage(*this);
}

// Builds the message store once, with the fields of the connection whose message table has the
// most; on a tie the earlier connection wins. With no such table nothing is created, and a later
// call tries again.
void TZYRApplication::CreateMessageTable() {
    if (MessagesData) return;
    fw::DataSet* chosen = nullptr;
    for (TZYRSck* c : Connections) {
        fw::DataSet* d = TableDefDataSet(c->Side.MessagesTable);
        if (d && (!chosen || d->FieldDefs().size() > chosen->FieldDefs().size())) chosen = d;
    }
    if (!chosen) return;
    try {
        auto data = std::make_unique<TQelMemoryData>();
        data->SetFieldDefs(chosen->FieldDefs());
        data->Open();
        // Stored only after Open succeeds, so a failure leaves MessagesData empty and the next
        // call can retry.
        MessagesData = std::move(data);
    } catch (...) {
        return;
    }
    if (!MessagesForm) MessagesForm = Prompts().CreateMessagesWindow();
    if (MessagesForm) MessagesForm->SetDataSet(MessagesData.get());
    if (MsgTitles && !MsgTitles->HasLookupSource()) MsgTitles->SetLookup(MessagesData.get(), "Subject", "Subject;TS");
}

// Searches from the last row back, so of several rows with the same subject the latest is found.
// On a match the cursor stays there and the window is shown; otherwise the earlier row is
// restored.
void TZYRApplication::SeekMessage(const std::string& subject) {
    if (!MessagesData) return;
    try {
        TQelMemoryData& d = *MessagesData;
        d.DisableControls();
        int remembered = d.RecNo();
        bool found = false;
        d.Last();
        while (!d.Bof()) {
            if (d.FieldByName("Subject").AsString() == subject) {
                found = true;
                break;
            }
            d.Prior();
        }
        if (!found && remembered > 0) d.SetRecNo(remembered);
        d.EnableControls();
        if (found && MessagesForm) MessagesForm->Show();
    } catch (...) {
    }
}

void TZYRApplication::ThreadExec(TQDRNEasyThread&, TEasyThreadThread& thread) { RunWorker(this, alive_, thread); }

// Each round waits for the main thread to finish the pass, then pauses 100 ms. It ends when the
// thread is told to stop or Synchronize reports failure.
void TZYRApplication::RunWorker(TZYRApplication* app, std::shared_ptr<bool> alive, TEasyThreadThread& thread) {
    // The token is read on the main thread only, where the application is destroyed.
    while (!thread.Terminated()) {
        if (!thread.Synchronize([app, alive] {
                if (*alive) app->ProcessCmd();
            }))
            break;
        if (thread.WaitTerminated(100)) break;
    }
}

void TZYRApplication::ProcessCmd() {
    Worker.Busy = true;
    try {
        // While Enabled is off the flag is kept, so the news is shown once it is on again.
        if (Enabled && NewMessage) {
            if (ShowMsgWindow && MessagesForm) MessagesForm->Show();
            if (MsgTitles && MessagesData && MessagesData->RecordCount() > 0)
                MsgTitles->SetKeyValue(MessagesData->FieldByName("Subject").AsString());
            NewMessage = false;
        }
        for (TZYRSck* c : Connections) {
            if (c->State < 0) {
                // Freed by whoever owns it: the application only drops it from its list.
                DeleteSocket(c);
                // DeleteSocket changes the vector being walked, so one connection is dropped per
                // pass and the next pass takes another.
                break;
            }
        }
    } catch (...) {
    }
    Worker.Busy = false;
}

}  // namespace comp
