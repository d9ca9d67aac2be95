/*
 * Shows the current record's field as plain or rich text and steps through a data set with four
 * flat buttons. The text controls give their base a callback that rereads the field through link_,
 * so each refresh takes the same path. A refresh needs a window and returns early without one,
 * which is why creating the rich text control ends with a refresh of its own. The navigator passes
 * clicks on to the data set and derives the state of its buttons from the set's Bof and Eof.
 */
#include "fw/win32/db_browse.h"

#include "fw/win32/pictures.h"

namespace fw::win32 {

namespace {

std::string field_text(const FieldDataLink& link) {
    try {
        const Field* field = link.GetField();
        return field ? field->AsString() : std::string();
    } catch (const std::exception&) {
        return {};  // a value without a text form shows as nothing
    }
}

constexpr COLORREF kGlyphInk = RGB(0, 0, 0);

Bitmap glyph(std::initializer_list<std::string_view> rows) { return picture_from_pattern(rows, {{'#', kGlyphInk}}); }

// The navigator's glyphs, 9 pixels high: triangles pointing the way the button moves,
// with a bar at the end for First and Last.
Bitmap navigator_glyph(DBNavigator::Button which) {
    switch (which) {
        case DBNavigator::nbFirst:
            return glyph({"##    #", "##   ##", "##  ###", "## ####", "#######", "## ####", "##  ###", "##   ##",
                          "##    #"});
        case DBNavigator::nbPrior:
            return glyph({"    #", "   ##", "  ###", " ####", "#####", " ####", "  ###", "   ##", "    #"});
        case DBNavigator::nbNext:
            return glyph({"#    ", "##   ", "###  ", "#### ", "#####", "#### ", "###  ", "##   ", "#    "});
        case DBNavigator::nbLast:
            return glyph({"#    ##", "##   ##", "###  ##", "#### ##", "#######", "#### ##", "###  ##", "##   ##",
                          "#    ##"});
    }
    return Bitmap();
}

}  // namespace

// ---- DBText

DBText::DBText() : FieldBound([this] { show_field(); }) {}

void DBText::show_field() {
    if (exists()) set_text(field_text(link_));
}

// ---- DBRichEdit

DBRichEdit::DBRichEdit() : FieldBound([this] { show_field(); }) {}

void DBRichEdit::create(HWND parent, int x, int y, int width, int height, Options options, int id) {
    // Read-only whatever the caller passes, because nothing here writes the text back to the
    // field.
    options.read_only = true;
    RichEdit::create(parent, x, y, width, height, options, id);
    show_field();
}

void DBRichEdit::show_field() {
    if (!exists()) return;
    set_text(field_text(link_));
    // New text takes the control's default format; the colour set for the record stays.
    if (text_color() != CLR_INVALID) set_text_color(text_color());
    // Leaves an empty selection at the start of the new text.
    select(0, 0);
}

// ---- DBNavigator

void DBNavigator::create(HWND parent, int x, int y, int width, int height) {
    WindowSpec spec;
    spec.class_name = L"DorvDBNavigator";
    spec.style = WS_CHILD | WS_VISIBLE;
    spec.x = x;
    spec.y = y;
    spec.width = width;
    spec.height = height;
    spec.parent = parent;
    create_window(spec);
    for (int i = 0; i < kButtons; ++i) {
        const auto which = static_cast<Button>(i);
        // The size of 1 by 1 is a placeholder until layout() runs below.
        buttons_[i].create(hwnd(), 0, 0, 1, 1);
        buttons_[i].set_flat(true);
        buttons_[i].set_glyph(navigator_glyph(which));
        // The button is captured by value, since the loop variable is gone when the click comes.
        buttons_[i].on_click = [this, which] { BtnClick(which); };
    }
    // A size message that arrives during create_window finds no buttons to move, so they are
    // placed here.
    layout();
    update_buttons();
}

void DBNavigator::SetDataSource(DataSource* source) {
    link_.SetDataSource(source);
    update_buttons();
}

void DBNavigator::BtnClick(Button which) {
    DataSet* set = link_.GetDataSet();
    // Without an active set a click does nothing.
    if (!set || !link_.Active()) return;
    switch (which) {
        case nbFirst: set->First(); break;
        case nbPrior: set->Prior(); break;
        case nbNext: set->Next(); break;
        case nbLast: set->Last(); break;
    }
}

void DBNavigator::update_buttons() {
    if (!exists()) return;
    const DataSet* set = link_.GetDataSet();
    // No set, or an inactive one, disables all four buttons.
    const bool active = set && link_.Active();
    const bool up = active && !set->Bof();
    const bool down = active && !set->Eof();
    buttons_[nbFirst].enable(up);
    buttons_[nbPrior].enable(up);
    buttons_[nbNext].enable(down);
    buttons_[nbLast].enable(down);
}

// The buttons share the width equally; the spare pixels go to the first ones.
void DBNavigator::layout() {
    const int width = client_width(), height = client_height();
    // With four buttons and a width of 103, each is 25 and spare is 3, which gives widths of 26,
    // 26, 26 and 25.
    const int each = width / kButtons, spare = width % kButtons;
    int x = 0;
    for (int i = 0; i < kButtons; ++i) {
        const int w = each + (i < spare ? 1 : 0);
        if (buttons_[i].exists()) buttons_[i].move(x, 0, w, height);
        x += w;
    }
}

LRESULT DBNavigator::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_SIZE) layout();
    return Window::handle_message(message, wparam, lparam);
}

}  // namespace fw::win32
