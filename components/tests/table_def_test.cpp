/*
 * Builds server packets in memory, hands them to a table definition, and reads back what the data
 * set, the change mask and the fake connection's log hold; packets the definition sends are caught
 * in the connection's sent list. A structure has to be accepted before records are added or edits
 * posted, so the record tests call describe first, then add or AddRecords. One fixture ties the
 * definition to the data set and the connection, and the fixtures for keys and posting derive from
 * it. Field 0 is the identifier _Id_, so the server's 0-based column n is field n + 1, a shift
 * behind the expected counts, masks and column lists. Several tests cut or spoil a packet and
 * check that the data set is left closed or in Browse, not halfway through a record.
 */
#include <gtest/gtest.h>

#include <climits>

#include "components/table_def.h"
#include "fw/code_page.h"
#include "fw/registry.h"
#include "fw/testing/user_settings.h"
#include "components/reg.h"
#include "table_fixture.h"
#include "time_field_road.h"
#include "zyr/byteorder.h"

namespace {

using namespace tabletest;
using comp::TablePacketError;
using fw::FieldType;

// The order of the members matters: they are destroyed from the last to the first, so the
// definition goes before the data set and the connection it points to.
struct TableDef : testing::Test {
    FakeConnection connection;
    comp::TQelMemoryData data;
    std::unique_ptr<comp::TZYRTableDef> table = std::make_unique<comp::TZYRTableDef>();
    // Tests that replace the definition in mid-test call this again by hand, because a new
    // definition has no name, data set or connection until it has run.
    void SetUp() override {
        table->TableName = "Quotes";
        table->TableID = 5;
        table->SetDataSet(&data);
        table->RegisterInSocket(&connection);
    }
    // Returns what CreateStructure returns: the number of fields made, counting _Id_, or 0 for a
    // refused structure. Two columns therefore give 3.
    int describe(const std::vector<Column>& columns, const char* params = "") {
        auto s = structure(columns, params);
        return table->CreateStructure(s.data(), static_cast<int>(s.size()), zyr_byte_order());
    }
    // Five text columns A..E.
    void five_columns() { ASSERT_EQ(describe({{11, "A"}, {11, "B"}, {11, "C"}, {11, "D"}, {11, "E"}}), 6); }
    // Adds a new whole record. The first of the three flags is true where a test changes an
    // existing record, and the second where the packet holds only some of the columns.
    void add(std::uint32_t id, std::vector<Value> values) {
        auto bytes = record_values(item(id, values));
        table->AddRecord(static_cast<std::int32_t>(id), bytes.data(), static_cast<int>(bytes.size()), false, false,
                         true, zyr_byte_order());
    }
    // Reads the identifiers by position in the table, without moving the current record, and joins
    // them in stored order, as in "5,25". An empty table gives an empty text.
    std::string ids() {
        std::string out;
        for (int i = 0; i < data.RecordCount(); ++i) out += (i ? "," : "") + data.AbsoluteGetFieldValue(i, data.Fields(0));
        return out;
    }
};

// In these cases flag 0x40 goes with a default text for zero and its absence with an empty one.
// The two lowest bits choose the alignment (0x42 gives 1, 0x43 gives 2), and for type 9 the bits
// 0x04 and 0x08 choose a date alone or a time alone.
TEST_F(TableDef, StructureGivesTheFieldOfEachColumnKind) {
    struct Case {
        int type, flags;
        FieldType field;
        int size;
        const char* default_text;
        int alignment;
    } cases[] = {
        {2, 0x40, FieldType::ftBoolean, 0, "False", 0},
        {3, 0x40, FieldType::ftString, 5, "0", 0},
        {4, 0x01, FieldType::ftString, 5, "", 0},
        {5, 0x42, FieldType::ftString, 10, "0", 1},
        {6, 0x43, FieldType::ftString, 20, "0", 2},
        {7, 0x42, FieldType::ftString, 20, "0.00", 1},
        {9, 0x44, FieldType::ftDate, 0, "1/1/1970", 0},
        {9, 0x48, FieldType::ftString, 20, "0:0:0", 0},
        {9, 0x40, FieldType::ftDateTime, 0, "1/1/1970", 0},
        {10, 0x48, FieldType::ftString, 20, "0:0:0", 0},
        {11, 0x40, FieldType::ftString, 255, "0", 0},
        {12, 0x00, FieldType::ftString, 255, "", 0},
        {13, 0x40, FieldType::ftBlob, 0, "0", 0},
        {14, 0x40, FieldType::ftString, 20, "0.00", 0},
        {15, 0x00, FieldType::ftGraphic, 10, "", 0},
        {16, 0x40, FieldType::ftString, 20, "0", 0},
    };
    // The same definition is described anew for each case, so this also shows that a later
    // structure replaces the one before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " flags " << c.flags);
        ASSERT_EQ(describe({{c.type, "F", c.flags, "Cap"}}, "params"), 2);
        EXPECT_EQ(table->ParamsText, "params");
        EXPECT_EQ(data.Fields(0).FieldName(), "_Id_");
        EXPECT_EQ(data.Fields(0).DataType(), FieldType::ftInteger);
        EXPECT_EQ(data.Fields(1).DataType(), c.field);
        if (c.field == FieldType::ftString) {
            EXPECT_EQ(data.Fields(1).Size(), c.size);
        }
        const comp::ZYRFieldDef* def = table->GetFieldDef(1);
        ASSERT_NE(def, nullptr);
        // The type is in the low 16 bits and the flags are above them: type 5 with flags 0x42
        // gives 5 + 65536 * 66 = 4325381, which is 0x420005.
        EXPECT_EQ(def->TypeWord, static_cast<std::uint32_t>(c.type + 65536 * c.flags));
        EXPECT_EQ(def->DefaultText, c.default_text);
        EXPECT_EQ(def->Alignment, c.alignment);
        EXPECT_EQ(def->Caption, "Cap");
        // The definitions cover the server's columns only. Field 0 is the identifier, which the
        // server does not describe, and 2 is past the single column, so both give null.
        EXPECT_EQ(table->GetFieldDef(0), nullptr);
        EXPECT_EQ(table->GetFieldDef(2), nullptr);
    }
    EXPECT_TRUE(table->DisableFastModify) << "a binary column selects the full decoding of updates";
}

// A refusal shows as a result of 0 and a data set that is not open. The parameter text is read
// before the columns, so it is kept even when no column can be read.
TEST_F(TableDef, StructureRefusals) {
    // Only the parameter text and one byte after it.
    std::vector<std::uint8_t> s = {'p', 0, 2};
    EXPECT_EQ(table->CreateStructure(s.data(), 3, zyr_byte_order()), 0);
    EXPECT_EQ(table->ParamsText, "p");
    EXPECT_FALSE(data.Active());

    for (int type : {0, 8, 17}) {
        connection.log.clear();
        // The packet is written by hand: an empty parameter text, the type byte, the flags byte
        // 0x10, then the name and the caption, each ended by a zero. The flags appear in the
        // logged number, so type 8 is reported as 8 + 0x100000 = 1048584.
        s = {0, static_cast<std::uint8_t>(type), 0x10, 'X', 0, 'X', 0};
        EXPECT_EQ(table->CreateStructure(s.data(), static_cast<int>(s.size()), 1), 0);
        EXPECT_EQ(connection.log.at(0),
                  "Error: unknown field type: " + std::to_string(type + 0x100000) + ". Can't create table Quotes");
        EXPECT_FALSE(data.Active());
    }
    connection.log.clear();
    // The two names differ only in case, and that is enough to count as a duplicate: column names
    // have to be unique regardless of case.
    EXPECT_EQ(describe({{5, "A"}, {11, "a"}}), 0);
    EXPECT_EQ(connection.log, std::vector<std::string>{"Error: possible duplicate column or incorrect column parameters."});
    connection.log.clear();
    // One bad column spoils the whole structure. The good column A before it does not become a
    // table of its own, and the data set stays closed.
    EXPECT_EQ(describe({{5, "A"}, {1, "N"}}), 0);
    EXPECT_TRUE(connection.logged("Error: can't create table view (Quotes)."));
    EXPECT_FALSE(data.Active());
}

// Column names and captions come in the server's code page and are kept as the program's
// UTF-8. (Natively the code page is UTF-8, where a lone 0xC1 byte stands for no character.)
TEST_F(TableDef, ColumnTextsAreReadInTheServersCodePage) {
    const std::string raw = "\xC1\xE8\xE4";  // Бид in Windows-1251
    ASSERT_EQ(describe({{11, ("N" + raw).c_str(), 0, ("C" + raw).c_str()}}), 2);
    const comp::ZYRFieldDef* def = table->GetFieldDef(1);
    ASSERT_NE(def, nullptr);
    // The expected text goes through the same code page rather than being spelled out, so the test
    // holds whatever code page the system has. The letters N and C in front are plain ASCII and
    // stay as they are.
    EXPECT_EQ(def->Caption, "C" + fw::SystemCodePage().ToUtf8(raw));
    EXPECT_EQ(data.Fields(1).FieldName(), "N" + fw::SystemCodePage().ToUtf8(raw));
}

// Three sources decide: the list of invisible fields, matched regardless of case ("secret" hides
// Secret), flag 0x20, which hides a column, and flag 0x10, which makes it read-only.
TEST_F(TableDef, VisibilityFollowsFlagsInvisibleFieldsAndIgnoreReadOnly) {
    table->SetInvisibleFields({"secret"});
    ASSERT_EQ(describe({{5, "Secret"}, {5, "Hidden", 0x20}, {5, "Locked", 0x10}, {5, "Plain"}}), 5);
    EXPECT_FALSE(table->GetFieldDef(1)->Visible);
    EXPECT_FALSE(table->GetFieldDef(2)->Visible);
    EXPECT_TRUE(table->GetFieldDef(3)->ReadOnly);
    EXPECT_TRUE(table->GetFieldDef(4)->Visible);
    // The switch is set before the structure is read again. It lifts the flags 0x20 and 0x10, but
    // not the program's own list of invisible fields, so Secret stays hidden while Hidden appears.
    table->IgnoreReadOnly = true;
    ASSERT_EQ(describe({{5, "Secret"}, {5, "Hidden", 0x20}, {5, "Locked", 0x10}}), 4);
    EXPECT_FALSE(table->GetFieldDef(1)->Visible);
    EXPECT_TRUE(table->GetFieldDef(2)->Visible);
    EXPECT_FALSE(table->GetFieldDef(3)->ReadOnly);
}

TEST_F(TableDef, EnumerationColumnsKeepLabelsAndCodes) {
    ASSERT_EQ(describe({{11, "Side", 0, "", ZYRTYPE_STRING, {{1, "Buy"}, {2, "Sell"}}},
                        {11, "Kind", 0, "", ZYRTYPE_STRING, {{1, "Ordinary"}}}}),
              3);
    const comp::ZYRFieldDef* side = table->GetFieldDef(1);
    // Bit 0x80 of the type word marks a column with an enumeration; the structure helper was given
    // flags of 0, so the bit comes from the labels.
    EXPECT_EQ(side->TypeWord & 0x80, 0x80u);
    EXPECT_EQ(side->Labels, (std::vector<std::string>{"Buy", "Sell"}));
    EXPECT_EQ(side->Codes, (std::vector<std::uint16_t>{1, 2}));
    // The size follows the longest label but does not go below 5 here: Sell has 4 letters and the
    // field gets 5, while Ordinary has 8 and gets 8.
    EXPECT_EQ(data.Fields(1).Size(), 5);
    EXPECT_EQ(data.Fields(2).Size(), 8);

    // More entries than a column keeps: the first 255 stay, the rest are read past.
    std::vector<std::pair<int, std::string>> many;
    // The entries run from L0 to L299, so the last one kept is L254 and 45 are dropped.
    for (int i = 0; i < 300; ++i) many.emplace_back(i, "L" + std::to_string(i));
    connection.log.clear();
    ASSERT_EQ(describe({{11, "Big", 0, "", ZYRTYPE_STRING, many}, {5, "After"}}), 3);
    EXPECT_EQ(table->GetFieldDef(1)->Labels.size(), 255u);
    EXPECT_EQ(table->GetFieldDef(1)->Labels.back(), "L254");
    // The proof that the dropped entries were read past and not left in the packet: had the
    // reading stopped after entry 255, the next column would have been made from leftover label
    // bytes.
    EXPECT_EQ(data.Fields(2).FieldName(), "After");
    EXPECT_TRUE(connection.logged("Error: enumeration of 300 entries"));
}

// The structure mixes an enumeration, a plain text and a number with a parameter text, so that the
// cuts fall inside texts, codes, label lists and column headings alike.
TEST_F(TableDef, EveryCutOfAStructureIsReadWithinItsLength) {
    auto s = structure({{11, "Side", 0x40, "", ZYRTYPE_STRING, {{1, "Buy"}, {2, "Sell"}}}, {12, "W"}, {7, "D"}}, "pp");
    for (size_t cut = 0; cut < s.size(); ++cut) {
        // An exact-size copy: any read past it is caught by the address sanitizer.
        auto part = std::make_unique<std::uint8_t[]>(cut + 1);
        std::memcpy(part.get(), s.data(), cut);
        // A cut may end in an ordinary return or in a TablePacketError, and both are accepted. Any
        // other exception would fail the test.
        try {
            table->CreateStructure(part.get(), static_cast<int>(cut), zyr_byte_order());
        } catch (const TablePacketError&) {
        }
    }
    // After all the cut structures the same definition must still take a good one, so no failed
    // attempt may leave state behind that blocks the next.
    EXPECT_EQ(describe({{5, "A"}}), 2);
}

// Records are applied one at a time as they are read, so a failure in the middle of a group keeps
// those already complete. A caller that catches TablePacketError must expect a partly filled
// table.
TEST_F(TableDef, ItemGroupFillsTheTableAndAShortGroupIsAHandlingFailure) {
    ASSERT_EQ(describe({{11, "Name"}, {5, "Count", 0x40}, {7, "Price", 0x40}, {2, "On"}, {9, "When"}}), 6);
    std::vector<Item> items;
    // The time 86400 + 3600 is one day and one hour after the start of 1970, hence "1/2/1970
    // 1:00:00" below in the default settings.
    items.push_back(item(3, {text_value("abc"), int_value(5, 12), double_value(1.5), int_value(2, 1),
                             int_value(9, 86400 + 3600)}));
    items.push_back(item(7, {text_value("de"), int_value(5, 0), double_value(0), int_value(2, 0), int_value(9, 0)}));
    int count;
    auto records = group_records(items, &count);
    ASSERT_TRUE(table->AddRecords(count, records.data(), static_cast<int>(records.size()), zyr_byte_order()));
    EXPECT_TRUE(table->DataLoaded);
    ASSERT_EQ(data.RecordCount(), 2);
    EXPECT_EQ(data.AbsoluteGetFieldValue(0, data.Fields(0)), "3");
    EXPECT_EQ(data.AbsoluteGetFieldValue(0, data.Fields(1)), "abc");
    EXPECT_EQ(data.AbsoluteGetFieldValue(0, data.Fields(2)), "12");
    EXPECT_EQ(data.AbsoluteGetFieldValue(0, data.Fields(3)), "1.5");
    EXPECT_EQ(data.AbsoluteGetFieldValue(0, data.Fields(4)), "True");
    EXPECT_EQ(data.AbsoluteGetFieldValue(0, data.Fields(5)), "1/2/1970 1:00:00");
    // Count and Price have flag 0x40, so their zeros are shown as "0". Without the flag a zero
    // gives an empty text.
    EXPECT_EQ(data.AbsoluteGetFieldValue(1, data.Fields(2)), "0");
    EXPECT_EQ(data.AbsoluteGetFieldValue(1, data.Fields(3)), "0");

    // Three records announced, two present: the two are applied, then a handling failure.
    data.EmptyTable();
    table->DataLoaded = false;
    EXPECT_THROW(table->AddRecords(3, records.data(), static_cast<int>(records.size()), zyr_byte_order()),
                 TablePacketError);
    EXPECT_EQ(data.RecordCount(), 2);
    // The table counts as loaded only after a group that was read to its end; records stored
    // before the failure do not set the mark.
    EXPECT_FALSE(table->DataLoaded);
    // A record cut inside a value: the record before it stays, the cut one is not stored.
    data.EmptyTable();
    EXPECT_THROW(table->AddRecords(2, records.data(), static_cast<int>(records.size()) - 3, zyr_byte_order()),
                 TablePacketError);
    EXPECT_EQ(ids(), "3");
    // The new record begun for the cut one has been given up. A data set left in an insert would
    // get in the way of the next packet.
    EXPECT_EQ(data.State(), fw::DataSetState::Browse);
}

// Settings whose date-time texts keep every second, and the same with a two-digit year.
fw::FormatSettings dotted_settings() {
    fw::FormatSettings dotted;
    dotted.short_date_format = "dd.mm.yyyy";
    dotted.date_separator = '.';
    dotted.long_time_format = "hh:nn:ss";
    return dotted;
}
fw::FormatSettings two_digit_year_settings() {
    fw::FormatSettings s = dotted_settings();
    // Such a text cannot tell 1970 from 2070, so a time that skips its text could come out in a
    // different century from one that goes through it.
    s.short_date_format = "dd.mm.yy";
    return s;
}

// Times decoded straight into their fields hold what the way of their texts gives, in
// settings that allow it and in settings that do not; the values after them stay in step.
TEST_F(TableDef, TimesOfAGroupHoldWhatTheirTextsGive) {
    const fw::FormatSettings dotted = dotted_settings();
    const fw::FormatSettings two_digit_year = two_digit_year_settings();
    // Takes the settings in force before the loop below replaces them for the whole program.
    const fw::testing::UserSettings restore(fw::user_format_settings());
    // Midnight of 6 January 2020, 13:01:01 on the same day, the last second of 29 February 2000,
    // and second 0. They cover a time with no clock part, a leap day and the zero, which may leave
    // a field null.
    const std::vector<std::uint32_t> times = {1578268800, 1578268800 + 13 * 3600 + 61, 951782400 + 86399, 0};
    for (const fw::FormatSettings& settings : {dotted, fw::FormatSettings{}, two_digit_year}) {
        fw::set_user_format_settings(settings);
        // A new definition for each of the settings, so nothing worked out under the previous ones
        // can carry over. SetUp then attaches it to the same data set and connection.
        table = std::make_unique<comp::TZYRTableDef>();
        SetUp();
        ASSERT_EQ(describe({{9, "At"}, {9, "Day", 0x04}, {9, "Length", 0x08}, {11, "Name"}}), 5);
        std::vector<Item> items;
        for (std::size_t i = 0; i < times.size(); ++i) {
            const std::int64_t t = times[i];
            // The same second goes into the full time and into the date alone. The fixed 90
            // seconds and the text behind them would come out wrong if a time had been read with
            // the wrong number of bytes.
            items.push_back(item(std::uint32_t(i + 1), {int_value(9, t), int_value(9, t), int_value(9, 90), text_value("x")}));
        }
        int count;
        auto records = group_records(items, &count);
        ASSERT_TRUE(table->AddRecords(count, records.data(), static_cast<int>(records.size()), zyr_byte_order()));
        ASSERT_EQ(data.RecordCount(), static_cast<int>(times.size()));
        for (std::size_t i = 0; i < times.size(); ++i) {
            SCOPED_TRACE(times[i]);
            data.SetRecNo(static_cast<int>(i) + 1);
            for (const bool date_only : {false, true}) {
                const fw::Field& f = data.Fields(date_only ? 2 : 1);
                // The reference value is made by writing the time as a text and reading it back.
                // No value means that the text way leaves the field null, and then the direct way
                // has to as well.
                const std::optional<double> expected = timeroad::through_texts(times[i], date_only);
                ASSERT_EQ(!f.IsNull(), expected.has_value());
                if (expected) EXPECT_EQ(f.AsDateTime(), *expected);
            }
            EXPECT_EQ(data.Fields(3).AsString(), "0:01:30");
            EXPECT_EQ(data.Fields(4).AsString(), "x");
        }
        // The last record's mask: a time that leaves its new field null changes nothing.
        std::string mask = "11";
        // The mask is "11" for a new record and its identifier, one digit each for At and Day,
        // then "11" for Length and Name. Only the two time digits depend on the settings.
        for (const bool date_only : {false, true}) mask += timeroad::through_texts(times.back(), date_only) ? '1' : '0';
        EXPECT_EQ(table->ChangeMask, mask + "11");
    }
}

// The last record's time of a group about to be added, read from the packet, is what the
// field comes to hold once the group is added; only where that is sure is one given.
TEST_F(TableDef, AnArrivingGroupsLastTimeIsWhatItsFieldWillHold) {
    const fw::FormatSettings dotted = dotted_settings();
    const fw::FormatSettings two_digit_year = two_digit_year_settings();
    const fw::testing::UserSettings restore(fw::user_format_settings());
    for (const bool keeps_seconds : {true, false}) {
        fw::set_user_format_settings(keeps_seconds ? dotted : two_digit_year);
        table = std::make_unique<comp::TZYRTableDef>();
        SetUp();
        ASSERT_EQ(describe({{11, "Name"}, {9, "At"}, {9, "Day", 0x04}, {3, "Volume"}}), 5);
        std::vector<Item> items;
        // Names of different lengths give records of different sizes, so the last record can be
        // found only by walking over the ones before it, not by multiplying a fixed size.
        const char* names[] = {"x", "yy", "zzz"};
        for (std::uint32_t i = 0; i < 3; ++i)
            items.push_back(item(i + 1, {text_value(names[i]), int_value(9, 1578268800 + i * 3661),
                                         int_value(9, 1578268800), int_value(3, 7)}));
        int count;
        auto records = group_records(items, &count);
        const int size = static_cast<int>(records.size());
        // Announces a group, asks for its last time and takes the announcement back, so no call
        // sees the group of the one before. The group only points at the bytes in records, which
        // must stay alive and unchanged meanwhile. The size is passed separately so that a cut
        // group needs no copy.
        const auto arriving = [&](int n, int bytes, const char* field) {
            table->SetArrivingGroup(comp::TZYRTableDef::ArrivingGroup{n, records.data(), bytes, zyr_byte_order()});
            const std::optional<fw::DateTime> t = table->ArrivingLastTime(field);
            table->SetArrivingGroup(std::nullopt);
            return t;
        };
        EXPECT_FALSE(table->ArrivingLastTime("At").has_value());  // no group arriving
        // Has to be read before AddRecords below: the point is to know the value ahead, 1578268800
        // + 2 * 3661, and compare it with the field afterwards.
        const std::optional<fw::DateTime> last = arriving(count, size, "At");
        EXPECT_FALSE(arriving(count, size - 6, "At").has_value());  // the last record cut short
        EXPECT_FALSE(arriving(count, size, "Day").has_value());     // a date: its text decides
        EXPECT_FALSE(arriving(count, size, "Name").has_value());
        EXPECT_FALSE(arriving(0, size, "At").has_value());
        ASSERT_TRUE(table->AddRecords(count, records.data(), size, zyr_byte_order()));
        data.Last();
        if (!keeps_seconds) {
            EXPECT_FALSE(last.has_value());  // the texts lose the century: they decide
            continue;
        }
        ASSERT_TRUE(last.has_value());
        EXPECT_EQ(*last, data.Fields(2).AsDateTime());
        // With a count of 1 the last record is the first one, whose time has nothing added,
        // although the bytes go on with two more records. The count decides, not the size.
        EXPECT_EQ(arriving(1, size, "At"), timeroad::through_texts(1578268800, false));
    }
}

// Digit 0 of the mask is set for a new record, and digit n + 1 stands for field n. Seven fields
// make eight digits, and a new record with no empty values sets them all.
TEST_F(TableDef, ChangeMaskOfWholeAndPartialChangesOnBothPaths) {
    ASSERT_EQ(describe({{5, "A"}, {5, "B"}, {5, "C"}, {5, "D"}, {5, "E"}, {5, "F"}}), 7);
    std::vector<Value> first = {int_value(5, 1), int_value(5, 2), int_value(5, 3), int_value(5, 4), int_value(5, 5),
                                int_value(5, 6)};
    add(9, first);
    EXPECT_EQ(table->ChangeMask, "11111111");
    for (bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "in place" : "search and edit");
        auto same = record_values(item(9, first));
        // Brings the record back to the first values, because the previous round left 21 and 51 in
        // it. Only the mask of the next call, which changes nothing, is checked.
        table->AddRecord(9, same.data(), static_cast<int>(same.size()), true, false, true, zyr_byte_order());
        if (fast) table->FastModifyRecord(9, same.data(), static_cast<int>(same.size()), false, zyr_byte_order());
        else table->AddRecord(9, same.data(), static_cast<int>(same.size()), true, false, true, zyr_byte_order());
        // A whole record carries the identifier's digit even when no value differs; the leading
        // digit is 0 because the record is not new.
        EXPECT_EQ(table->ChangeMask, "01000000");

        // Fields 2 and 5 (column bytes 1 and 4) of seven.
        auto changed = item(9, {int_value(5, 1), int_value(5, fast ? 20 : 21), int_value(5, 3), int_value(5, 4),
                                int_value(5, fast ? 50 : 51), int_value(5, 6)});
        // Only columns 1 and 4 are put in the packet, each value behind its column byte. They are
        // fields 2 and 5, so digits 3 and 6 are set, and the identifier's digit stays 0 in a
        // partial change.
        auto part = part_values(changed, {1, 4});
        int used = fast ? table->FastModifyRecord(9, part.data(), static_cast<int>(part.size()), true, zyr_byte_order())
                        : table->AddRecord(9, part.data(), static_cast<int>(part.size()), true, true, true,
                                           zyr_byte_order());
        // The result is the number of bytes used. In a group the next record starts there, so it
        // must match the packet exactly.
        EXPECT_EQ(used, static_cast<int>(part.size()));
        EXPECT_EQ(table->ChangeMask, "00010010");
        EXPECT_EQ(data.AbsoluteGetFieldValue(0, data.Fields(5)), fast ? "50" : "51");
    }
    // A record to modify that does not exist.
    auto none = record_values(item(99, first));
    // Both ways report 0 bytes used for an identifier the table does not hold; a change does not
    // turn into an added record.
    EXPECT_EQ(table->FastModifyRecord(99, none.data(), static_cast<int>(none.size()), false, zyr_byte_order()), 0);
    EXPECT_EQ(table->AddRecord(99, none.data(), static_cast<int>(none.size()), true, false, true, zyr_byte_order()), 0);
    // A partial record naming a field that does not exist stops there.
    std::vector<std::uint8_t> bad = {0x09, 0, 0, 0, 0};
    connection.log.clear();
    // Column byte 9 means field 10, and the table has fields 0 to 6. Only that one byte counts as
    // used, since without the field's type the length of the value behind it is unknown.
    EXPECT_EQ(table->AddRecord(9, bad.data(), static_cast<int>(bad.size()), true, true, true, zyr_byte_order()), 1);
    EXPECT_EQ(connection.log, std::vector<std::string>{"Error: unknown field: 10"});
    EXPECT_EQ(data.State(), fw::DataSetState::Browse);
    // A partial value cut short: nothing of the record changes.
    auto cut = part_values(item(9, {int_value(5, 7), int_value(5, 7), int_value(5, 7), int_value(5, 7),
                                    int_value(5, 7), int_value(5, 7)}),
                           {0});
    EXPECT_THROW(table->AddRecord(9, cut.data(), static_cast<int>(cut.size()) - 1, true, true, true, zyr_byte_order()),
                 TablePacketError);
    // Still the value from before the cut packet, not 7: the edit was given up as a whole.
    EXPECT_EQ(data.AbsoluteGetFieldValue(0, data.Fields(1)), "1");
    EXPECT_EQ(data.State(), fw::DataSetState::Browse);
}

// A text longer than its field keeps what the field holds of the server's 8-bit text, in
// whole letters, in a new record and in an edited one. (Natively the server's texts are
// UTF-8, two bytes a Cyrillic letter.)
TEST_F(TableDef, ALongTextIsCutBetweenLetters) {
    ASSERT_EQ(describe({{11, "Name"}, {11, "Full"}}), 3);
    // A letter of two UTF-8 bytes that the server's code page holds: Я, or é where the
    // code page has no Cyrillic.
    bool lossy = false;
    const fw::CodePage& page = fw::SystemCodePage();
    // The comma operator is used for its order: the conversion runs first and sets lossy, and only
    // then is lossy read to choose the letter.
    const std::string letter = (page.FromUtf8("\xD0\xAF", &lossy), lossy) ? "\xC3\xA9" : "\xD0\xAF";
    std::string letters, sent;
    for (int i = 0; i < 300; ++i) letters += letter;
    sent = page.FromUtf8(letters);
    // The limit counts the server's bytes, not letters. With one byte a letter 255 fit; with two
    // bytes 127 fit, and the odd byte left over must not hold half a letter. The kept text is
    // measured in UTF-8, where either letter takes two bytes.
    const std::size_t fit = 255 / page.FromUtf8(letter).size();  // the letters in 255 bytes of the server's
    const std::string kept = letters.substr(0, 2 * fit);
    add(4, {text_value("x"), text_value(sent.c_str())});
    EXPECT_EQ(data.AbsoluteGetFieldValue(0, data.Fields(2)), kept);
    // The letter a uses one of the 255 bytes and shifts the cut: with two bytes a letter the
    // remaining 254 hold exactly 127, so here no byte is left over.
    const std::size_t fit_after_a = 254 / page.FromUtf8(letter).size();
    auto again = record_values(item(4, {text_value("x"), text_value(("a" + sent).c_str())}));
    table->AddRecord(4, again.data(), static_cast<int>(again.size()), true, false, true, zyr_byte_order());
    EXPECT_EQ(data.AbsoluteGetFieldValue(0, data.Fields(2)), "a" + letters.substr(0, 2 * fit_after_a));
    // A record changed in place keeps the same.
    auto in_place = record_values(item(4, {text_value("x"), text_value(sent.c_str())}));
    table->FastModifyRecord(4, in_place.data(), static_cast<int>(in_place.size()), false, zyr_byte_order());
    EXPECT_EQ(data.AbsoluteGetFieldValue(0, data.Fields(2)), kept);
}

// A number's text is never cut to its field's size, which would make it another number:
// it keeps its shortest form, and the texts of the endless and of no number stay as they
// came, so that what reads them as prices knows they are none. On either road a record
// takes.
TEST_F(TableDef, ANumberTooLongForItsFieldIsNeverCut) {
    ASSERT_EQ(describe({{ZYRTYPE_DOUBLE, "High", 0x40}}), 2);
    // The expected texts use the user's own settings, because the decimal separator comes from
    // them and may not be a dot.
    const fw::FormatSettings& settings = *fw::shared_user_format_settings();
    struct Case {
        double value;
        std::string kept;
    };
    // In the format "0.##" the value 1e39 would take 40 digits, more than the 20 characters of a
    // number's field. The last case, 1.25, fits and shows that ordinary numbers keep the usual
    // format.
    const Case cases[] = {
        {1e39, fw::FloatToStr(1e39, settings)},
        {-1.5e300, fw::FloatToStr(-1.5e300, settings)},
        {INFINITY, "INF"},
        {-INFINITY, "-INF"},
        {NAN, "NAN"},
        {1.25, fw::FormatFloat("0.##", 1.25, settings)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept);
        data.EmptyTable();
        add(1, {double_value(c.value)});
        EXPECT_EQ(data.AbsoluteGetFieldValue(0, data.Fields(1)), c.kept);
        // The second road: the record first gets 0.5, so that the change in place has a different
        // value to replace.
        data.EmptyTable();
        add(1, {double_value(0.5)});
        auto again = record_values(item(1, {double_value(c.value)}));
        table->FastModifyRecord(1, again.data(), static_cast<int>(again.size()), false, zyr_byte_order());
        EXPECT_EQ(data.AbsoluteGetFieldValue(0, data.Fields(1)), c.kept);
    }
}

// The server's not-a-number decimal keeps its text "NAN" in the record, so that what reads
// it as a price (the bar writer) knows it is no number, not a price of 0.
TEST_F(TableDef, ANotANumberDecimalIsKeptAsSuch) {
    ASSERT_EQ(describe({{ZYRTYPE_DECIMAL, "Opn", 0x40}}), 2);
    Value nan(ZYRTYPE_DECIMAL);
    zyr_val_set_decimal(&nan.v, DEC32_NAN);
    add(1, {nan});
    EXPECT_EQ(data.AbsoluteGetFieldValue(0, data.Fields(1)), "NAN");
}

// A fresh record's values, copied into their fields straight from the packet, are what
// the same values give a record that held others (the way of their texts); its change
// mask leaves out the empty texts. A read-only field still refuses the record.
TEST_F(TableDef, AFreshRecordHoldsWhatAnEditedOneGetsFromTheSameValues) {
    // Set before the structure, so that the text field is made with room for 4 and the second
    // case's text is too long for it on both ways.
    table->StringSize = 4;
    ASSERT_EQ(describe({{11, "S"}, {5, "I"}, {5, "D", 0x40}, {7, "P"}, {9, "T"}}), 6);
    struct Case {
        std::vector<Value> values;
        const char* fresh_mask;
    };
    const std::vector<Case> cases = {
        {{text_value("abc"), int_value(5, 12), int_value(5, 7), double_value(1.5), int_value(9, 3600)}, "1111111"},
        {{text_value("longer than four"), int_value(5, INT32_MIN), int_value(5, 0), double_value(0), int_value(9, 0)},
         "1111100"},
        {{text_value(""), int_value(5, 0), int_value(5, -1), double_value(-2.25), int_value(9, 86400)}, "1100111"},
    };
    // No value here equals one in the cases, so a field that the edit failed to change would show
    // up in the comparison.
    const std::vector<Value> other = {text_value("zz"), int_value(5, 99), int_value(5, 98), double_value(9),
                                      int_value(9, 60)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fresh_mask);
        data.EmptyTable();
        add(1, c.values);
        EXPECT_EQ(table->ChangeMask, c.fresh_mask);
        add(2, other);
        // Record 2 gets the case's values by way of an edit, while record 1 got them when it was
        // new. The loop then compares the two field by field, leaving out the identifier, which
        // differs.
        auto bytes = record_values(item(2, c.values));
        table->AddRecord(2, bytes.data(), static_cast<int>(bytes.size()), true, false, true, zyr_byte_order());
        ASSERT_EQ(data.RecordCount(), 2);
        for (int field = 1; field < data.FieldCount(); ++field)
            EXPECT_EQ(data.AbsoluteGetFieldValue(0, data.Fields(field)), data.AbsoluteGetFieldValue(1, data.Fields(field)))
                << data.Fields(field).FieldName();
    }
    EXPECT_EQ(data.AbsoluteGetFieldValue(0, data.Fields(1)), "");
    // The refusal comes from the data set as a DataSetError, not as a TablePacketError, and the
    // record begun is given up: still two records, in Browse.
    data.Fields(1).ReadOnly = true;
    EXPECT_THROW(add(3, cases[0].values), fw::DataSetError);
    EXPECT_EQ(data.RecordCount(), 2);
    EXPECT_EQ(data.State(), fw::DataSetState::Browse);
}

// Both ends belong to the range: 10 to 20 takes 10, 15 and 20. A zero leaves that end open, so 0
// to 15 deletes from the start, 15 to 0 up to the end, and 0 to 0 empties the table.
TEST_F(TableDef, DeleteByRange) {
    ASSERT_EQ(describe({{5, "A"}}), 2);
    struct Case {
        std::int32_t from, to;
        const char* left;
    } cases[] = {{10, 20, "5,25"}, {0, 15, "20,25"}, {15, 0, "5,10"}, {0, 0, ""}, {10, 10, "5,15,20,25"}};
    for (const Case& c : cases) {
        data.EmptyTable();
        for (std::uint32_t id : {5, 10, 15, 20, 25}) add(id, {int_value(5, 1)});
        table->DeleteRecord(c.from, c.to, true);
        EXPECT_EQ(ids(), c.left) << c.from << ".." << c.to;
    }
    // Emptying a filtered table leaves the filter on.
    for (std::uint32_t id : {5, 10}) add(id, {int_value(5, 1)});
    // The filter accepts every record, so the count of 0 below comes from the deletion and not
    // from records being hidden.
    data.OnFilterRecord = [](fw::DataSet&, bool& accept) { accept = true; };
    data.SetFiltered(true);
    table->DeleteRecord(0, 0, true);
    EXPECT_EQ(data.RecordCount(), 0);
    EXPECT_TRUE(data.Filtered());
}

// The index maps an identifier to a 0-based position in the table, whereas FindRecordByID moves
// the data set, whose record numbers start at 1.
TEST_F(TableDef, IndexGrowsAndAStaleIndexStillFindsTheRecord) {
    table->Indexed = true;
    ASSERT_EQ(describe({{5, "A"}}), 2);
    for (std::uint32_t id = 1000; id < 1150; ++id) add(id, {int_value(5, 1)});
    EXPECT_EQ(table->IndexCount, 150);
    // Room is made ahead of need, so the capacity may exceed the count; only the first IndexCount
    // entries are in use.
    EXPECT_EQ(table->IndexCapacity, 200);
    // The records were added in rising order of identifier, so the position is simply the
    // identifier less 1000.
    for (std::int32_t id = 1000; id < 1150; ++id) ASSERT_EQ(table->FastFindRecordByID(id, true), id - 1000);
    // An id smaller than the others goes to the end of the unsorted index.
    add(7, {int_value(5, 1)});
    EXPECT_EQ(table->FastFindRecordByID(7, false), 150);
    // The index is now out of order because of the 7 at its end, yet 1100 must still be found:
    // position 100, which is record number 101.
    ASSERT_TRUE(table->FindRecordByID(1100));
    EXPECT_EQ(data.RecNo(), 101);
    EXPECT_FALSE(table->FindRecordByID(5));
}

// While the user is editing, changes from the server have to wait, but an edit left open may hold
// them up for a minute at most.
TEST_F(TableDef, CanModifyWaitsAMinuteForTheUsersEdit) {
    ASSERT_EQ(describe({{5, "A"}}), 2);
    add(1, {int_value(5, 1)});
    fw::DateTime now = 45000;
    // The definition reads the time through this function, so the test moves the clock by changing
    // now instead of waiting. The unit is a day: 59.0 / 86400 is 59 seconds.
    table->Clock = [&] { return now; };
    EXPECT_TRUE(table->CanModify());
    data.Edit();
    data.Fields(1).SetAsString("7");
    now += 59.0 / 86400;
    EXPECT_FALSE(table->CanModify());
    EXPECT_EQ(data.State(), fw::DataSetState::Edit);
    now += 2.0 / 86400;
    // 61 seconds have passed, so CanModify does more than answer: it ends the user's edit and
    // leaves the data set in Browse.
    EXPECT_TRUE(table->CanModify());
    EXPECT_EQ(data.State(), fw::DataSetState::Browse);
}

// Record 1 is new and goes in, record 2 is already there and stops the group, and record 3 is not
// reached, hence "2,1". Unlike a cut packet this does not throw; the user gets a message box.
TEST_F(TableDef, DuplicateInAGroupStopsItWithAMessage) {
    BoxRecorder boxes;
    connection.check_duplicates = true;
    ASSERT_EQ(describe({{5, "A"}}), 2);
    add(2, {int_value(5, 1)});
    std::vector<Item> items;
    for (std::uint32_t id : {1, 2, 3}) items.push_back(item(id, {int_value(5, 1)}));
    int count;
    auto records = group_records(items, &count);
    table->AddRecords(count, records.data(), static_cast<int>(records.size()), zyr_byte_order());
    EXPECT_EQ(ids(), "2,1");
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Can't add records. Table 5, bad ADDITEMGROUP packet"});
}

TEST_F(TableDef, NewServerMessagesAreCopiedToTheApplicationsTable) {
    comp::TQelMemoryData messages;
    // The application's table has no Level field, so its fields differ from those of the server's
    // table and only the text is compared.
    messages.SetFieldDefs({{"_Id_", FieldType::ftInteger}, {"Text", FieldType::ftString, 50}});
    messages.Open();
    connection.messages = &messages;
    table->TableClass = "Messages";
    ASSERT_EQ(describe({{11, "Text"}, {5, "Level"}}), 3);
    std::vector<Item> items;
    items.push_back(item(1, {text_value("hello"), int_value(5, 1)}));
    items.push_back(item(2, {text_value("bye"), int_value(5, 2)}));
    int count;
    auto records = group_records(items, &count);
    table->AddRecords(count, records.data(), static_cast<int>(records.size()), zyr_byte_order());
    ASSERT_EQ(messages.RecordCount(), 2);
    EXPECT_EQ(messages.AbsoluteGetFieldValue(1, messages.Fields(1)), "bye");
    EXPECT_EQ(connection.new_messages, 2);
}

// Cleanup treats the two kinds of data set differently: one that was only lent is closed and lives
// on, while an owned one is destroyed and the pointer becomes null. The table's name survives
// both.
TEST_F(TableDef, CleanupForgetsTheStructureAndFreesAnOwnedDataSet) {
    ASSERT_EQ(describe({{5, "A"}}), 2);
    table->Cleanup();
    EXPECT_FALSE(data.Active());
    EXPECT_FALSE(table->HasFieldDefs());
    EXPECT_FALSE(table->Announced);
    table->SetOwnedDataSet(std::make_unique<comp::TQelMemoryData>());
    ASSERT_EQ(describe({{5, "A"}}), 2);
    table->Cleanup();
    EXPECT_EQ(table->DataSet(), nullptr);
    EXPECT_EQ(table->TableName, "Quotes");
    // Destroying a definition takes it out of the connection's list.
    ASSERT_EQ(connection.tables.size(), 1u);
    table.reset();
    EXPECT_TRUE(connection.tables.empty());
}

// ---- keys ---------------------------------------------------------------------------

struct Keys : TableDef {
    // The key description of ZYR_ADDKEY from offset 5 and its type byte.
    void add_key(int id, int type, const char* name, const Value& value,
                 std::vector<std::pair<int, std::string>> labels = {}) {
        std::vector<std::int32_t> codes;
        std::vector<ZYRValue> values;
        for (const auto& [c, l] : labels) {
            codes.push_back(c);
            ZYRValue v{};
            zyr_val_init(&v, ZYRTYPE_STRING);
            zyr_val_set_text(&v, l.c_str());
            values.push_back(v);
        }
        // The enumeration and the description only point into the vectors above, so those must not
        // grow or go away until the packet has been built.
        ZYREnumeration e{ZYRTYPE_STRING, static_cast<int>(labels.size()), codes.data(), values.data()};
        ZYRFieldDescription d{type, name, "Caption", 0, labels.empty() ? nullptr : &e};
        auto body = body_of(zyr_srv_addkey(1, 5, static_cast<std::int16_t>(id), &d, &value.v));
        // The label texts may be released only now, after zyr_srv_addkey has written them into the
        // packet.
        for (auto& v : values) zyr_val_clear(&v);
        table->AddKey(id, body[4], body.data() + 5, static_cast<int>(body.size()) - 5, zyr_byte_order());
    }
    // The value sent by the last ZYR_SETKEYVALUE.
    std::vector<std::uint8_t> last_key_value() {
        EXPECT_FALSE(connection.sent.empty());
        const Sent& s = connection.sent.back();
        EXPECT_EQ(s.kind, ZYR_SETKEYVALUE);
        // The value starts at offset 4 of the body; what is returned is the value alone, in its
        // wire form.
        return {s.body.begin() + 4, s.body.end()};
    }
};

// The key's value is held as the text of its code: the server sends 7 and the key shows "7", not
// "Week".
TEST_F(Keys, EnumerationKeyTakesLabelsAndSendsCodes) {
    add_key(3, ZYRTYPE_STRING, "Interval", int_value(4, 7), {{1, "Day"}, {7, "Week"}});
    comp::ZYRKeyDef* key = table->GetKeyDef(3);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(*key->Labels, (std::vector<std::string>{"Day", "Week"}));
    EXPECT_EQ(*key->Codes, (std::vector<std::string>{"1", "7"}));
    EXPECT_EQ(key->Value, "7");
    // A label is matched regardless of case and sent as its two-byte code. A text that is no label
    // but is a number goes out as that number, so "3" is sent as 3 although no entry has that
    // code.
    struct Case {
        const char* text;
        std::int16_t sent;
    } cases[] = {{"week", 7}, {"3", 3}, {"DAY", 1}};
    for (const Case& c : cases) {
        ASSERT_TRUE(table->PutKey(3, c.text));
        auto v = last_key_value();
        ASSERT_EQ(v.size(), 2u) << c.text;
        std::int16_t x;
        std::memcpy(&x, v.data(), 2);
        EXPECT_EQ(x, c.sent) << c.text;
    }
    EXPECT_EQ(key->Value, "7") << "the server's answer changes the value, not PutKey";
    // An identifier with no key, a negative one included, gives false.
    EXPECT_FALSE(table->PutKey(4, "x"));
    EXPECT_FALSE(table->PutKey(-1, "x"));
}

TEST_F(Keys, KeyNamesAreReadInTheServersCodePage) {
    const std::string raw = "\xC1\xE8\xE4";  // Бид in Windows-1251
    add_key(2, ZYRTYPE_STRING, ("K" + raw).c_str(), text_value("IBM"));
    ASSERT_NE(table->GetKeyDef(2), nullptr);
    EXPECT_EQ(table->GetKeyDef(2)->Name, "K" + fw::SystemCodePage().ToUtf8(raw));
}

// A second key with an identifier already in use is kept in the list, but lookups and changes by
// identifier reach the first one: after ModifyKey the first is AAPL and the second still MSFT.
TEST_F(Keys, PlainKeysDuplicatesNamesAndLongTexts) {
    add_key(1, ZYRTYPE_STRING, "Items", text_value("IBM"));
    add_key(1, ZYRTYPE_STRING, "Items2", text_value("MSFT"));
    EXPECT_FALSE(table->GetKeyDef(1)->Labels.has_value());
    EXPECT_EQ(table->KeyDefs.size(), 2u);
    EXPECT_EQ(table->GetKeyDef(1)->Name, "Items");
    // Key names are matched with regard to case, unlike the names of columns.
    EXPECT_EQ(table->KeyByName("items"), nullptr);
    ASSERT_NE(table->KeyByName("Items2"), nullptr);

    auto v = text_value("AAPL");
    // Five bytes: the four letters and the zero that ends them. The call with a size of 3 below
    // therefore sees no end of the text and must throw.
    std::vector<std::uint8_t> wire(static_cast<const std::uint8_t*>(zyr_val_cdata(&v.v)),
                                   static_cast<const std::uint8_t*>(zyr_val_cdata(&v.v)) + 5);
    EXPECT_TRUE(table->ModifyKey(1, wire.data(), static_cast<int>(wire.size()), zyr_byte_order()));
    EXPECT_EQ(table->KeyDefs[0].Value, "AAPL");
    EXPECT_EQ(table->KeyDefs[1].Value, "MSFT");
    EXPECT_THROW(table->ModifyKey(1, wire.data(), 3, zyr_byte_order()), TablePacketError) << "no terminator";

    // Longer than the 255 that a text column holds: a key's value is sent whole. The ending zero
    // is left out of the comparison.
    std::string long_text(300, 'x');
    ASSERT_TRUE(table->PutKey(1, long_text));
    auto sent = last_key_value();
    EXPECT_EQ(std::string(sent.begin(), sent.end() - 1), long_text);
}

TEST_F(Keys, CutKeyDescriptionsAreHandlingFailures) {
    Value v = int_value(5, 1);
    ZYRFieldDescription d{ZYRTYPE_INT, "Count", "Caption", 0, nullptr};
    auto body = body_of(zyr_srv_addkey(1, 5, 2, &d, &v.v));
    // Starts at 5, where the description begins, so the first round passes no bytes at all. The
    // loop stops one byte short of the full body, so each size is a cut one and has to throw; here
    // a quiet return is not accepted.
    for (size_t size = 5; size < body.size(); ++size) {
        auto part = std::make_unique<std::uint8_t[]>(size - 5 + 1);
        std::memcpy(part.get(), body.data() + 5, size - 5);
        EXPECT_THROW(table->AddKey(2, body[4], part.get(), static_cast<int>(size - 5), zyr_byte_order()),
                     TablePacketError);
    }
}

// ---- posting ------------------------------------------------------------------------

struct Posting : TableDef {
    // Extends the base set-up with a table of one record, identifier 4. The sent list is emptied
    // last, so that the tests count only the packets their own posting causes.
    void SetUp() override {
        TableDef::SetUp();
        five_columns();
        add(4, {text_value("a"), text_value("b"), text_value("c"), text_value("d"), text_value("e")});
        connection.sent.clear();
    }
    // Leaves the first record in an open edit, which PostData needs. The numbers are field
    // numbers, so 1 is column A, which the packet calls 0.
    void edit(const std::vector<std::pair<int, const char*>>& changes) {
        data.First();
        data.Edit();
        for (const auto& [field, text] : changes) data.Fields(field).SetAsString(text);
    }
    // The 0-based columns of the last ZYR_UPDATEITEMPART.
    std::vector<int> part_columns() {
        const Sent& s = connection.sent.back();
        EXPECT_EQ(s.kind, ZYR_UPDATEITEMPART);
        std::vector<int> columns;
        // The body begins with two bytes of table and four of record identifier, so the columns
        // start at 6. After each column byte the text is skipped up to and over its ending zero.
        for (size_t pos = 6; pos < s.body.size();) {
            columns.push_back(s.body[pos++]);
            while (s.body[pos] != 0) ++pos;  // every column here is a text
            ++pos;
        }
        return columns;
    }
};

// Mode 0 sends the whole record. Mode 1 sends the changed columns, but the whole record when all
// five changed, and nothing when none did. Mode 2 sends the whole record for A and B but only the
// part for D. Mode 4 sends the fields named in ChangedFields, here C and D, though the edit
// touched A.
TEST_F(Posting, ModesChooseWholeOrPartialRecords) {
    struct Case {
        int mode;
        std::vector<std::pair<int, const char*>> changes;
        const char* changed_fields;
        int kind;  // 0: nothing sent
        std::vector<int> columns;
    } cases[] = {
        {1, {{1, "x"}, {2, "x"}, {3, "x"}}, "", ZYR_UPDATEITEMPART, {0, 1, 2}},
        {1, {{1, "x"}, {2, "x"}, {3, "x"}, {4, "x"}, {5, "x"}}, "", ZYR_UPDATEITEMBYTABLE, {}},
        {2, {{1, "x"}, {2, "x"}}, "", ZYR_UPDATEITEMBYTABLE, {}},
        {2, {{4, "x"}}, "", ZYR_UPDATEITEMPART, {3}},
        {4, {{1, "x"}}, "C;D", ZYR_UPDATEITEMPART, {2, 3}},
        {1, {}, "", 0, {}},
        {0, {{1, "x"}}, "", ZYR_UPDATEITEMBYTABLE, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " with " << c.changes.size() << " changes");
        connection.sent.clear();
        edit(c.changes);
        table->ChangedFields = c.changed_fields;
        EXPECT_EQ(table->PostData(c.mode), "");
        EXPECT_EQ(data.State(), fw::DataSetState::Browse);
        // Posting cancels the edit, and the record shows the new values only when the server sends
        // them back. ChangedFields is emptied too, so it has to be set again for the next post.
        EXPECT_EQ(data.Fields(1).AsString(), "a") << "the edit is never stored locally";
        EXPECT_TRUE(table->ChangedFields.empty());
        if (c.kind == 0) {
            EXPECT_TRUE(connection.sent.empty());
            continue;
        }
        ASSERT_EQ(connection.sent.size(), 1u);
        EXPECT_EQ(connection.sent[0].kind, c.kind);
        std::int32_t id;
        std::memcpy(&id, connection.sent[0].body.data() + 2, 4);
        EXPECT_EQ(id, 4);
        if (c.kind == ZYR_UPDATEITEMPART) {
            EXPECT_EQ(part_columns(), c.columns);
        }
    }
}

// In state 2 the user's typing is not lost: the edit stays open and can be posted later. In state
// 3 the same call sends nothing because no edit is open.
TEST_F(Posting, NotLoggedInOrNotEditingSendsNothing) {
    connection.state = 2;
    edit({{1, "x"}});
    table->PostData(0);
    EXPECT_TRUE(connection.sent.empty());
    EXPECT_EQ(data.State(), fw::DataSetState::Edit) << "the edit stays pending";
    data.Cancel();
    connection.state = 3;
    table->PostData(0);
    EXPECT_TRUE(connection.sent.empty());
}

// Only the first field is filled in; the others are empty and must still go out as values of their
// types, because a whole record has no column bytes to show that one is missing.
TEST_F(Posting, InsertIsSentWholeWithDefaultsForEmptyValues) {
    ASSERT_EQ(describe({{5, "ID"}, {7, "Price"}, {2, "On"}, {9, "When"}, {11, "Name"}}), 6);
    add(8, {int_value(5, 1), double_value(2), int_value(2, 1), int_value(9, 5), text_value("n")});
    connection.sent.clear();
    data.Append();
    data.Fields(1).SetAsString("77");
    table->PostData(0);
    ASSERT_EQ(connection.sent.size(), 1u);
    const Sent& s = connection.sent[0];
    EXPECT_EQ(s.kind, ZYR_ADDITEMBYTABLE);
    // The expected body is put together by hand: 2 bytes of table, 4 of identifier, 4 for the
    // number, 8 for the price, 1 for the yes or no, 4 for the time and 1 for the text, 24 in all.
    std::vector<std::uint8_t> expected(6, 0);
    std::int16_t table_id = 5;
    // The identifier 8 is that of the record added above; the new record has none of its own yet.
    std::int32_t id = 8, v = 77;
    double price = 0;
    std::memcpy(expected.data(), &table_id, 2);
    std::memcpy(expected.data() + 2, &id, 4);
    auto put = [&](const void* p, size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        expected.insert(expected.end(), b, b + n);
    };
    put(&v, 4);
    put(&price, 8);
    expected.push_back(0);        // False
    put("\0\0\0\0", 4);           // 1970-01-01 is second 0
    expected.push_back(0);        // the empty text
    EXPECT_EQ(s.body, expected);
}

TEST_F(Posting, EnumerationTextsPostTheirCodes) {
    ASSERT_EQ(describe({{11, "Side", 0, "", ZYRTYPE_STRING, {{1, "Buy"}, {2, "Sell"}}}}), 2);
    // On the wire an enumeration value is its code, so the number 1 is sent and the field shows
    // the label Buy.
    add(3, {int_value(4, 1)});
    EXPECT_EQ(data.Fields(1).AsString(), "Buy");
    // A label gives its code and a number passes as it is. A text that is neither stops the post:
    // nothing is sent and PostData returns the text at fault, while an empty result means success.
    struct Case {
        const char* text;
        std::int16_t code;
        const char* result;
    } cases[] = {{"Sell", 2, ""}, {"5", 5, ""}, {"abc", -1, "abc"}};
    for (const Case& c : cases) {
        connection.sent.clear();
        data.Edit();
        data.Fields(1).SetAsString(c.text);
        EXPECT_EQ(table->PostData(0), c.result);
        if (c.code < 0) {
            EXPECT_TRUE(connection.sent.empty());
            continue;
        }
        ASSERT_EQ(connection.sent.size(), 1u);
        std::int16_t code;
        std::memcpy(&code, connection.sent[0].body.data() + 6, 2);
        EXPECT_EQ(code, c.code);
    }
}

TEST_F(Posting, TooManyFieldsAreRefusedWithALogLine) {
    // As many columns as the limit are already too many, because _Id_ makes one field more. The
    // record is refused as a whole rather than sent without its last columns.
    std::vector<Column> columns;
    for (int i = 0; i < comp::kMaxPostedFields; ++i) columns.push_back({5, "C" + std::to_string(i)});
    ASSERT_EQ(describe(columns), comp::kMaxPostedFields + 1);
    std::vector<Value> values;
    for (int i = 0; i < comp::kMaxPostedFields; ++i) values.push_back(int_value(5, i));
    add(1, values);
    connection.sent.clear();
    connection.log.clear();
    edit({{1, "9"}});
    table->PostData(0);
    EXPECT_TRUE(connection.sent.empty());
    EXPECT_TRUE(connection.logged("Error: table Quotes has 128 fields"));
}

// The argument decides whether the user is asked first. With the answer No nothing is sent;
// without the question the request goes straight out.
TEST_F(Posting, DeleteAsksTheServerAndRefreshAsksForTheWholeTable) {
    BoxRecorder boxes;
    boxes.answer = fw::MessageAnswer::No;
    table->DeleteCurrentRecord(true);
    EXPECT_TRUE(connection.sent.empty());
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Are you sure you want to delete record?"});
    table->DeleteCurrentRecord(false);
    ASSERT_EQ(connection.sent.size(), 1u);
    EXPECT_EQ(connection.sent[0].kind, ZYR_DELETEITEMBYTABLE);
    EXPECT_EQ(data.RecordCount(), 1) << "the record stays until the server deletes it";
    table->Refresh();
    EXPECT_EQ(connection.sent.back().kind, ZYR_GETITEMS);
    // Remembers the current record's identifier, 4, when the whole table is asked for again.
    EXPECT_EQ(table->RefreshID, 4);
    std::vector<std::uint8_t> expected = {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The expected bytes have the table number 5 with its low byte first, so they are compared
    // only where the byte order is 1.
    if (zyr_byte_order() == 1) {
        EXPECT_EQ(connection.sent.back().body, expected);
    }
}

// A table of the class ClientOptions is read as pairs of name and value: the row named Server is
// also written to the registry under the Login key of the connection's own entry.
TEST(TableParams, ServerOfTheClientOptionsGoesToTheLoginKey) {
    fw::MemoryRegistry registry;
    // A registry in memory takes the place of the real one for the whole program, so the test does
    // not touch the user's settings. It is declared first and so outlives the table and the
    // connection.
    fw::RegistryStore* previous = fw::set_registry(&registry);
    FakeConnection connection;
    comp::TQelMemoryData data;
    comp::TZYRTableDef table;
    table.SetDataSet(&data);
    table.RegisterInSocket(&connection);
    table.TableClass = "ClientOptions";
    auto s = structure({{11, "Name"}, {11, "Value"}});
    ASSERT_EQ(table.CreateStructure(s.data(), static_cast<int>(s.size()), zyr_byte_order()), 3);
    std::vector<Item> items;
    items.push_back(item(1, {text_value("Other"), text_value("x")}));
    items.push_back(item(2, {text_value("Server"), text_value("quotes.example:2000")}));
    int count;
    auto records = group_records(items, &count);
    table.AddRecords(count, records.data(), static_cast<int>(records.size()), zyr_byte_order());
    EXPECT_EQ(comp::ReadRegString(fw::RegistryRoot::CurrentUser, connection.app_reg_entry + "\\Login", "Server"),
              "quotes.example:2000");
    // Must come before the end of the test, where the registry in memory is destroyed and a
    // pointer to it would be left behind.
    fw::set_registry(previous);
}

}  // namespace
