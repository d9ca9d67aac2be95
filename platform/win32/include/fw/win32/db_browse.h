// Data-aware controls that show a data set without changing it: a label and a
// read-only rich edit that show one field of the current record, and a navigator whose
// First, Prior, Next and Last buttons move the data set.
// Main thread only; the data source outlives nothing here (each link detaches itself).
#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <string>

#include "fw/data_link.h"
#include "fw/win32/controls.h"
#include "fw/win32/speed_button.h"

namespace fw::win32 {

// A label showing a field's text (empty without a record or field).
class DBText : public Label, public FieldBound {
public:
    DBText();

private:
    void show_field();
};

// A read-only rich edit showing a field's text; its text colour stays when the record
// changes.
class DBRichEdit : public RichEdit, public FieldBound {
public:
    DBRichEdit();
    void create(HWND parent, int x, int y, int width, int height, Options options, int id = 0);

private:
    void show_field();
};

// Flat buttons in a row that move the data set: First and Prior are enabled while the
// set is open and not at its first record, Next and Last while it is not at its last.
class DBNavigator : public Window {
public:
    enum Button { nbFirst, nbPrior, nbNext, nbLast };
    static constexpr int kButtons = 4;

    void create(HWND parent, int x, int y, int width, int height);
    void SetDataSource(DataSource* source);
    DataSource* GetDataSource() const noexcept { return link_.GetDataSource(); }
    SpeedButton& Buttons(Button which) noexcept { return buttons_[which]; }
    // What a click of the button does.
    void BtnClick(Button which);

protected:
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    class Link : public DataLink {
    public:
        explicit Link(DBNavigator& owner) : owner_(owner) {}

    protected:
        void ActiveChanged() override { owner_.update_buttons(); }
        void DataSetChanged() override { owner_.update_buttons(); }
        void DataSetScrolled() override { owner_.update_buttons(); }
        void StateChanged() override { owner_.update_buttons(); }

    private:
        DBNavigator& owner_;
    };
    void update_buttons();
    void layout();

    std::array<SpeedButton, kButtons> buttons_;
    Link link_{*this};
};

}  // namespace fw::win32
