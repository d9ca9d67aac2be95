/*
 * Lets the user edit fields as text, memo or picture, and converts pictures to and from BMP bytes.
 * A change first asks the link for edit state, then reaches the control, and then marks the link
 * as modified; the OnUpdateData callbacks carry the text or the pending bytes into the field. The
 * edit writes on Enter or when the focus moves to another control of the form, the memo on every
 * loss of focus, and the picture at once. While the edit or memo loads a field it raises showing_,
 * so that its own messages are not taken for typing.
 */
#include "fw/win32/db_controls.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fw/message_box.h"
#include "fw/text_forms.h"
#include "fw/win32/wide.h"

namespace fw::win32 {

namespace {

// Reported after the focus has settled: a message box inside WM_KILLFOCUS would fight
// the focus change that is under way.
constexpr UINT kReportWriteError = WM_APP + 0x41;

// Walks the window tree depth first, a child before its own children. The recursion also enters
// windows that are not bound themselves, so controls nested in panels are found; a control without
// a field name is passed over.
void collect(HWND parent, const DataSource* source, std::vector<DataBoundControl*>& out) {
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (auto* bound = dynamic_cast<DataBoundControl*>(Window::from_handle(child));
            bound && source && bound->BoundDataSource() == source && !bound->BoundDataField().empty())
            out.push_back(bound);
        collect(child, source, out);
    }
}

// Keys that change an edit's text: they need the data set in edit state first.
bool changes_text(UINT message, WPARAM wparam) {
    // Ctrl+C arrives as 3 and is no change, so it works in a read-only control too.
    if (message == WM_CHAR) return wparam >= 32 || wparam == 8 || wparam == 22 || wparam == 24;  // text, BS, ^V, ^X
    if (message == WM_KEYDOWN) return wparam == VK_DELETE;
    return message == WM_PASTE || message == WM_CUT || message == WM_CLEAR;
}

// Without a field nothing is written. An exception from SetText goes on to the caller, which
// decides how the refusal is shown.
void write_text(FieldDataLink& link, const std::string& text) {
    if (Field* field = link.GetField()) field->SetText(text, user_format_settings());
}

}  // namespace

DataBoundControl::DataBoundControl() noexcept {
    static std::uint64_t made = 0;  // main thread only, like every control
    // Numbers the controls from 1 in the order of construction. Siblings are walked in z-order,
    // which can change while the program runs, so data_bound_controls sorts by this number
    // instead.
    order_ = ++made;
}

std::vector<DataBoundControl*> data_bound_controls(HWND root, const DataSource* source) {
    std::vector<DataBoundControl*> out;
    if (root && source) collect(root, source, out);
    std::stable_sort(out.begin(), out.end(),
                     [](const DataBoundControl* a, const DataBoundControl* b) { return a->bound_order() < b->bound_order(); });
    return out;
}

// ---- DBEdit

DBEdit::DBEdit() : FieldBoundControl([this] { show_field(); }) {
    // The text is read when the link asks for it, not key by key, so the field gets the text as it
    // stands then.
    link_.OnUpdateData = [this] { write_text(link_, text()); };
    link_.OnUpdateFailed = [this](const std::exception& e) { report_refusal(e); };
}

void DBEdit::create(HWND parent, int x, int y, int width, int height, int id) {
    Edit::create(parent, x, y, width, height, id);
    show_field();
}

void DBEdit::SetReadOnly(bool read_only) {
    link_.ReadOnly = read_only;
    if (exists()) set_read_only(read_only);
}

void DBEdit::show_field() {
    if (!exists()) return;
    // Setting the text can send the control messages that look like editing; the flag lets them
    // through without asking for edit state.
    showing_ = true;
    const Field* field = link_.GetField();
    // A limit of 0 means the control's own maximum, not an empty text. A string field of size 20
    // takes 20 characters, while a number field gets 0.
    send(EM_LIMITTEXT, field && field->DataType() == FieldType::ftString && field->Size() > 0 ? field->Size() : 0);
    set_text(field ? field->AsString() : std::string());
    // Cleared because the message handler reads modified() to tell whether the user changed the
    // text.
    set_modified(false);
    showing_ = false;
}

// Returns false once the refusal has been reported, so the caller need not show the error again.
bool DBEdit::UpdateRecord() {
    try {
        link_.UpdateRecord();
        return true;
    } catch (const std::exception& e) {
        report_refusal(e);
        return false;
    }
}

void DBEdit::report_refusal(const std::exception& error) {
    show_message(error.what(), MessageIcon::Error);
    // The message appears in any case, but a hidden control cannot take the focus.
    if (!exists() || !visible()) return;
    focus();
    select_all();
}

LRESULT DBEdit::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CHAR:
            if (wparam == VK_RETURN) {
                // A handler that returns true has dealt with Enter, and the record is then not
                // written.
                if (!on_key_press || !on_key_press(L'\r')) UpdateRecord();
                return 0;
            }
            if (wparam == VK_ESCAPE) {
                if (on_key_press && on_key_press(L'\x1b')) return 0;
                // The first Esc restores the field's text and is used up; with nothing modified
                // the key goes on to the base class.
                if (link_.Modified()) {
                    link_.Reset();
                    select_all();
                    return 0;
                }
                break;
            }
            break;
        case kReportWriteError:
            if (exists()) {
                // Repeats the write that failed during the loss of focus; if it is refused again,
                // the error can now be shown. The focus comes back even if this attempt succeeds.
                UpdateRecord();
                focus();
            }
            return 0;
        case WM_KILLFOCUS: {
            LRESULT r = Edit::handle_message(message, wparam, lparam);
            // A message box, another form or another program taking the focus is no
            // exit: the text waits for the move to another control of the form.
            if (link_.Modified() && focus_stays_in_form(hwnd(), reinterpret_cast<HWND>(wparam))) {
                try {
                    link_.UpdateRecord();
                } catch (const std::exception&) {
                    PostMessageW(hwnd(), kReportWriteError, 0, 0);
                }
            }
            return r;
        }
        default: break;
    }
    if (changes_text(message, wparam) && !showing_) {
        // Without edit state the message is dropped and the text stays as it was.
        if (link_.ReadOnly || !link_.Edit()) {
            if (message == WM_CHAR) MessageBeep(0);
            return 0;
        }
        LRESULT r = Edit::handle_message(message, wparam, lparam);
        // Asked after the base class has handled the key, since the control's modified flag is up
        // to date only then.
        if (modified()) link_.SetModified();
        return r;
    }
    return Edit::handle_message(message, wparam, lparam);
}

// ---- DBMemo

DBMemo::DBMemo() : FieldBoundControl([this] { show_field(); }) {
    link_.OnUpdateData = [this] { write_text(link_, text()); };
}

void DBMemo::create(HWND parent, int x, int y, int width, int height, int id) {
    Options options;
    options.multi_line = true;
    // Without horizontal scrolling a multi-line edit wraps its lines.
    options.auto_hscroll = false;
    options.want_tabs = false;
    Edit::create(parent, x, y, width, height, options, id);
    show_field();
}

void DBMemo::SetReadOnly(bool read_only) {
    link_.ReadOnly = read_only;
    if (exists()) set_read_only(read_only);
}

void DBMemo::show_field() {
    if (!exists()) return;
    showing_ = true;
    const Field* field = link_.GetField();
    set_text(field ? field->AsString() : std::string());
    set_modified(false);
    showing_ = false;
}

LRESULT DBMemo::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_CHAR && wparam == VK_ESCAPE) {
        // Unlike in the edit, Esc is passed on even after it has restored the text.
        if (link_.Modified()) link_.Reset();
        return Edit::handle_message(message, wparam, lparam);
    }
    if (message == WM_KILLFOCUS) {
        LRESULT r = Edit::handle_message(message, wparam, lparam);
        // Written on every loss of focus, even to another program, and a refusal brings up no
        // message here.
        try {
            link_.UpdateRecord();
        } catch (const std::exception&) {
            // The text stays in the memo (still modified) for the next attempt.
        }
        return r;
    }
    if (changes_text(message, wparam) && !showing_) {
        if (link_.ReadOnly || !link_.Edit()) return 0;
        LRESULT r = Edit::handle_message(message, wparam, lparam);
        if (modified()) link_.SetModified();
        return r;
    }
    return Edit::handle_message(message, wparam, lparam);
}

// ---- DBImage

DBImage::DBImage() : FieldBoundControl([this] { show_field(); }) {
    // The field gets the bytes handed to SetPictureBytes, not a new encoding of the picture on the
    // screen.
    link_.OnUpdateData = [this] {
        if (Field* field = link_.GetField()) field->SetValue(pending_);
    };
}

void DBImage::create(HWND parent, int x, int y, int width, int height, int id) {
    Image::create(parent, x, y, width, height, false);
    set_style(style() | WS_TABSTOP);
    (void)id;
    show_field();
}

void DBImage::show_field() {
    if (!exists()) return;
    const Field* field = link_.GetField();
    const std::string bytes = field ? field->AsString() : std::string();
    Bitmap bitmap = bitmap_from_bmp_bytes(bytes);
    // Set just for bytes that do not decode; an empty field shows no picture but does not count as
    // bad.
    bad_picture_ = !bytes.empty() && !bitmap;
    if (bitmap) set_picture(std::move(bitmap));
    else clear();
    invalidate();
}

// Returns false if the link gives no edit state or the write is refused. Edit state comes first,
// so a refused edit leaves pending_ untouched. Empty bytes remove the picture, which is how Delete
// uses it.
bool DBImage::SetPictureBytes(std::string bytes) {
    if (!link_.Edit()) return false;
    pending_ = std::move(bytes);
    link_.SetModified();
    try {
        link_.UpdateRecord();
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

LRESULT DBImage::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        // Takes the focus on a click, since the keys for delete, copy and paste work only with it.
        case WM_LBUTTONDOWN: focus(); return 0;
        case WM_GETDLGCODE: return DLGC_WANTCHARS;
        case WM_KEYDOWN: {
            const bool ctrl = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0;
            if (wparam == VK_DELETE) {
                SetPictureBytes({});
                return 0;
            }
            if ((ctrl && wparam == 'V') || (shift && wparam == VK_INSERT)) {
                std::string bytes;
                if (IsClipboardFormatAvailable(CF_BITMAP) && OpenClipboard(hwnd())) {
                    // The clipboard owns this handle: it is turned into bytes before the clipboard
                    // closes and is not deleted here.
                    bytes = bmp_bytes_from_bitmap(static_cast<HBITMAP>(GetClipboardData(CF_BITMAP)));
                    CloseClipboard();
                }
                // A failed conversion gives no bytes, and passing those on would remove the
                // present picture.
                if (!bytes.empty()) SetPictureBytes(std::move(bytes));
                return 0;
            }
            if ((ctrl && (wparam == 'C' || wparam == VK_INSERT)) && picture() && OpenClipboard(hwnd())) {
                EmptyClipboard();
                // The clipboard takes ownership of what it accepts, so it gets a copy and the
                // control keeps its own picture. The copy is deleted here only if the clipboard
                // refuses it.
                HBITMAP copy = static_cast<HBITMAP>(CopyImage(picture(), IMAGE_BITMAP, 0, 0, 0));
                if (copy && !SetClipboardData(CF_BITMAP, copy)) DeleteObject(copy);
                CloseClipboard();
                return 0;
            }
            break;
        }
        default: break;
    }
    return Image::handle_message(message, wparam, lparam);
}

// ---- BMP bytes

namespace {

// Reads four bytes, lowest first: 36 00 00 00 in hex gives 54. The caller must make sure that they
// lie inside the data.
std::uint32_t u32(std::string_view b, size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
    return v;
}
std::uint16_t u16(std::string_view b, size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}

}  // namespace

// Checks the headers, colour table and pixel range against the size of the data before Win32 sees
// any of it. The parts must follow in the order file header, info header, masks, palette, pixels;
// whatever fails a check gives an empty Bitmap.
Bitmap bitmap_from_bmp_bytes(std::string_view bytes) {
    constexpr size_t kFileHeader = 14, kInfoHeader = 40;
    if (bytes.size() < kFileHeader + kInfoHeader || bytes[0] != 'B' || bytes[1] != 'M') return {};
    const std::uint32_t bits_offset = u32(bytes, 10), header_size = u32(bytes, 14);
    if (header_size < kInfoHeader || header_size > bytes.size() - kFileHeader) return {};
    const auto width = static_cast<std::int32_t>(u32(bytes, 18)), height = static_cast<std::int32_t>(u32(bytes, 22));
    const std::uint16_t planes = u16(bytes, 26), bit_count = u16(bytes, 28);
    const std::uint32_t compression = u32(bytes, 30), colors_used = u32(bytes, 46);
    // A negative height means that the rows run from top to bottom. The limits also keep the later
    // product small: 16384 pixels of 32 bits are 65536 bytes a row, and 16384 such rows make 2^30
    // bytes.
    if (width <= 0 || width > 16384 || height == 0 || height < -16384 || height > 16384 || planes != 1) return {};
    if (bit_count != 1 && bit_count != 4 && bit_count != 8 && bit_count != 16 && bit_count != 24 && bit_count != 32)
        return {};
    size_t masks = 0;
    // Three masks of 4 bytes follow a 40-byte header; longer headers hold them inside, so nothing
    // is added for those.
    if (compression == BI_BITFIELDS && (bit_count == 16 || bit_count == 32)) masks = header_size == kInfoHeader ? 12 : 0;
    else if (compression != BI_RGB) return {};
    size_t palette = 0;
    if (bit_count <= 8) {
        const std::uint32_t max_colors = 1u << bit_count;
        if (colors_used > max_colors) return {};
        // A count of 0 stands for the full palette, so 8 bits a pixel give 256 entries of 4 bytes,
        // or 1024.
        palette = (colors_used ? colors_used : max_colors) * 4u;
    } else if (colors_used > 256) {
        return {};
    } else {
        palette = colors_used * 4u;
    }
    const size_t table_end = kFileHeader + header_size + masks + palette;
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 15 bytes and take 16.
    const size_t stride = ((static_cast<size_t>(width) * bit_count + 31) / 32) * 4;
    const size_t rows = static_cast<size_t>(height < 0 ? -static_cast<std::int64_t>(height) : height);
    // The offset is compared with the size before it is subtracted from it, so the unsigned
    // difference cannot wrap.
    if (table_end > bytes.size() || bits_offset < table_end || bits_offset > bytes.size() ||
        stride * rows > bytes.size() - bits_offset)
        return {};
    // Copies keep the Win32 structures aligned.
    std::string info(bytes.substr(kFileHeader, header_size + masks + palette));
    std::string bits(bytes.substr(bits_offset, stride * rows));
    auto* header = reinterpret_cast<BITMAPINFO*>(info.data());
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateDIBitmap(screen, &header->bmiHeader, CBM_INIT, bits.data(), header, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    return Bitmap(bitmap);
}

// Writes 24-bit uncompressed rows from bottom to top, whatever the depth of the source. A null,
// unreadable or empty bitmap gives an empty string.
std::string bmp_bytes_from_bitmap(HBITMAP bitmap) {
    BITMAP info{};
    if (!bitmap || !GetObjectW(bitmap, sizeof(info), &info) || info.bmWidth <= 0 || info.bmHeight <= 0) return {};
    BITMAPINFOHEADER header{sizeof(header), info.bmWidth, info.bmHeight, 1, 24, BI_RGB};
    const size_t stride = ((static_cast<size_t>(info.bmWidth) * 24 + 31) / 32) * 4;
    std::string bits(stride * static_cast<size_t>(info.bmHeight), '\0');
    HDC screen = GetDC(nullptr);
    int got = GetDIBits(screen, bitmap, 0, static_cast<UINT>(info.bmHeight), bits.data(),
                        reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    // GetDIBits returns the number of rows copied; a partial copy is discarded.
    if (got != info.bmHeight) return {};
    BITMAPFILEHEADER file{};
    // Stored low byte first, this puts the letters B and M at the start of the data.
    file.bfType = 0x4D42;
    // The pixels start at 14 + 40 = 54, as no palette is written. A picture of 5 by 2 has 32 bytes
    // of rows, so bfSize is 86.
    file.bfOffBits = sizeof(file) + sizeof(header);
    file.bfSize = static_cast<DWORD>(file.bfOffBits + bits.size());
    std::string out(reinterpret_cast<const char*>(&file), sizeof(file));
    out.append(reinterpret_cast<const char*>(&header), sizeof(header));
    out += bits;
    return out;
}

}  // namespace fw::win32
