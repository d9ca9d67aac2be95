// The data-aware edit and the picture bytes reader under Wine.
#include "fw/win32/db_controls.h"

#include <gtest/gtest.h>

#include <memory>

#include "fw/convert_error.h"
#include "fw/message_box.h"
#include "fw/testing/box_recorder.h"
#include "fw/win32/app.h"
#include "fw/win32/form.h"

using namespace fw::win32;

namespace {

using fw::testing::BoxRecorder;

// A minimal record store: the data set layer's own tests use the in-memory data set
// of the components; this one keeps rows in a vector.
class Rows : public fw::DataSet {
protected:
    int StoreCount() const override { return static_cast<int>(rows_.size()); }
    const fw::Row& StoreRow(int p) const override { return rows_[static_cast<size_t>(p)].second; }
    std::int32_t StoreId(int p) const override { return rows_[static_cast<size_t>(p)].first; }
    int StoreFind(std::int32_t id) const override {
        for (size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i].first == id) return static_cast<int>(i);
        return -1;
    }
    std::int32_t StoreLastId() const override { return last_; }
    void StoreWrite(int p, fw::Row&& row) override { rows_[static_cast<size_t>(p)].second = std::move(row); }
    int StoreInsert(int p, fw::Row&& row) override {
        rows_.insert(rows_.begin() + p, {++last_, std::move(row)});
        return p;
    }
    void StoreDelete(int p) override { rows_.erase(rows_.begin() + p); }
    void StoreClear() override { rows_.clear(); }

private:
    std::vector<std::pair<std::int32_t, fw::Row>> rows_;
    std::int32_t last_ = 0;
};

class Host : public Form {
public:
    Host() {
        FormSpec spec;
        spec.width = 300;
        spec.height = 200;
        create_form(spec);
        data.SetFieldDefs({{"Item", fw::FieldType::ftString, 6}, {"Bid", fw::FieldType::ftInteger}});
        data.Open();
        data.Append();
        data.FieldByName("Item").SetAsString("EURUSD");
        data.FieldByName("Bid").SetAsInteger(15);
        data.Post();
        bid.SetDataSource(&source);
        bid.SetDataField("Bid");
        bid.create(hwnd(), 8, 8, 100, 21);
        other.create(hwnd(), 8, 40, 100, 21);
        show_form();
    }
    ~Host() override {
        bid.SetDataSource(nullptr);
        destroy();
    }
    Rows data;
    fw::DataSource source{&data};
    DBEdit bid;
    Edit other;
};

void type(HWND hwnd, const char* text) {
    for (const char* p = text; *p; ++p) SendMessageW(hwnd, WM_CHAR, static_cast<WPARAM>(*p), 0);
}

}  // namespace

TEST(DBEdit, TypingEditsEnterWritesAndABadTextKeepsTheFocus) {
    Host host;
    BoxRecorder boxes;
    EXPECT_EQ(host.bid.text(), "15");
    host.bid.focus();
    host.bid.set_text("");
    type(host.bid.hwnd(), "225");
    EXPECT_EQ(host.data.State(), fw::DataSetState::Edit);
    type(host.bid.hwnd(), "\r");
    EXPECT_EQ(host.data.FieldByName("Bid").AsInteger(), 225);
    type(host.bid.hwnd(), "x");
    // The last of the two to get the focus (another program may take it away after).
    HWND last_focused = nullptr;
    host.bid.on_enter = [&] { last_focused = host.bid.hwnd(); };
    host.other.on_enter = [&] { last_focused = host.other.hwnd(); };
    host.other.focus();  // leaving with a text the field refuses
    process_messages();
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find("not a valid integer"), std::string::npos) << boxes.texts[0];
    EXPECT_EQ(last_focused, host.bid.hwnd());
    // Another program taking the focus is no exit: the pending text is not checked again.
    host.bid.send(WM_KILLFOCUS, 0);
    process_messages();
    EXPECT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(host.data.FieldByName("Bid").AsInteger(), 225);
    // Esc shows the field's value again.
    type(host.bid.hwnd(), "\x1b");
    EXPECT_EQ(host.bid.text(), "225");
    host.data.Cancel();
    EXPECT_EQ(host.bid.text(), "15");
}

// A typed text that was neither entered nor left goes into the record before the set
// moves; one the field refuses stops the move, is reported once and keeps the focus.
TEST(DBEdit, APendingTextIsWrittenBeforeAMoveAndARefusedOneStopsIt) {
    Host host;
    host.data.Append();
    host.data.FieldByName("Item").SetAsString("GBPUSD");
    host.data.FieldByName("Bid").SetAsInteger(20);
    host.data.Post();
    host.data.First();
    BoxRecorder boxes;
    HWND last_focused = nullptr;
    host.bid.on_enter = [&] { last_focused = host.bid.hwnd(); };
    host.other.on_enter = [&] { last_focused = host.other.hwnd(); };
    host.other.focus();
    host.bid.set_text("");
    type(host.bid.hwnd(), "30");
    host.data.Next();
    EXPECT_EQ(host.data.RecNo(), 2);
    EXPECT_EQ(host.data.ValueAt(0, 1), fw::FieldValue(std::int64_t{30}));
    EXPECT_EQ(host.bid.text(), "20");
    EXPECT_TRUE(boxes.texts.empty());

    host.bid.set_text("");
    type(host.bid.hwnd(), "20x");
    EXPECT_THROW(host.data.Prior(), fw::ConvertError);
    process_messages();
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find("not a valid integer"), std::string::npos) << boxes.texts[0];
    EXPECT_EQ(last_focused, host.bid.hwnd());
    EXPECT_EQ(host.data.RecNo(), 2);
    EXPECT_EQ(host.data.State(), fw::DataSetState::Edit);
    EXPECT_EQ(host.bid.text(), "20x");
    EXPECT_EQ(host.data.ValueAt(1, 1), fw::FieldValue(std::int64_t{20}));
    // The program's own Post is refused the same way; a corrected text is posted.
    EXPECT_THROW(host.data.Post(), fw::ConvertError);
    EXPECT_EQ(boxes.texts.size(), 2u);
    host.bid.set_text("");
    type(host.bid.hwnd(), "25");
    host.data.Post();
    EXPECT_EQ(host.data.ValueAt(1, 1), fw::FieldValue(std::int64_t{25}));
    EXPECT_EQ(boxes.texts.size(), 2u);
}

TEST(DBEdit, ReadOnlyAndRefusedEditsTypeNothing) {
    Host host;
    host.bid.SetReadOnly(true);
    type(host.bid.hwnd(), "9");
    EXPECT_EQ(host.data.State(), fw::DataSetState::Browse);
    host.bid.SetReadOnly(false);
    host.source.AutoEdit = false;
    type(host.bid.hwnd(), "9");
    EXPECT_EQ(host.data.State(), fw::DataSetState::Browse);
    EXPECT_EQ(host.bid.text(), "15");
}

TEST(DataBoundControls, FoundInTheOrderTheyWereMadeOnlyForTheirSource) {
    Host host;
    fw::DataSource elsewhere{&host.data};
    DBEdit second, foreign;
    second.SetDataSource(&host.source);
    second.SetDataField("Item");
    foreign.SetDataSource(&elsewhere);
    foreign.SetDataField("Item");
    second.create(host.hwnd(), 8, 70, 100, 21);
    foreign.create(host.hwnd(), 8, 100, 100, 21);
    second.bring_to_front();  // the window order changes, the order of making does not
    auto found = data_bound_controls(host.hwnd(), &host.source);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], &host.bid);
    EXPECT_EQ(found[1], &second);
}

TEST(BmpBytes, RoundTripAndRefusals) {
    ScreenDC screen;
    Bitmap picture(CreateCompatibleBitmap(screen.get(), 5, 3));
    std::string bytes = bmp_bytes_from_bitmap(picture.get());
    ASSERT_FALSE(bytes.empty());
    Bitmap back = bitmap_from_bmp_bytes(bytes);
    ASSERT_TRUE(back);
    BITMAP info{};
    GetObjectW(back.get(), sizeof(info), &info);
    EXPECT_EQ(info.bmWidth, 5);
    EXPECT_EQ(info.bmHeight, 3);
    auto with = [&](size_t at, std::uint32_t value) {
        std::string b = bytes;
        for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
        return b;
    };
    const std::string bad[] = {
        bytes.substr(0, bytes.size() - 1),  // truncated pixels
        bytes.substr(0, 20),                // truncated header
        "XY" + bytes.substr(2),             // not a BMP
        with(18, 100000),                   // width beyond the limit
        with(22, 1000),                     // more rows than the data holds
        with(10, 0xFFFFFFF0u),              // pixels beyond the end
        with(14, 0x7FFFFFFFu),              // header larger than the file
        with(30, 1),                        // compressed
        std::string(),
    };
    for (const std::string& b : bad) EXPECT_FALSE(bitmap_from_bmp_bytes(b)) << b.size();
}
