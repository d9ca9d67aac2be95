// The news window in the test's process: its groups tool window docked left or right,
// floating and hidden by the user's drags and clicks, the body's font chosen in the
// system's font dialog, its place, its body pane's height, the body's word wrap and the
// titles' column widths, each kept from one window to the next.
#include "shell/win32/news_window.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <functional>

#include "fw/registry.h"
#include "fw/win32/wide.h"
#include "fw/testing/win32/in_process.h"
#include "fw/testing/win32/window_driver.h"
#include "shell/settings.h"

namespace {

using fw::testing::win32::children;
using fw::testing::win32::class_of;
using fw::testing::win32::click;
using fw::testing::win32::text_of;
using shell::news::GroupsDock;

constexpr const char* kNewsKey = "Software\\Kavro\\Dorv 3.0\\TFrmNews";
constexpr UINT kNewsGroups = 101;  // "Tool&bars" > "&Groups"

class OfflineServer final : public shell::news::NewsServer {
public:
    bool LoggedIn() const override { return false; }
    fw::DataSet* NewsTable() override { return nullptr; }
    void RequestBody(std::int32_t) override {}
};

// The main window's parts as the news window calls them: nothing happens.
class QuietParts final : public shell::SettingsPart, public shell::DownloadPart, public shell::win32::NewsWindowWatcher {
public:
    void ApplyCommandLine() override {}
    void ReloadOptions() override {}
    bool SettingsChanged() override { return false; }
    void SaveSettings() override {}
    void ShowOptionsDialog() override {}
    bool OptionsDialogVisible() override { return false; }
    const shell::Options& Values() const override { return values; }
    std::string SourceOfDirectory(const std::string&) override { return {}; }
    std::string ItemHint(const std::string& name) override { return name; }
    void Start() override {}
    void Stop() override {}
    void ScheduleTick() override {}
    void DeadlineTick() override {}
    bool FolderOpen() override { return false; }
    void CloseFolder() override {}
    bool UpdateDescription(const std::string&) override { return false; }
    void CompactFolder(const std::string&) override {}
    void NewsWindowClosed() override {}
    shell::Options values;
};

LPARAM at(int x, int y) { return MAKELPARAM(x, y); }

RECT screen_rect_of(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

LOGFONTW font_of(HWND control) {
    LOGFONTW lf{};
    const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    EXPECT_NE(font, nullptr);
    if (font) GetObjectW(font, sizeof(lf), &lf);
    return lf;
}

int pixels_of(int points) {
    HDC dc = GetDC(nullptr);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return MulDiv(points, dpi, 72);
}

class NewsWindow : public testing::Test {
protected:
    void SetUp() override { fw::set_registry(&registry); }
    void TearDown() override {
        fw::testing::win32::cancel_when_open();
        fw::set_registry(nullptr);
    }
    std::unique_ptr<shell::win32::TFrmNews> open_news() {
        auto news = std::make_unique<shell::win32::TFrmNews>(desk, group_filter, parts, parts, parts, "");
        news->show_form();
        return news;
    }
    bool groups_checked(shell::win32::TFrmNews& news) {
        return (GetMenuState(GetMenu(news.hwnd()), kNewsGroups, MF_BYCOMMAND) & MF_CHECKED) != 0;
    }
    std::optional<std::uint32_t> stored_number(const char* name) {
        auto key = registry.Open(fw::RegistryRoot::CurrentUser, kNewsKey, false);
        return key ? key->ReadInteger(name) : std::nullopt;
    }
    std::optional<std::string> stored_text(const char* name) {
        auto key = registry.Open(fw::RegistryRoot::CurrentUser, kNewsKey, false);
        return key ? key->ReadString(name) : std::nullopt;
    }
    // Presses the strip at (10, 5) and lets it go dx, dy further on.
    static void drag_strip(shell::win32::TFrmNews& news, int dx, int dy) {
        SendMessageW(news.Panel1.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at(10, 5));
        SendMessageW(news.Panel1.hwnd(), WM_LBUTTONUP, 0, at(10 + dx, 5 + dy));
    }
    static RECT news_client_on_screen(shell::win32::TFrmNews& news) {
        RECT r{};
        GetClientRect(news.hwnd(), &r);
        MapWindowPoints(news.hwnd(), nullptr, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }

    fw::MemoryRegistry registry;
    shell::Options options;
    OfflineServer server;
    QuietParts parts;
    std::string group_filter;
    shell::news::NewsDesk desk{options, server, group_filter};
};

TEST_F(NewsWindow, TheGroupsToolWindowDocksFloatsAndHidesAndIsKeptSo) {
    auto news = open_news();
    const HWND window = news->hwnd();
    // Docked left with its caption strip, the titles beside it.
    EXPECT_EQ(GetParent(news->PnlGroups.hwnd()), window);
    EXPECT_TRUE(news->Panel1.visible());
    EXPECT_EQ(news->PnlGroups.bounds().left, 0);
    EXPECT_GT(news->GrdTitles.bounds().left, news->PnlGroups.bounds().right - 1);
    EXPECT_TRUE(groups_checked(*news));
    EXPECT_FALSE(news->ToolWindowTree.visible());

    // A click on the strip leaves it; dragging it into the middle floats it there.
    drag_strip(*news, 1, 1);
    EXPECT_FALSE(news->GroupsFloating());
    const RECT docked = screen_rect_of(news->PnlGroups.hwnd());
    drag_strip(*news, 250, 40);
    ASSERT_TRUE(news->GroupsFloating());
    EXPECT_TRUE(news->ToolWindowTree.visible());
    EXPECT_EQ(text_of(news->ToolWindowTree.hwnd()), "Groups");
    EXPECT_TRUE(news->ToolWindowTree.ex_style() & WS_EX_TOOLWINDOW);
    EXPECT_EQ(GetParent(news->PnlGroups.hwnd()), news->ToolWindowTree.hwnd());
    EXPECT_EQ(screen_rect_of(news->PnlGroups.hwnd()).left, docked.left + 250);
    EXPECT_FALSE(news->Panel1.visible());
    EXPECT_TRUE(IsWindowVisible(news->TreeGroups.hwnd()));
    EXPECT_EQ(news->GrdTitles.bounds().left, 0);
    EXPECT_TRUE(groups_checked(*news));

    // Moved elsewhere it floats on; moved to the right edge it docks there.
    const RECT client = news_client_on_screen(*news);
    RECT floating = screen_rect_of(news->ToolWindowTree.hwnd());
    const int floating_width = floating.right - floating.left;
    SetWindowPos(news->ToolWindowTree.hwnd(), nullptr, client.left + 200, client.top + 30, floating_width, 200,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(news->ToolWindowTree.hwnd(), WM_EXITSIZEMOVE, 0, 0);
    EXPECT_TRUE(news->GroupsFloating());
    SetWindowPos(news->ToolWindowTree.hwnd(), nullptr, client.right - floating_width + 10, client.top + 30,
                 floating_width, 200, SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(news->ToolWindowTree.hwnd(), WM_EXITSIZEMOVE, 0, 0);
    ASSERT_FALSE(news->GroupsFloating());
    EXPECT_EQ(news->GroupsDockSide(), GroupsDock::Right);
    EXPECT_FALSE(news->ToolWindowTree.visible());
    EXPECT_EQ(GetParent(news->PnlGroups.hwnd()), window);
    EXPECT_EQ(news->PnlGroups.bounds().right, news->client_width());
    EXPECT_TRUE(news->Panel1.visible());
    EXPECT_EQ(news->GrdTitles.bounds().left, 0);
    EXPECT_LT(news->GrdTitles.bounds().right, news->PnlGroups.bounds().left + 1);

    // The strip dragged across to the left edge docks it there again.
    drag_strip(*news, -(news->PnlGroups.bounds().left), 0);
    EXPECT_FALSE(news->GroupsFloating());
    EXPECT_EQ(news->GroupsDockSide(), GroupsDock::Left);
    EXPECT_EQ(news->PnlGroups.bounds().left, 0);

    // The splitter sets the width.
    const RECT splitter = news->Splitter1.bounds();
    SendMessageW(news->Splitter1.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at(1, 50));
    SendMessageW(news->Splitter1.hwnd(), WM_MOUSEMOVE, MK_LBUTTON, at(200 - splitter.left, 50));
    SendMessageW(news->Splitter1.hwnd(), WM_LBUTTONUP, 0, at(0, 50));  // the splitter has come along
    EXPECT_EQ(news->GroupsWidth(), 200);
    EXPECT_EQ(news->PnlGroups.bounds().right, 200);

    // The strip's close button hides it and takes the mark; the menu brings both back.
    click(news->Panel1.BtnClosePanel);
    EXPECT_FALSE(news->GroupsVisible());
    EXPECT_FALSE(IsWindowVisible(news->PnlGroups.hwnd()));
    EXPECT_FALSE(groups_checked(*news));
    EXPECT_EQ(news->GrdTitles.bounds().left, 0);
    SendMessageW(window, WM_COMMAND, kNewsGroups, 0);
    EXPECT_TRUE(news->GroupsVisible());
    EXPECT_TRUE(IsWindowVisible(news->PnlGroups.hwnd()));
    EXPECT_TRUE(groups_checked(*news));

    // Closing the floating window clears the mark.
    drag_strip(*news, 250, 40);
    ASSERT_TRUE(news->GroupsFloating());
    SendMessageW(news->ToolWindowTree.hwnd(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(news->ToolWindowTree.visible());
    EXPECT_FALSE(news->GroupsVisible());
    EXPECT_FALSE(groups_checked(*news));

    // Kept for the next window: the width, hidden, unmarked.
    news.reset();
    EXPECT_EQ(stored_number("ToolWindowTree.Width"), 200u);
    EXPECT_EQ(stored_number("ToolWindowTree.Visible"), 0u);
    EXPECT_EQ(stored_number("ItmGroups.Checked"), 0u);
    news = open_news();
    EXPECT_FALSE(news->GroupsVisible());
    EXPECT_FALSE(groups_checked(*news));
    EXPECT_FALSE(IsWindowVisible(news->PnlGroups.hwnd()));
    SendMessageW(news->hwnd(), WM_COMMAND, kNewsGroups, 0);
    EXPECT_EQ(news->PnlGroups.bounds().right, 200);
}

TEST_F(NewsWindow, AStoredWidthIsFittedToTheWindow) {
    registry.Open(fw::RegistryRoot::CurrentUser, kNewsKey, true)->WriteInteger("ToolWindowTree.Width", 100000);
    auto news = open_news();
    EXPECT_TRUE(news->GroupsVisible());
    EXPECT_EQ(news->PnlGroups.bounds().right, news->client_width() - shell::news::kGroupsMinRestWidth);
}

// The font dialog of this thread once it is open (null until then).
HWND font_dialog(HWND owner) {
    for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); w != nullptr;
         w = FindWindowExW(nullptr, w, L"#32770", nullptr))
        if (GetWindow(w, GW_OWNER) == owner && IsWindowVisible(w)) return w;
    return nullptr;
}

// Runs answer on the font dialog as soon as it is open, inside its own modal loop.
std::function<void(HWND)>& pending_answer() {
    static std::function<void(HWND)> answer;  // one test thread
    return answer;
}
HWND answer_owner = nullptr;
void CALLBACK poll_font_dialog(HWND, UINT, UINT_PTR id, DWORD) {
    HWND dialog = font_dialog(answer_owner);
    if (dialog == nullptr) return;
    KillTimer(nullptr, id);
    if (auto answer = std::move(pending_answer())) answer(dialog);
}
void when_font_dialog_opens(HWND owner, std::function<void(HWND)> answer) {
    answer_owner = owner;
    pending_answer() = std::move(answer);
    SetTimer(nullptr, 0, 20, &poll_font_dialog);
}

// The font dialog's face, style and size boxes.
constexpr int kFaceBox = 0x470, kStyleBox = 0x471, kSizeBox = 0x472;

void choose_in(HWND dialog, int box, const wchar_t* text) {
    HWND combo = GetDlgItem(dialog, box);
    const LRESULT found = SendMessageW(combo, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(text));
    ASSERT_NE(found, CB_ERR) << fw::win32::narrow(text);
    SendMessageW(combo, CB_SETCURSEL, WPARAM(found), 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(box, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

TEST_F(NewsWindow, TheFontDialogGivesTheBodyItsFontWhichIsKept) {
    auto news = open_news();
    LOGFONTW lf = font_of(news->EdtBody.hwnd());
    EXPECT_EQ(fw::win32::narrow(lf.lfFaceName), "Courier New");
    EXPECT_EQ(lf.lfHeight, -pixels_of(10));
    // The faces of the test machine's Wine.
    news.reset();
    const shell::news::BodyFont sans{"DejaVu Sans", 12, false, false, 0};
    ASSERT_TRUE(shell::news::SaveBodyFont(registry, kNewsKey, sans));
    news = open_news();

    // Cancel keeps the font; the dialog starts with the body's.
    std::string started_with;
    when_font_dialog_opens(news->hwnd(), [&](HWND dialog) {
        started_with = text_of(GetDlgItem(dialog, kFaceBox)) + " " + text_of(GetDlgItem(dialog, kSizeBox));

        SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    news->ItpFontClick();
    EXPECT_EQ(started_with, "DejaVu Sans 12");
    EXPECT_EQ(news->BodyFont(), sans);

    when_font_dialog_opens(news->hwnd(), [&](HWND dialog) {
        choose_in(dialog, kFaceBox, L"DejaVu Serif");
        choose_in(dialog, kStyleBox, L"Bold");
        choose_in(dialog, kSizeBox, L"14");
        SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    news->ItpFontClick();
    EXPECT_EQ(font_dialog(news->hwnd()), nullptr);
    lf = font_of(news->EdtBody.hwnd());
    EXPECT_EQ(fw::win32::narrow(lf.lfFaceName), "DejaVu Serif");
    EXPECT_GE(lf.lfWeight, FW_BOLD);
    EXPECT_EQ(lf.lfHeight, -pixels_of(14));

    // A detail window takes the body's font.
    news->OpenDetail("Caption", "Body");
    HWND detail = FindWindowW(L"TFrmDetail", nullptr);
    ASSERT_NE(detail, nullptr);
    HWND detail_body = nullptr;
    for (HWND child : children(detail))
        if (class_of(child).find("RichEdit") != std::string::npos || class_of(child).find("RICHEDIT") != std::string::npos)
            detail_body = child;
    ASSERT_NE(detail_body, nullptr);
    EXPECT_EQ(fw::win32::narrow(font_of(detail_body).lfFaceName), "DejaVu Serif");

    // Kept: the next news window's body has it.
    news.reset();
    const std::optional<std::string> stored = stored_text("EdtBody.Font");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->rfind("DejaVu Serif,14,B,", 0), 0u) << *stored;
    news = open_news();
    lf = font_of(news->EdtBody.hwnd());
    EXPECT_EQ(fw::win32::narrow(lf.lfFaceName), "DejaVu Serif");
    EXPECT_EQ(lf.lfHeight, -pixels_of(14));

    // A damaged value gives Courier New again.
    news.reset();
    registry.Open(fw::RegistryRoot::CurrentUser, kNewsKey, true)->WriteString("EdtBody.Font", "DejaVu Serif,0,Q");
    news = open_news();
    EXPECT_EQ(fw::win32::narrow(font_of(news->EdtBody.hwnd()).lfFaceName), "Courier New");
}

constexpr int kWordWrapItem = 2;  // the body's pop-up "Word wrap"

int body_lines(shell::win32::TFrmNews& news) {
    return static_cast<int>(SendMessageW(news.EdtBody.hwnd(), EM_GETLINECOUNT, 0, 0));
}

void show_long_body(shell::win32::TFrmNews& news) {
    news.ShowPane({true, shell::news::kClickForBody, true, std::string(400, 'w') + " end"});
}

TEST_F(NewsWindow, ThePlaceTheBodyHeightTheWrapAndTheColumnWidthsAreKept) {
    auto news = open_news();
    show_long_body(*news);
    EXPECT_EQ(body_lines(*news), 1);
    EXPECT_FALSE(news->BodyPopup.checked(kWordWrapItem));
    EXPECT_EQ(news->GrdTitles.col_width(news->GrdTitles.grid_col_of(1)), 250);

    SetWindowPos(news->hwnd(), nullptr, 123, 77, 700, 500, SWP_NOZORDER | SWP_NOACTIVATE);
    // The splitter under the titles is dragged to 150 pixels from the client's top.
    const RECT splitter = news->Splitter2.bounds();
    SendMessageW(news->Splitter2.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at(50, 1));
    SendMessageW(news->Splitter2.hwnd(), WM_MOUSEMOVE, MK_LBUTTON, at(50, 150 - splitter.top));
    SendMessageW(news->Splitter2.hwnd(), WM_LBUTTONUP, 0, at(50, 0));  // the splitter has come along
    EXPECT_EQ(news->GrdTitles.bounds().bottom, 150);
    EXPECT_EQ(news->PnlClick.bounds().top, 154);
    const int body_height = news->client_height() - 154;
    news->BodyPopup.choose(kWordWrapItem);
    EXPECT_TRUE(news->BodyPopup.checked(kWordWrapItem));
    EXPECT_GT(body_lines(*news), 1);
    news->GrdTitles.set_col_width(news->GrdTitles.grid_col_of(1), 321);  // as the user's drag does
    const RECT placed = screen_rect_of(news->hwnd());

    // Closed: the values are written then.
    SendMessageW(news->hwnd(), WM_CLOSE, 0, 0);
    EXPECT_EQ(stored_number("PnlBody.Height"), static_cast<std::uint32_t>(body_height));
    EXPECT_EQ(stored_number("ItpWordWrap.Checked"), 1u);
    EXPECT_EQ(stored_number("EdtBody.WordWrap"), 1u);
    EXPECT_EQ(stored_text("GrdTitles.Widths"), "100,321,100,50");
    EXPECT_TRUE(stored_text("Placement"));
    news.reset();

    news = open_news();
    const RECT reopened = screen_rect_of(news->hwnd());
    EXPECT_EQ(reopened.left, placed.left);
    EXPECT_EQ(reopened.top, placed.top);
    EXPECT_EQ(reopened.right, placed.right);
    EXPECT_EQ(reopened.bottom, placed.bottom);
    EXPECT_EQ(news->GrdTitles.bounds().bottom, 150);
    EXPECT_EQ(news->GrdTitles.col_width(news->GrdTitles.grid_col_of(1)), 321);
    EXPECT_TRUE(news->BodyWordWrap());
    EXPECT_TRUE(news->BodyPopup.checked(kWordWrapItem));
    show_long_body(*news);
    EXPECT_GT(body_lines(*news), 1);
    // Toggled off again, the body is one line.
    news->BodyPopup.choose(kWordWrapItem);
    EXPECT_FALSE(news->BodyPopup.checked(kWordWrapItem));
    EXPECT_EQ(body_lines(*news), 1);
}

TEST_F(NewsWindow, DamagedPaneValuesGiveTheDesignOrAreFittedToTheWindow) {
    {
        auto key = registry.Open(fw::RegistryRoot::CurrentUser, kNewsKey, true);
        key->WriteInteger("PnlBody.Height", 100000);
        key->WriteInteger("ItpWordWrap.Checked", 5);
        key->WriteString("EdtBody.WordWrap", "1");
        key->WriteString("GrdTitles.Widths", "100,abc,100,50");
        key->WriteString("Placement", "1,2,3");
    }
    auto news = open_news();
    // The body takes all but the least height of the titles and the splitter.
    EXPECT_EQ(news->GrdTitles.bounds().bottom, shell::news::kTitlesMinHeight);
    EXPECT_FALSE(news->BodyWordWrap());
    EXPECT_FALSE(news->BodyPopup.checked(kWordWrapItem));
    EXPECT_EQ(news->GrdTitles.col_width(news->GrdTitles.grid_col_of(1)), 250);
    EXPECT_EQ(news->client_width(), 640);
}

}  // namespace
