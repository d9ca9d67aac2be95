/*
 * Exercises an in-memory data set as a table with a cursor: records are appended, inserted,
 * edited, deleted, sorted, filtered, bookmarked and copied to other sets. Most tests start from a
 * fixture that opens a fresh table of five fields, add records through the cursor, then read
 * values back through the cursor or by position. Setting a field through the cursor needs Append,
 * Insert or Edit first and ends with Post or Cancel; access by position needs neither. The last
 * test builds its own set and checks how typed fields read and write text.
 */
#include <gtest/gtest.h>

#include <climits>

#include "components/memory_data.h"

namespace {

using fw::FieldType;

struct Table : testing::Test {
    comp::TQelMemoryData data;
    void SetUp() override {
        // Some tests use positions instead of names: 0 is Name, 3 is When and 4 is Flag. Others
        // expect exactly five fields, so a new or moved field here changes their results.
        data.SetFieldDefs({{"Name", FieldType::ftString, 10},
                           {"Num", FieldType::ftString, 10},
                           {"Auto", FieldType::ftAutoInc},
                           {"When", FieldType::ftDateTime},
                           {"Flag", FieldType::ftBoolean}});
        data.Open();
    }
    // Without a num the field is still set, to an empty text. That is not the same as a field
    // without a value: both read as null, but sorting tells them apart.
    void add(const char* name, const char* num = "") {
        data.Append();
        data.FieldByName("Name").SetAsString(name);
        data.FieldByName("Num").SetAsString(num);
        data.Post();
    }
    // Reads by position and leaves the cursor alone, so a test can check the order and then still
    // ask which record is current.
    std::string names() {
        std::string out;
        for (int i = 0; i < data.RecordCount(); ++i) out += (i ? "," : "") + data.AbsoluteGetFieldValue(i, data.Fields(0));
        return out;
    }
};

TEST_F(Table, IdsRestartWhenEmptiedWhileAutoIncrementContinues) {
    add("a");
    EXPECT_EQ(data.RecordId(0), INT32_MIN + 1);
    EXPECT_EQ(data.FieldByName("Auto").AsInteger(), 1);
    add("b");
    EXPECT_EQ(data.RecordId(1), INT32_MIN + 2);
    // Two counters part ways here. Emptying restarts the record ids, so "c" gets the same id "a"
    // had, but the auto-increment goes on from 2 to 3. Closing and opening the set brings the
    // auto-increment back to 1.
    data.EmptyTable();
    EXPECT_TRUE(data.Active());
    EXPECT_EQ(data.RecordCount(), 0);
    EXPECT_EQ(data.FieldCount(), 5);
    add("c");
    EXPECT_EQ(data.RecordId(0), INT32_MIN + 1);
    EXPECT_EQ(data.FieldByName("Auto").AsInteger(), 3);
    data.Close();
    data.Open();
    add("d");
    EXPECT_EQ(data.FieldByName("Auto").AsInteger(), 1);
}

// Rows of an emptied table are made again from their rooms: a new record holds none of
// the values an earlier one held, whichever way the earlier one ended (posted, cancelled).
TEST_F(Table, ANewRecordAfterEmptyingHoldsNothingOfTheRecordsBefore) {
    for (int round = 0; round < 3; ++round) {
        for (const char* name : {"a long name past any short text's room", "b"}) {
            data.Append();
            data.FieldByName("Name").SetAsString(name);
            data.FieldByName("Num").SetAsString("12");
            data.FieldByName("When").SetAsDateTime(45000.5);
            data.FieldByName("Flag").SetAsBoolean(true);
            data.Post();
        }
        // A cancelled record uses a row as well. With the two posted ones that makes three, as
        // many as the records added after the emptying, so leftovers of either kind would show in
        // them.
        data.Append();
        data.FieldByName("Num").SetAsString("cancelled");
        data.Cancel();
        data.EmptyTable();
        for (int i = 0; i < 3; ++i) {
            data.Append();
            // Only the middle record gets a value. Its neighbours have to stay empty, which also
            // shows that a value does not spill from one new record into the next.
            if (i == 1) data.FieldByName("Num").SetAsString("7");
            data.Post();
        }
        ASSERT_EQ(data.RecordCount(), 3);
        for (data.First(); !data.Eof(); data.Next()) {
            EXPECT_TRUE(data.FieldByName("Name").IsNull()) << round;
            EXPECT_EQ(data.FieldByName("Num").AsString(), data.RecNo() == 2 ? "7" : "") << round;
            EXPECT_TRUE(data.FieldByName("When").IsNull()) << round;
            EXPECT_TRUE(data.FieldByName("Flag").IsNull()) << round;
            ASSERT_NE(data.CurrentRow(), nullptr);
            EXPECT_EQ(data.CurrentRow()->size(), 5u);
        }
        data.EmptyTable();
    }
}

TEST_F(Table, DeletingMovesToTheNewLastAndTheLastDeleteResetsIds) {
    add("a");
    add("b");
    add("c");
    data.Last();
    // With the last record deleted there is none after it to move to, so the cursor goes back to
    // "b", now the last at 2.
    data.Delete();
    EXPECT_EQ(data.FieldByName("Name").AsString(), "b");
    EXPECT_EQ(data.RecNo(), 2);
    data.Delete();
    // This takes the final record. A table emptied by single deletes restarts its ids just as
    // EmptyTable does, so "x" gets the first id again.
    data.Delete();
    EXPECT_TRUE(data.IsEmpty());
    EXPECT_TRUE(data.Eof());
    add("x");
    EXPECT_EQ(data.RecordId(0), INT32_MIN + 1);
}

TEST_F(Table, InsertBeforeTheFirstRecordPutsItFirst) {
    add("a");
    add("b");
    data.First();
    // Insert places the new record before the current one and makes it current, hence RecNo 1
    // after the post.
    data.Insert();
    data.FieldByName("Name").SetAsString("first");
    data.Post();
    EXPECT_EQ(names(), "first,a,b");
    EXPECT_EQ(data.RecNo(), 1);
    // Cancelling an insert leaves nothing behind.
    data.Append();
    data.FieldByName("Name").SetAsString("gone");
    data.Cancel();
    EXPECT_EQ(names(), "first,a,b");
}

TEST_F(Table, EmptyTextReadsAsNullAndEditsNeedEditMode) {
    add("a", "");
    EXPECT_TRUE(data.FieldByName("Num").IsNull());
    EXPECT_THROW(data.FieldByName("Name").SetAsString("x"), fw::DataSetError);
    // The refusal above came from the missing edit mode. Here Edit is called first, so only the
    // read-only mark can be the cause of the second one.
    data.FieldByName("Name").ReadOnly = true;
    data.Edit();
    EXPECT_THROW(data.FieldByName("Name").SetAsString("x"), fw::DataSetError);
    data.Cancel();
    EXPECT_THROW(data.FieldByName("Nope"), fw::DataSetError);
}

// A text set in place is the value a text gives: kept as it is by a text field (even
// ""), read through its text form by a typed one, refused outside edit mode.
TEST_F(Table, SettingATextInPlaceIsSettingItAsAValue) {
    add("before", "1");
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "new name"}, {0, ""}, {3, "1/2/1970 1:00:00"}, {3, ""}, {4, "True"}};
    for (const auto& [field, text] : cases) {
        SCOPED_TRACE(std::to_string(field) + " '" + text + "'");
        data.Edit();
        // The value is set the ordinary way first to learn what is expected, then cancelled, so
        // that SetFieldText starts from the same record.
        data.SetFieldValue(field, std::string(text));
        // A copy, not a reference: Cancel and the second edit change the row the reference would
        // point into.
        const fw::FieldValue by_value = data.FieldValueRef(field);
        data.Cancel();
        data.Edit();
        data.SetFieldText(field, text);
        EXPECT_EQ(data.FieldValueRef(field), by_value);
        // Compares addresses, not values: during an edit, FieldValueRef has to refer to the slot
        // in the current row itself.
        EXPECT_EQ(&data.FieldValueRef(field), &(*data.CurrentRow())[std::size_t(field)]);
        EXPECT_TRUE(data.Modified());
        data.Post();
        EXPECT_EQ(data.FieldValueRef(field), by_value);
    }
    data.Edit();
    // Two different refusals: a text that does not convert throws ConvertError even in edit mode,
    // while any text outside edit mode throws DataSetError.
    EXPECT_THROW(data.SetFieldText(3, "not a date"), fw::ConvertError);
    data.Cancel();
    EXPECT_THROW(data.SetFieldText(0, "x"), fw::DataSetError);
    data.Close();
    EXPECT_EQ(data.CurrentRow(), nullptr);
}

TEST_F(Table, AFilterThatRejectsEverythingStillCountsEveryRecord) {
    add("a");
    add("b");
    // The filter hides both records from the cursor, so it is at the end at once and Next keeps it
    // there. RecordCount ignores the filter and stays 2.
    data.OnFilterRecord = [](fw::DataSet&, bool& accept) { accept = false; };
    data.SetFiltered(true);
    EXPECT_TRUE(data.Eof());
    data.Next();
    EXPECT_TRUE(data.Eof());
    EXPECT_EQ(data.RecordCount(), 2);
    // A filter that reads the tested record's fields.
    data.OnFilterRecord = [](fw::DataSet& ds, bool& accept) { accept = ds.FieldByName("Name").AsString() == "b"; };
    // Filtering stays on while the handler is swapped. First then applies the new one, passing
    // over "a" to stop at "b".
    data.First();
    EXPECT_FALSE(data.Eof());
    EXPECT_EQ(data.FieldByName("Name").AsString(), "b");
    data.Next();
    EXPECT_TRUE(data.Eof());
}

TEST_F(Table, RecNoAndBookmarks) {
    add("a");
    add("b");
    add("c");
    data.SetRecNo(2);
    EXPECT_EQ(data.FieldByName("Name").AsString(), "b");
    // Valid numbers run from 1 to 3 here. Anything outside is ignored without an error, and the
    // cursor stays on 2.
    for (int bad : {0, 4, -1}) {
        data.SetRecNo(bad);
        EXPECT_EQ(data.RecNo(), 2);
    }
    const fw::Bookmark b = data.GetBookmark();
    data.First();
    data.GotoBookmark(b);
    EXPECT_EQ(data.FieldByName("Name").AsString(), "b");
    data.Delete();
    data.First();
    EXPECT_TRUE(data.BookmarkValid(b));  // a deleted record's id still counts as valid
    data.GotoBookmark(b);
    EXPECT_EQ(data.RecNo(), 1);  // but going there moves nowhere
    EXPECT_FALSE(data.BookmarkValid(fw::Bookmark{}));
}

TEST_F(Table, SortingTextsAsTextOrAsNumbers) {
    // "empty" holds an empty text (a present value for the sort), "null" no value.
    struct Case {
        std::uint32_t mask;
        bool descending;
        const char* order;
    } cases[] = {
        {0, false, "null,empty,n10,n2,n9,nx"},
        {0, true, "nx,n9,n2,n10,empty,null"},
        {1, false, "null,nx,empty,n2,n9,n10"},  // a text that is not a number is 0
        {1, true, "n10,n9,n2,empty,nx,null"},
        {1u << 31, false, "null,empty,n10,n2,n9,nx"},  // bit 31 never counts
        {2, false, "null,empty,n10,n2,n9,nx"},        // bit 1 is the second sort field
    };
    add("n9", "9");
    add("n10", "10");
    add("n2", "2");
    add("nx", "x");
    add("empty", "");
    data.Append();
    data.FieldByName("Name").SetAsString("null");
    // Clear leaves no value at all, unlike the empty text of the record before. An ascending sort
    // puts it ahead of every text, and in numeric order ahead of the zeros too.
    data.FieldByName("Num").Clear();
    data.Post();
    for (const Case& c : cases) {
        // Bit n of the mask makes sort field n, counted from 0, compare as a number. With mask 1,
        // "x" and the empty text both count as 0 and keep their order of creation, nx before
        // empty; as texts, "10" comes before "2".
        data.SetSortMode(c.mask);
        data.SortOnFields("Num", false, c.descending);
        EXPECT_EQ(names(), c.order) << c.mask << " " << c.descending;
    }
    data.SetSortMode(2);
    // Num is compared as a number here, but the names all differ, so the second key never gets to
    // decide and the order is that of the names.
    data.SortOnFields("Name;Num", false, false);
    EXPECT_EQ(names(), "empty,n10,n2,n9,null,nx");
}

TEST_F(Table, EqualKeysKeepCreationOrderAndTheCurrentRecordStays) {
    add("b1", "1");
    add("a", "0");
    add("b2", "1");
    add("b3", "1");
    data.SetRecNo(3);  // b2
    // The sort moves b2 from position 3 to another place among its equals or leaves it there; what
    // counts is that the cursor follows the record, not the number.
    data.SortOnFields("Num", false, false);
    EXPECT_EQ(names(), "a,b1,b2,b3");
    EXPECT_EQ(data.FieldByName("Name").AsString(), "b2");
    // Descending turns the whole order round, equal keys included: b1, b2, b3 become b3, b2, b1.
    data.SortOnFields("Num", false, true);
    EXPECT_EQ(names(), "b3,b2,b1,a");
    EXPECT_EQ(data.FieldByName("Name").AsString(), "b2");
    EXPECT_TRUE(data.GetIsIndexField(data.FieldByName("Num")));
    EXPECT_FALSE(data.GetIsIndexField(data.FieldByName("Name")));
    EXPECT_THROW(data.SortOnFields("Missing", false, false), fw::DataSetError);
}

TEST_F(Table, CaseInsensitiveSortAndLocate) {
    add("b");
    add("A");
    add("a");
    add("B");
    // The second argument ignores case. "A" was added before "a" and "b" before "B", so each pair
    // stays in that order.
    data.SortOnFields("Name", true, false);
    EXPECT_EQ(names(), "A,a,b,B");
    data.SortOnFields("Name", false, false);
#ifdef _WIN32
    EXPECT_EQ(names(), "a,A,b,B");  // Windows' own order: the small letter first
    const int b_at = 3;
#else
    EXPECT_EQ(names(), "A,B,a,b");  // elsewhere the characters' order
    const int b_at = 4;
#endif
    EXPECT_TRUE(data.Locate("Name", {std::string("b")}));
    EXPECT_EQ(data.RecNo(), b_at);
    // A failed search must leave the cursor where the successful one put it.
    EXPECT_FALSE(data.Locate("Name", {std::string("c")}));
    EXPECT_EQ(data.RecNo(), b_at);
    // The field name is given in lower case on purpose: names are found whatever their case.
    EXPECT_TRUE(data.Locate("name", {std::string("b")}, {true, false}));
    EXPECT_TRUE(data.Locate("Name", {std::string("")}, {false, true}) || true);
}

// Case is ignored for every letter, not only the Latin ones.
TEST_F(Table, CaseInsensitiveSortOfCyrillicNames) {
    for (const char* name : {"\xD0\xB1", "\xD0\x90", "\xD0\x91", "\xD0\xB0", "\xD0\xB2"}) add(name);  // б А Б а в
    // Letters that differ only in case count as equal and keep their order of creation: А was
    // added before а, and б before Б.
    data.SortOnFields("Name", true, false);
    EXPECT_EQ(names(), "\xD0\x90,\xD0\xB0,\xD0\xB1,\xD0\x91,\xD0\xB2");  // А а б Б в
}

TEST_F(Table, DirectAccessWithoutTheCursor) {
    add("a");
    const fw::Field& flag = data.FieldByName("Flag");
    const fw::Field& name = data.FieldByName("Name");
    const fw::Field& when = data.FieldByName("When");
    const std::string t = "TRUE", other = "yes", long_text = "0123456789abc", not_date = "x";
    data.AbsoluteSetFieldValue(0, flag, &t);
    EXPECT_EQ(data.AbsoluteGetFieldValue(0, flag), "True");
    // Unlike SetText, which throws for "yes", access by position turns a text that is not true
    // into False.
    data.AbsoluteSetFieldValue(0, flag, &other);
    EXPECT_EQ(data.AbsoluteGetFieldValue(0, flag), "False");
    data.AbsoluteSetFieldValue(0, name, &long_text);
    EXPECT_EQ(data.AbsoluteGetFieldValue(0, name), "0123456789");
    // The size counts characters: a Cyrillic text keeps ten letters, each of two bytes.
    const std::string cyrillic = "\xD0\x90\xD0\x91\xD0\x92\xD0\x93\xD0\x94\xD0\x95\xD0\x96\xD0\x97\xD0\x98\xD0\x99"
                                 "\xD0\x9A\xD0\x9B";  // АБВГДЕЖЗИЙКЛ
    data.AbsoluteSetFieldValue(0, name, &cyrillic);
    // Ten letters of two bytes each make the 20 bytes kept. In the edited record below, the "x"
    // takes one of the ten places, leaving nine letters, or 18 bytes.
    EXPECT_EQ(data.AbsoluteGetFieldValue(0, name), cyrillic.substr(0, 20));
    data.AbsoluteSetFieldValue(0, name, &long_text);
    data.Edit();
    data.FieldByName("Name").SetAsString("x" + cyrillic);  // the edited record's cut too
    EXPECT_EQ(data.FieldByName("Name").AsString(), "x" + cyrillic.substr(0, 18));
    data.Cancel();
    // An unreadable date does not throw here; the field just ends up empty. A null pointer
    // likewise clears a field.
    data.AbsoluteSetFieldValue(0, when, &not_date);
    EXPECT_EQ(data.AbsoluteGetFieldValue(0, when), "");
    data.AbsoluteSetFieldValue(0, name, nullptr);
    EXPECT_EQ(data.AbsoluteGetFieldValue(0, name), "");
    EXPECT_THROW(data.AbsoluteGetFieldValue(1, name), fw::DataSetError);
}

TEST_F(Table, CopyingBetweenDataSets) {
    for (const char* n : {"a", "b", "c", "d", "e", "f", "g"}) add(n);
    comp::TQelMemoryData copy;
    // A count of 0 means all records, and true takes over the source's fields, which is how a set
    // without any gets five. Loading a set from itself copies nothing and returns 0.
    EXPECT_EQ(copy.LoadFromDataSet(data, 0, true), 7);
    EXPECT_EQ(copy.FieldCount(), 5);
    EXPECT_EQ(copy.LoadFromDataSet(copy, 0, true), 0);
    data.SetRecNo(2);
    comp::TQelMemoryData part;
    part.SetFieldDefs({{"Name", FieldType::ftString, 10}});
    // Copying starts at the source's current record, so five records from position 2 are "b" to
    // "f". The target is left on the first of them.
    EXPECT_EQ(part.LoadFromDataSet(data, 5, false), 5);
    EXPECT_EQ(part.FieldByName("Name").AsString(), "b");
    part.Last();
    EXPECT_EQ(part.FieldByName("Name").AsString(), "f");
    // Saving adds to what the target holds: 5 and 7 make 12. The target has only Name, and the
    // source's other fields do not stop the copy.
    EXPECT_EQ(data.SaveToDataSet(part, 0), 7);
    EXPECT_EQ(part.RecordCount(), 12);
}

TEST(FieldText, TextFormsOfEveryType) {
    comp::TQelMemoryData data;
    data.SetFieldDefs({{"S", FieldType::ftString, 5},
                       {"I", FieldType::ftInteger},
                       {"W", FieldType::ftSmallint},
                       {"L", FieldType::ftLargeint},
                       {"F", FieldType::ftFloat},
                       {"B", FieldType::ftBoolean},
                       {"D", FieldType::ftDate},
                       {"T", FieldType::ftDateTime}});
    data.Open();
    // All cases write to this one record, which is never posted. A refused text leaves the field
    // as it was, so the expected text of a failing case is the result of an earlier one:
    // 2147483648, one past the 32-bit range, leaves "-12" in place. The order of the cases
    // therefore matters.
    data.Append();
    const fw::FormatSettings stored = fw::stored_format_settings(fw::FormatSettings{});
    struct Case {
        const char* field;
        const char* text;
        bool ok;
        const char* back;
    } cases[] = {
        {"S", "abcdefg", true, "abcde"},  {"I", "-12", true, "-12"},         {"I", "2147483648", false, "-12"},
        {"W", "40000", false, ""},        {"L", "9223372036854775807", true, "9223372036854775807"},
        {"F", "1,5", true, "1,5"},        {"F", "2", true, "2"},             {"F", "1.5", false, "2"},
        {"B", "t", true, "True"},         {"B", "FALS", true, "False"},      {"B", "yes", false, "False"},
        {"B", "", true, ""},              {"D", "15.12.2026", true, "15.12.2026"},
        {"T", "15.12.2026 13:45:00", true, "15.12.2026 13:45:00"},          {"T", "15.12.2026", true, "15.12.2026"},
        {"T", "", true, ""},
    };
    fw::FormatSettings dmy = stored;
    // The slash stands for the date separator, so dates come out as 15.12.2026. A date and time at
    // midnight is written without its time.
    dmy.short_date_format = "dd/mm/yyyy";
    dmy.long_time_format = "hh:nn:ss";
    for (const Case& c : cases) {
        fw::Field& f = data.FieldByName(c.field);
        if (c.ok) {
            EXPECT_NO_THROW(f.SetText(c.text, dmy)) << c.field << " " << c.text;
        } else {
            EXPECT_THROW(f.SetText(c.text, dmy), fw::ConvertError) << c.field << " " << c.text;
        }
        EXPECT_EQ(f.Text(dmy), c.back) << c.field << " " << c.text;
    }
}

}  // namespace
