/*
 * Tests the refresh notice from end to end with a window that plays MetaStock inside the test
 * process. The notice goes from ms_notify_metastock through the link to that window, whose thread
 * opens the named mapping and copies the record for the test to compare byte by byte. One test
 * checks the record and its counter, the other that a receiver which never answers cannot hold the
 * writer. Window class and mapping name are shared across the session, so both tests take the same
 * named mutex first.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "../../tests/ms_reference.h"
#include "../../tests/ms_test_support.h"
#include "outputs/metastock.h"
#include "outputs/win32/metastock_link.h"

namespace {

using outputs::win32::kMetaStockMappingName;
using outputs::win32::kMetaStockRefreshMessage;
using outputs::win32::kMetaStockWindowClass;

// A stand-in for MetaStock's main window on its own thread: it records the mapped record
// of each refresh message it receives.
class FakeMetaStock {
public:
    // hung: each refresh message is held until the window is closed, as a MetaStock that
    // hangs holds it.
    explicit FakeMetaStock(bool hung = false) : hung_(hung) {
        // Manual reset: once set it stays set, so a handler that reaches the wait later passes
        // straight through.
        release_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // A window's messages are handled on the thread that created it, so run() both creates the
        // window and pumps its messages. The constructor returns only when the window can be
        // found.
        thread_ = std::thread([this] { run(); });
        while (!ready_) std::this_thread::yield();
    }
    ~FakeMetaStock() {
        // Comes before WM_CLOSE: a handler held in the wait keeps its thread from fetching the
        // close message, and join() would never return.
        SetEvent(release_);
        PostMessageW(window_, WM_CLOSE, 0, 0);
        thread_.join();
        CloseHandle(release_);
    }
    // Filled on the window's thread. The tests read it after the notice has returned, which for a
    // window that is not hung means after the handler has finished.
    std::vector<std::vector<uint8_t>> received;

private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        auto* self = reinterpret_cast<FakeMetaStock*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        // The pointer is null until run() stores it, so the messages sent during creation go on to
        // the default handling.
        if (self && msg == self->refresh_) {
            std::vector<uint8_t> record;
            // The link closes the mapping as soon as its send returns, so the record has to be
            // copied here, inside the handler.
            if (HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, kMetaStockMappingName)) {
                if (void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, MS_REFRESH_RECORD)) {
                    record.assign(static_cast<uint8_t*>(view), static_cast<uint8_t*>(view) + MS_REFRESH_RECORD);
                    UnmapViewOfFile(view);
                }
                CloseHandle(mapping);
            }
            // A mapping that could not be opened or viewed leaves an empty record, which fails the
            // size check in the test instead of going unnoticed.
            self->received.push_back(record);
            if (self->hung_) WaitForSingleObject(self->release_, INFINITE);
            return 0;
        }
        if (msg == WM_CLOSE) {
            DestroyWindow(hwnd);
            return 0;
        }
        if (msg == WM_DESTROY) {
            // Makes GetMessageW return 0, which ends the loop in run().
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    void run() {
        // Registering the same text gives the same number throughout the session, so this matches
        // the message the link sends.
        refresh_ = RegisterWindowMessageW(kMetaStockRefreshMessage);
        WNDCLASSW wc = {};
        wc.lpfnWndProc = proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kMetaStockWindowClass;
        RegisterClassW(&wc);
        window_ = CreateWindowW(kMetaStockWindowClass, L"", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr,
                                wc.hInstance, nullptr);
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        // Set last: the constructor's wait on this atomic also makes window_ and refresh_ visible
        // to the test's thread.
        ready_ = true;
        MSG m;
        while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
        // Lets a later instance in this process register the class again with its own run().
        UnregisterClassW(kMetaStockWindowClass, wc.hInstance);
    }
    bool hung_ = false;
    HANDLE release_ = nullptr;
    std::thread thread_;
    std::atomic<bool> ready_{false};
    HWND window_ = nullptr;
    UINT refresh_ = 0;
};

// Counts the notice's temporary files still in the folder. Zero after a notice shows that closing
// the handle deleted the file.
int refresh_files(const msref::TempFolder& folder) {
    int n = 0;
    for (auto& entry : std::filesystem::directory_iterator(folder.path()))
        if (entry.path().extension() == ".TMP") ++n;
    return n;
}

TEST(MetaStockLink, AFakeMetaStockReceivesTheRefreshRecord) {
    // The window class and the mapping name are global to the Wine session: runs of this
    // test from other build trees wait for each other.
    HANDLE exclusive = CreateMutexW(nullptr, FALSE, L"DorvTests.MetaStockLink");
    ASSERT_NE(exclusive, nullptr);
    // Only the two-minute time-out fails. A mutex left behind by a run that died is still
    // acquired, with WAIT_ABANDONED.
    ASSERT_NE(WaitForSingleObject(exclusive, 120000), WAIT_TIMEOUT);

    msref::TempFolder folder("notify");
    MSSecurity s = mstest::security("INTRA5", true, "Intraday five");
    ASSERT_EQ(ms_create_directory(folder.text(), 800, 1, &s), 1);
    MSDirectory* dir = ms_open_directory(folder.text() + "\\", 800, "Dorv", "tester");
    ASSERT_NE(dir, nullptr);
    MSSecurity* sec = ms_find_security(dir, "INTRA5");
    // Three bars from 9:00 at steps of 300 seconds, so 9:00, 9:05 and 9:10. The record's times
    // 900000 and 910000 below are the first and last of them.
    const auto bars = mstest::bars(3, mstest::kJan3_2005 + 9 * 3600, 300);
    ASSERT_EQ(ms_write_bars(dir, sec, bars.data(), 3), 3);

    outputs::win32::Win32MetaStockLink link;
    // The link lives on this stack frame, so the previous one is put back before the test ends.
    outputs::MetaStockLink* previous = outputs::set_metastock_link(&link);
    // Without MetaStock nothing happens and no file is made.
    EXPECT_EQ(ms_notify_metastock(dir, sec), 0u);
    EXPECT_EQ(refresh_files(folder), 0);
    {
        FakeMetaStock metastock;
        EXPECT_NE(ms_notify_metastock(dir, sec), 0u) << ms_last_error();
        EXPECT_NE(ms_notify_metastock(dir, sec), 0u) << ms_last_error();
        EXPECT_EQ(refresh_files(folder), 0);
        // The notice waits for the handler, so both records are in by now and no further wait is
        // needed.
        ASSERT_EQ(metastock.received.size(), 2u);
        const msref::Bytes& r = metastock.received[0];
        ASSERT_EQ(r.size(), 4096u);
        // 148 is also the offset at which the folder's text starts, checked further down.
        EXPECT_EQ(msref::u32(r, 0), 148u);
        EXPECT_EQ(msref::u16(r, 4), 1u);
        EXPECT_EQ(r[7], 1);
        EXPECT_EQ(metastock.received[1][7], 2);  // the counter counts notices
        EXPECT_EQ(msref::text(r, 8, 46), "Intraday five");
        EXPECT_EQ(msref::text(r, 54, 15), "INTRA5");
        EXPECT_EQ(r[69], 'I');
        EXPECT_EQ(msref::u16(r, 70), 5u);
        EXPECT_EQ(msref::u32(r, 108), 20050103u);
        EXPECT_EQ(msref::u32(r, 112), 20050103u);
        EXPECT_EQ(msref::u32(r, 116), 900000u);
        EXPECT_EQ(msref::u32(r, 120), 910000u);
        EXPECT_EQ(msref::u32(r, 124), 900000u);
        EXPECT_EQ(msref::u32(r, 128), 1730000u);
        EXPECT_EQ(msref::u32(r, 132), 20050103u);
        EXPECT_EQ(msref::u16(r, 144), 0xBFu);
        EXPECT_EQ(msref::text(r, 148, 260), folder.text());
        // These bytes must be zero. The last offset is one past the folder's terminator: with a
        // folder of 20 characters the terminator is at 168 and the byte checked is 169.
        for (std::size_t z : {std::size_t(6), std::size_t(53), std::size_t(68), std::size_t(72), std::size_t(81), std::size_t(140), std::size_t(147), 148 + folder.text().size() + 1})
            EXPECT_EQ(r[z], 0) << z;
    }
    outputs::set_metastock_link(previous);
    ms_close_directory(dir);
    ReleaseMutex(exclusive);
    CloseHandle(exclusive);
}

// A MetaStock that never handles the notice costs the writer the answer's time-out, not
// its run: the notice fails, and its file is gone.
TEST(MetaStockLink, AHungMetaStockDoesNotHoldTheWriter) {
    HANDLE exclusive = CreateMutexW(nullptr, FALSE, L"DorvTests.MetaStockLink");
    ASSERT_NE(exclusive, nullptr);
    ASSERT_NE(WaitForSingleObject(exclusive, 120000), WAIT_TIMEOUT);

    msref::TempFolder folder("notify-hung");
    MSSecurity s = mstest::security("DAILY", false, "Daily");
    ASSERT_EQ(ms_create_directory(folder.text(), 800, 1, &s), 1);
    MSDirectory* dir = ms_open_directory(folder.text() + "\\", 800, "Dorv", "tester");
    ASSERT_NE(dir, nullptr);
    // Half a second instead of the default five keeps the test short.
    outputs::win32::Win32MetaStockLink link(500);
    outputs::MetaStockLink* previous = outputs::set_metastock_link(&link);
    // Declared first, so that a notice still waiting is let go by the window's end.
    std::future<uintptr_t> notice;
    {
        FakeMetaStock metastock(/*hung=*/true);
        // Runs on another thread so that a notice that never returns fails the bounded wait below
        // instead of freezing the test.
        notice = std::async(std::launch::async, [&] { return ms_notify_metastock(dir, ms_find_security(dir, "DAILY")); });
        ASSERT_EQ(notice.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the notice waits for MetaStock";
        EXPECT_EQ(notice.get(), 0u);
        EXPECT_EQ(ms_last_error(), "Error notifying MetaStock");
        // The failed send closes its handles like a successful one, so the temporary file is gone
        // although the window still holds the message.
        EXPECT_EQ(refresh_files(folder), 0);
    }
    outputs::set_metastock_link(previous);
    ms_close_directory(dir);
    ReleaseMutex(exclusive);
    CloseHandle(exclusive);
}

}  // namespace
