// What joins the download pass and the folder management to the rest of the shell core:
// their option snapshots from the options' snapshot, and the folders' item lists in their
// IMASTER files.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "components/memory_data.h"
#include "outputs/metastock_folders.h"
#include "shell/download_pass.h"
#include "shell/settings.h"

namespace shell {

PassOptions PassOptionsFrom(const OptionsSnapshot& options);
outputs::FolderOptions FolderOptionsFrom(const OptionsSnapshot& options);

// A folder's item list read from its IMASTER file (empty when there is none or it cannot be
// read) and written back (false when it was not written; the old file then stays). Each
// call works on a table of its own, so any thread may call them.
std::vector<outputs::FolderItem> ReadFolderItems(const std::string& folder);
bool WriteFolderItems(const std::string& folder, const std::vector<outputs::FolderItem>& items);

// Writes a folder's item list as WriteFolderItems does, byte for byte, for a caller that
// saves the same list again and again (the bar writer, after every block): the text of
// each row is kept, and only the rows that changed since the last write are formatted
// again. The whole file is replaced, on the writer's own thread, so that the caller does
// not wait for the disk: Write hands the list's text over and returns. A text not yet
// taken up by that thread gives way to a later one of the same folder; every file written
// is a whole list as one call gave it, and the last call's list is the last one written.
// Any thread may call it; the destructor flushes.
// The folders' questions asked on a worker (the fast download's): the worker never shows a
// box. It posts the question to the main thread's queue, which asks it from the top of its
// loop, and waits for the answer; once closed (the worker is being stopped, or the program
// closes) a question waiting and any asked later take Cancel at once, so the close that
// waits for the worker never waits for a box. A box still up when its questions are given
// up is taken down (as Cancel).
class WorkerQuestions {
public:
    WorkerQuestions();
    // Any thread but the main one: "Item X is locked." through the main thread; true for
    // Retry.
    bool AskRetryLocked(const std::string& symbol);
    void Open();   // a worker that may ask starts
    void Close();  // its stop: what waits or comes takes Cancel

private:
    struct State;
    std::shared_ptr<State> state_;
};

class FolderItemsWriter {
public:
    FolderItemsWriter();
    ~FolderItemsWriter();
    FolderItemsWriter(const FolderItemsWriter&) = delete;
    FolderItemsWriter& operator=(const FolderItemsWriter&) = delete;

    // False when a list handed over earlier could not be written (the file then stayed as
    // it was before that list): each failure is reported once, by Write or Flush.
    bool Write(const std::string& folder, const std::vector<outputs::FolderItem>& items);
    // Waits until every list handed over is in its file; false as Write.
    bool Flush();
    // The same wait, leaving a failure to be reported by the next Write or Flush.
    void Wait();
    // Writes the list now, after those handed over; false when it was not written.
    bool WriteNow(const std::string& folder, const std::vector<outputs::FolderItem>& items);

private:
    std::string list_text(const std::string& folder, const std::vector<outputs::FolderItem>& items);
    std::string row_text(const outputs::FolderItem& item);
    void save_texts();
    // Returns (holding lock, on save_mutex_) once no text waits and none is being written.
    void wait_idle(std::unique_lock<std::mutex>& lock);

    std::mutex rows_mutex_;  // the rows' texts
    comp::TQelMemoryData row_;  // one row, formatted as the file's table formats it
    std::string folder_;
    std::vector<outputs::FolderItem> items_;  // as last written, with their texts
    std::vector<std::string> texts_;

    // What the saving thread is given and reports.
    struct Pending {
        std::string folder, text;
    };
    std::mutex save_mutex_;
    std::condition_variable save_changed_;
    std::optional<Pending> pending_;
    bool saving_ = false;    // the thread writes a text it took
    bool failed_ = false;    // a text could not be written and nobody was told yet
    bool stopping_ = false;
    std::thread saver_;      // started with the first list handed over
};

// One of the server's lists arrived (Items, StdIntervals or IntervalsForItem): the items
// table loses its disabled items (Enabled false); right after a login (first_load) a list
// with records is stored under HKEY_CURRENT_USER kDorvKey\Kavro\Items, \Intervals or
// \IntervalsForItem, where the options read the server source's offer. Other tables: nothing.
void StoreServerList(fw::DataSet& table, ServerTable kind, bool first_load);
// The TickSize the server's items table gives the item named name; 0 when it gives none.
// The table's cursor stays where it was.
double ItemTickSize(fw::DataSet& items, const std::string& name);

}  // namespace shell
