// Data-aware controls: an edit, a memo and an image that show one field of a data
// source's current record and write the user's changes back into it. Each is also a
// DataBoundControl, the interface by which a grid finds the controls of its form that
// are bound to its own data source and uses them as its cell editors.
// Main thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fw/data_link.h"
#include "fw/win32/controls.h"
#include "fw/win32/handles.h"

namespace fw::win32 {

// What a grid may ask of a control bound to a data source. A control that has no
// read-only or minimum-sizing setting keeps the defaults (false: not supported).
class DataBoundControl {
public:
    DataBoundControl() noexcept;
    DataBoundControl(const DataBoundControl&) = delete;
    DataBoundControl& operator=(const DataBoundControl&) = delete;
    virtual ~DataBoundControl() = default;
    // Controls count in the order they were made (a form's components in order).
    std::uint64_t bound_order() const noexcept { return order_; }
    virtual Window& BoundWindow() = 0;
    virtual DataSource* BoundDataSource() const = 0;
    virtual std::string BoundDataField() const = 0;
    virtual bool SetBoundReadOnly(bool /*read_only*/) { return false; }
    virtual bool SetBoundMinSizing(bool /*min_sizing*/) { return false; }
    // Edits of a text (edit, date edit, combo edit) take a key-up handler from the grid
    // that uses them; true from the handler consumes the key. Others ignore it.
    virtual bool SetBoundKeyUp(std::function<bool(UINT key)> /*handler*/) { return false; }

private:
    std::uint64_t order_;
};

// A data-bound control whose binding is its one field link.
class FieldBoundControl : public DataBoundControl, public FieldBound {
public:
    DataSource* BoundDataSource() const override { return link_.GetDataSource(); }
    std::string BoundDataField() const override { return link_.FieldName(); }

protected:
    using FieldBound::FieldBound;
};

// Every control of ours bound to source (with a field name) among the descendants of
// root, in the order the controls were made.
std::vector<DataBoundControl*> data_bound_controls(HWND root, const DataSource* source);

// A one-line edit of a field's text. Typing puts the data set into edit state (a set
// that refuses keeps the edit read-only in effect: the typing is undone); Enter and
// leaving the edit write the text into the field, and so does the data set before it
// posts (a move of the record, a program's Post); Esc shows the field's value again.
// A text the field cannot take shows the conversion error and keeps the focus (a post
// is then abandoned, the record stays in edit state).
class DBEdit : public Edit, public FieldBoundControl {
public:
    DBEdit();
    void create(HWND parent, int x, int y, int width, int height, int id = 0);
    void SetReadOnly(bool read_only);
    bool ReadOnly() const noexcept { return link_.ReadOnly; }
    // Writes a changed text into the field now; false (with the error shown) when the
    // field refuses it.
    bool UpdateRecord();

    Window& BoundWindow() override { return *this; }
    bool SetBoundReadOnly(bool read_only) override {
        SetReadOnly(read_only);
        return true;
    }
    bool SetBoundKeyUp(std::function<bool(UINT key)> handler) override {
        on_key_up = std::move(handler);
        return true;
    }

protected:
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    void show_field();
    // Shows why the field refused the text and puts the focus back into the edit.
    void report_refusal(const std::exception& error);
    bool showing_ = false;
};

// A multi-line edit of a text or memo field; Enter starts a new line, the text is
// written into the field when the edit is left or UpdateRecord is called.
class DBMemo : public Edit, public FieldBoundControl {
public:
    DBMemo();
    void create(HWND parent, int x, int y, int width, int height, int id = 0);
    void SetReadOnly(bool read_only);
    bool ReadOnly() const noexcept { return link_.ReadOnly; }
    void UpdateRecord() { link_.UpdateRecord(); }

    Window& BoundWindow() override { return *this; }
    bool SetBoundReadOnly(bool read_only) override {
        SetReadOnly(read_only);
        return true;
    }

protected:
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    void show_field();
    bool showing_ = false;
};

// A picture kept in a graphic field as the bytes of a BMP file. Ctrl+V (or Shift+Ins)
// pastes a bitmap from the clipboard, Del clears the picture, Ctrl+C copies it.
class DBImage : public Image, public FieldBoundControl {
public:
    DBImage();
    void create(HWND parent, int x, int y, int width, int height, int id = 0);
    // Puts BMP file bytes into the field (empty: clears it); false when the set or the
    // field refuses.
    bool SetPictureBytes(std::string bytes);
    void UpdateRecord() { link_.UpdateRecord(); }
    // The field held bytes that are no BMP picture (the image then shows nothing).
    bool bad_picture() const noexcept { return bad_picture_; }

    Window& BoundWindow() override { return *this; }

protected:
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    void show_field();
    std::string pending_;
    bool bad_picture_ = false;
};

// A bitmap from the bytes of a BMP file (uncompressed 1, 4, 8, 16, 24 or 32 bits per
// pixel, up to 16384 pixels each way); empty for anything else or for truncated data.
Bitmap bitmap_from_bmp_bytes(std::string_view bytes);
// The bytes of a BMP file of a bitmap (24 bits per pixel); empty for a null bitmap.
std::string bmp_bytes_from_bitmap(HBITMAP bitmap);

}  // namespace fw::win32
