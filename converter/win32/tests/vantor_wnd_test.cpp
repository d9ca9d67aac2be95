// The converter's window under the real window system, with the run's steps stood in for:
// a window closed while its run is inside a step goes, and the run that ends afterwards
// touches nothing that was the window's.
#include "vantor/win32/vantor_wnd.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "fake_gs_process.h"
#include "fw/main_thread.h"
#include "fw/registry.h"
#include "fw/win32/app.h"
#include "fw/win32/dialog_kit.h"
#include "fw/win32/main_thread_window.h"
#include "fw/win32/wide.h"

namespace vantor {
namespace {

struct Gate {
    std::atomic<bool> entered{false}, released{false}, steps_gone{false};
};

// Steps that wait in the first one until the test lets them go.
class HeldSteps final : public ConversionSteps {
public:
    explicit HeldSteps(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    ~HeldSteps() override { gate_->steps_gone = true; }
    bool AnalyseMetaStockFolder() override {
        gate_->entered = true;
        while (!gate_->released) Sleep(5);
        return true;
    }
    bool CollectBars() override { return true; }
    bool ExportArchives() override { return true; }
    std::size_t LeftOut() const override { return 0; }

private:
    std::shared_ptr<Gate> gate_;
};

template <typename Done>
bool pump_until(Done done, DWORD ms) {
    const ULONGLONG until = GetTickCount64() + ms;
    while (!done() && GetTickCount64() < until) {
        fw::win32::process_messages();
        Sleep(5);
    }
    return done();
}

void write_file(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
}

constexpr unsigned char kFreed = 0xA5;

// The window's main thread: its queue with the window that carries it, and a registry of
// the test's own.
class VantorWindow : public ::testing::Test {
protected:
    void SetUp() override {
        fw::set_main_thread_queue(&queue);
        fw::set_registry(&registry);
    }
    void TearDown() override {
        queue.shutdown();
        fw::set_main_thread_queue(nullptr);
        fw::set_registry(nullptr);
    }
    fw::MainThreadQueue queue;
    fw::win32::MainThreadWindow queue_window{queue};
    fw::MemoryRegistry registry;
};

TEST_F(VantorWindow, ARunThatOutlivesItsWindowTouchesNothingOfIt) {
    const std::wstring folder = testing::temp_folder(L"vantor-wnd-");
    write_file(folder + L"MASTER");
    write_file(folder + L"EMASTER");
    auto gate = std::make_shared<Gate>();
    win32::ConversionStepsFactory steps = [gate](const RunRequest&, RunView&, std::function<bool()>) {
        return std::make_unique<HeldSteps>(gate);
    };
    const std::string ms = fw::win32::narrow(folder), out = ms + "out";

    // The window lives in storage of the test's own, so that what is written there after
    // it went shows.
    alignas(win32::TVantorWnd) static unsigned char storage[sizeof(win32::TVantorWnd)];
    auto* window = new (storage) win32::TVantorWnd({"/m:" + ms, "/o:" + out, "/a:+", "/i:-", "/s:-"}, steps);
    bool freed = false;
    window->on_freed = [&](fw::win32::Form&) { freed = true; };
    window->show_form();
    ASSERT_TRUE(pump_until([&] { return window->EdtMsDir.text() == ms; }, 5000));
    window->BtnStartClick();
    ASSERT_TRUE(pump_until([&] { return gate->entered.load(); }, 10000));

    // Closed during the step: the window waits a second for the run, then goes.
    window->close();
    ASSERT_TRUE(pump_until([&] { return freed; }, 5000));
    window->~TVantorWnd();
    std::memset(storage, kFreed, sizeof storage);

    gate->released = true;
    ASSERT_TRUE(pump_until([&] { return gate->steps_gone.load(); }, 10000));
    // The run's last moves follow its steps at once; give them time to show.
    pump_until([] { return false; }, 300);
    EXPECT_TRUE(std::all_of(std::begin(storage), std::end(storage), [](unsigned char b) { return b == kFreed; }));

}

// The date edits of the window show a whole date and time of the user's format (two-digit
// fields, an evening), those of the import range dialog a whole date, beside their buttons.
TEST_F(VantorWindow, TheDateEditsShowAWholeDateAndTime) {
    {
        win32::TVantorWnd window({}, nullptr);
        const fw::DateTime late = fw::EncodeDate(2026, 12, 28) + fw::EncodeTime(22, 58, 58);
        for (comp::win32::TQelDateTimeEdit* edit : std::initializer_list<comp::win32::TQelDateTimeEdit*>{
                 &window.EdtFrom, &window.EdtTo, &window.FrmImportRange.EdtFrom, &window.FrmImportRange.EdtTo}) {
            edit->UpdateEdit(late);
            RECT room{};
            edit->send(EM_GETRECT, 0, reinterpret_cast<LPARAM>(&room));
            EXPECT_LE(fw::win32::text_extent(edit->hwnd(), edit->text()).cx, room.right - room.left) << edit->text();
        }
    }
}

}  // namespace
}  // namespace vantor
