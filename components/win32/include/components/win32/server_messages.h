// TFrmSrvMsg2: the server messages window. It browses the application component's
// table of server messages one message at a time (date, subject, level icon, body) and
// greys the messages that were already there when the window was last closed.
// The application component makes it once (through TWin32Prompts) and shows it when a
// message arrives or is looked up; closing hides it. It opens where it was last closed.
// Main thread only.
#pragma once

#include <string>

#include "components/memory_data.h"
#include "components/win32/form_storage.h"
#include "components/zyr_prompts.h"
#include "fw/data_link.h"
#include "fw/datetime.h"
#include "fw/win32/controls.h"
#include "fw/win32/db_browse.h"
#include "fw/win32/form.h"
#include "fw/win32/handles.h"

namespace comp::win32 {

// The level icons (32 x 32, see-through pixels kPictureTransparent), in the order of
// the level table: 0 panic, 1 error, 2 warning, 3 notice and info, 4 debug. Another
// index gives an empty bitmap.
constexpr int kLevelIconCount = 5;
fw::win32::Bitmap level_icon(int index);

class TFrmSrvMsg2 : public fw::win32::Form, public comp::TZYRMessagesWindow {
public:
    TFrmSrvMsg2();
    ~TFrmSrvMsg2() override;

    // What the application component does with the window.
    void Show() override { show_form(); }
    void SetDataSet(comp::TQelMemoryData* data) override { SrcMsg.SetDataSet(data); }

    fw::DataSource SrcMsg;
    fw::win32::Panel Panel1, Panel3;
    fw::win32::Image ImgLevel;
    fw::win32::DBText LblDate, LblCaption;
    fw::win32::DBNavigator DBNavigator1;
    fw::win32::DBRichEdit EdtBody;
    fw::win32::PopupMenu RxPopupMenu1;
    int ItpCopy = -1, ItpSelectAll = -1, ItpWordWrap = -1;
    // The "TS" of the newest message when the window was last closed; messages up to
    // it are shown grey. 0 until the first closing; not kept between runs.
    fw::DateTime LastSeenTime = 0;
    // What opens an accepted link; the shell by default (tests replace it).
    std::function<void(HWND, const std::string&)> open_link;
    TFormStorage FormStorage1{"TFrmSrvMsg2"};  // placement only

    // Shows the current message: colour, caption, level icon.
    void SrcMsgDataChange();
    void ItpWordWrapClick();
    // The index of the level icon shown, -1 when none.
    int LevelIconIndex() const noexcept { return level_icon_; }

protected:
    void on_show() override { FormStorage1.ShowMaximizedIfStored(hwnd()); }
    CloseAction on_close(CloseAction action) override;

private:
    // Hears every change of SrcMsg's current record or of its data (after the
    // controls have shown it).
    class SourceLink : public fw::DataLink {
    public:
        explicit SourceLink(TFrmSrvMsg2& form) : form_(form) {}

    protected:
        void ActiveChanged() override { form_.SrcMsgDataChange(); }
        void DataSetChanged() override { form_.SrcMsgDataChange(); }
        void DataSetScrolled() override { form_.SrcMsgDataChange(); }
        void RecordChanged(const fw::Field*) override { form_.SrcMsgDataChange(); }

    private:
        TFrmSrvMsg2& form_;
    };
    void show_level();

    fw::win32::FontHandle label_font_;
    int level_icon_ = -1;
    SourceLink source_link_{*this};
};

}  // namespace comp::win32
