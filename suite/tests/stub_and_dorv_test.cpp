// Tazrin.exe and Dorv.exe of the installable folder together, as an installation runs
// them: the folder copied to a folder of its own, which Home names. Each starts the
// other, closing the stub closes Dorv through its ordered shutdown without its question,
// and closing Dorv closes the stub.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>

#include "outputs/metastock.h"
#include "program_driver.h"
#include "shell/pass_wiring.h"
#include "zyr/crypto.h"
#include "zyr/packet.h"
#include "zyr/pktbuf.h"
#include "zyrtest/market.h"
#include "zyrtest/quotes.h"
#include "zyrtest/table_model.h"
#include "zyrtest/test_server.h"

namespace {

using namespace program_driver;
using fw::testing::win32::StartedProgram;
namespace fs = std::filesystem;

constexpr UINT kTrayClose = 1;  // the stub's tray menu "Close"
const std::wstring kDorvKey = L"SOFTWARE\\Kavro\\Dorv4";
const wchar_t* const kPlacementKey = L"Software\\Kavro\\Dorv 3.0\\TDorvWnd";

constexpr const char* kMarket = R"(item,EURUSD,0.0001,Euro
EURUSD,60,2003-07-15 10:00,1.1100,1.1110,1.1090,1.1105,110
EURUSD,60,2003-07-15 11:00,1.1110,1.1120,1.1100,1.1115,111
)";

HWND wait_window(const wchar_t* window_class, DWORD ms = 30000) {
    HWND window = nullptr;
    wait_for([&] { return (window = FindWindowW(window_class, nullptr)) != nullptr; }, ms);
    return window;
}

int windows_of(const wchar_t* window_class) {
    int n = 0;
    for (HWND w = nullptr; (w = FindWindowExW(nullptr, w, window_class, nullptr)) != nullptr;) ++n;
    return n;
}

// Waits for the process to end, failing if it shows a message box meanwhile.
template <class Program>
bool ends_without_a_box(const Program& program, DWORD ms) {
    const ULONGLONG until = GetTickCount64() + ms;
    while (GetTickCount64() < until) {
        if (program.ended(50)) return true;
        if (HWND box = message_box_of(program.id())) {
            ADD_FAILURE() << "a box: " << box_text(box);
            return false;
        }
    }
    return program.ended(0);
}

class StubAndDorv : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root_ = fs::path(temp) / (L"stub-and-dorv-" + std::to_wstring(GetCurrentProcessId()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "ms");
        // A name with a blank that also looks like a program with an argument: only a
        // quoted path starts the program in it.
        installed_ = root_ / "Kavro.exe suite";
        fs::copy(fs::path(built_path("DORV_SUITE_DIR")), installed_);
        RegDeleteTreeW(HKEY_CURRENT_USER, kDorvKey.c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, kPlacementKey);
        set_user_value(kDorvKey, L"Home", installed_.wstring());
    }
    void TearDown() override {
        RegDeleteTreeW(HKEY_CURRENT_USER, kDorvKey.c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, kPlacementKey);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    std::wstring installed_file(const wchar_t* name) const { return (installed_ / name).wstring(); }

    fs::path root_, installed_;
};

TEST_F(StubAndDorv, TheStubAloneStartsDorvAndClosingDorvClosesTheStub) {
    ProgramRun stub(L"", L"", installed_file(L"Tazrin.exe"));
    ASSERT_TRUE(stub.started());
    HWND main_window = wait_window(L"TDorvWnd");
    ASSERT_NE(main_window, nullptr) << "the stub starts Dorv.exe from Home";
    StartedProgram dorv(main_window);
    ASSERT_TRUE(wait_for([&] { return IsWindowVisible(main_window) != FALSE; }));
    Sleep(2000);  // Dorv's first activation: it finds the stub and starts no other
    EXPECT_EQ(windows_of(L"TTazrinWnd"), 1);

    // Closed by the user, Dorv asks, and then closes the stub.
    PostMessageW(main_window, WM_CLOSE, 0, 0);
    HWND box = nullptr;
    ASSERT_TRUE(wait_for([&] { return (box = message_box_of(dorv.id())) != nullptr; }));
    EXPECT_EQ(box_text(box), "Are you sure you want to close ZYR Dorv?");
    press(box, "Yes");
    EXPECT_TRUE(dorv.ended(kProgramWaitMs));
    ASSERT_TRUE(stub.ended(kProgramWaitMs));
    EXPECT_EQ(stub.exit_code(), 0u);
}

// The test server holds the pass's first block unanswered: the pass waits with its
// MetaStock folder open when the stub is closed.
TEST_F(StubAndDorv, DorvStartsTheStubAndClosingTheStubClosesDorvInOrder) {
    const std::wstring folder = (root_ / "ms").wstring() + L"\\";
    outputs::FolderItem item;
    item.Name = item.Symbol = "EURUSD";
    item.PeriodStr = "H1";
    item.Period = 3600;
    item.LoadDate = fw::EncodeDate(2003, 7, 15);
    item.Active = true;
    ASSERT_TRUE(shell::WriteFolderItems(narrow(folder), {item}));
    set_user_value(kDorvKey, L"KeepConnection", L"0");
    set_user_value(kDorvKey + L"\\Sources\\0", L"Active", L"True");
    set_user_value(kDorvKey + L"\\Sources\\0", L"Directory", folder);
    set_user_value(kDorvKey + L"\\Sources\\0", L"Source", L"Kavro");

    std::string error;
    random_seed();
    auto market = std::make_shared<zyrtest::Market>();
    ASSERT_TRUE(market->read(kMarket, &error)) << error;
    zyrtest::TableModel model;
    zyrtest::add_market_tables(model, market, zyrtest::market_time(2003, 7, 15, 16));
    zyrtest::add_quote_tables(model, market);
    zyrtest::Options options;
    options.key = zyrtest::generate_key(1024, &error);
    ASSERT_NE(options.key, nullptr) << error;
    options.users["dtrader"] = "s3cret";
    zyrtest::TestServer server;
    ASSERT_EQ(server.start(options, &error), 0) << error;
    std::atomic<bool> block_asked{false};
    zyrtest::Rule rule;
    rule.answer = [&](const ZYRPacket& request) -> std::vector<ZYRPacket*> {
        ZYRPacketBuffer* reader = zyr_pkt_reader(&request);
        const int16_t table = reader ? pktbuf_get_i16(reader) : 0;
        if (reader) pktbuf_free(reader);
        // The loads of the login (no item set) are answered; the pass's block is not.
        if (table != zyrtest::kBarsTable || model.key_value(table, 1).empty()) return model.answer(request);
        block_asked = true;
        return {};
    };
    server.set_rule(ZYR_GETITEMS, std::move(rule));
    model.install(server);

    ProgramRun run(L"/u:dtrader /p:s3cret /s:127.0.0.1:" + std::to_wstring(server.port()) + L" /g", L"",
                   installed_file(L"Dorv.exe"));
    HWND main_window = run.shown_main_window();
    ASSERT_NE(main_window, nullptr);
    HWND stub_window = wait_window(L"TTazrinWnd");
    ASSERT_NE(stub_window, nullptr) << "Dorv starts Tazrin.exe from Home at its first activation";
    StartedProgram stub(stub_window);

    // The first pass comes ten seconds after the first show.
    ASSERT_TRUE(wait_for([&] { return block_asked.load(); }, kProgramWaitMs)) << log_text(main_window);
    ASSERT_TRUE(fs::exists(root_ / "ms" / "~MSFL.USR")) << "the pass has its folder open";
    EXPECT_EQ(server.clients_logged_in(), 1);

    PostMessageW(stub_window, WM_COMMAND, kTrayClose, 0);
    EXPECT_TRUE(ends_without_a_box(run, 30000)) << "Dorv closes without its question";
    EXPECT_TRUE(stub.ended(kProgramWaitMs));
    EXPECT_EQ(stub.exit_code(), 0u);
    // Its ordered shutdown: the folder closed (the lock files of its users gone), logged
    // out, the window's placement stored.
    EXPECT_FALSE(fs::exists(root_ / "ms" / "~MSFL.USR"));
    EXPECT_FALSE(fs::exists(root_ / "ms" / "~MSFL.LCK"));
    EXPECT_TRUE(wait_for([&] { return server.clients_logged_in() == 0; }, 10000));
    DWORD height = 0, size = sizeof height;
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, kPlacementKey, L"PnlMsg.Height", RRF_RT_REG_DWORD, nullptr, &height,
                           &size),
              ERROR_SUCCESS);
    server.stop();
}

}  // namespace
