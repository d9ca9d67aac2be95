/*
 * Exercises the options and the sources list against a registry that the fixture swaps in for each
 * test. Texts are written to that registry or saved from an Options object, loaded into a fresh
 * object, and compared in stored form, so a check covers parsing, limits and formatting together.
 * The option table drives many of the loops, which lets a newly added option join the checks on
 * defaults, round trip, order and unique names. Number texts follow the user's formats, which are
 * shared by the whole process, so a test that changes them relies on the fixture to put them back.
 */
#include "shell/settings.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "components/reg.h"
#include "shell/data_modules.h"
#include "shell_test_support.h"

namespace {

namespace option = shell::option;
using shell::OptionValue;
using shell::Options;

// The table's row of a control name; the tests below are about the table's names.
const shell::OptionDef& row(const char* control) {
    const shell::OptionDef* d = shell::FindOptionByControl(control);
    // A misspelt control name throws here and fails the test by name, instead of a null row being
    // dereferenced further on.
    if (d == nullptr) throw std::invalid_argument(control);
    return *d;
}

// Both the row's kind and the object's current value go into the text, so a flag shows as "0" or
// "1" and a decimal in the user's number form.
std::string shown(const Options& o, const char* control) { return shell::OptionText(row(control), o.Value(row(control))); }

// The formats are saved before each test body and restored in TearDown, which googletest runs even
// after a failed ASSERT, so a decimal comma set by one test can't reach the next.
class Settings : public ::testing::Test {
protected:
    void SetUp() override { saved_ = fw::user_format_settings(); }
    void TearDown() override { fw::set_user_format_settings(saved_); }
    shell_test::ScopedRegistry reg;
    fw::FormatSettings saved_;
};

// What a fresh registry gives, control by control, in stored form.
const std::vector<std::pair<const char*, const char*>> kFreshValues = {
    {"EdtPath", ""},           {"EdtBidAskDownload", "0"},     {"EdtDataMix", "0"},
    {"EdtOnDisconnect", "1"},  {"EdtWindowState", "0"},        {"EdtPeriod", "30"},
    {"EdtKeepConnection", "1"}, {"EdtMs", "0"},                {"EdtNotBidAskSend", "0"},
    {"EdtFast", ""},           {"EdtScroll", "0"},             {"EdtSyncronizeTime", "0"},
    {"EdtSkipLockedSecurities", "0"}, {"EdtMidnightAdj", "0"}, {"EdtEnableNews", "0"},
    {"EdtShowNewsBody", "0"},  {"EdtNewsDays", "2"},           {"EdtNewsWarnSize", "16"},
    {"EdtNewsSelectNew", "0"}, {"EdtEnableOmegaExport", "0"},  {"EdtEnableOmegaImport", "0"},
    {"EdtOMZPath", ""},        {"EdtOmRecType", "0"},          {"EdtEnsignEnabled", "0"},
    {"EdtEnsignPath", ""},     {"EdtDRTAdj", "-2"},            {"EdtEnsnFileFize", "5000"},
    {"EdtEnaTradingSol", "0"}, {"EdtSendOrSave", "1"},         {"EdtSendOrSaveInterval", "1.5"},
};

TEST_F(Settings, AFreshRegistryAndEmptyTextsGiveEveryDefault) {
    // The loop below looks only at the listed controls, so equal sizes are what make an option
    // missing from the list fail.
    ASSERT_EQ(kFreshValues.size(), shell::OptionTable().size());
    // The order matters: both passes share one registry, so the pass without values has to come
    // before the one that writes empty texts.
    for (bool empty_texts : {false, true}) {
        SCOPED_TRACE(empty_texts ? "every value an empty text" : "no values");
        if (empty_texts)
            for (const shell::OptionDef& d : shell::OptionTable()) reg.Write(shell::kDorvKey, d.value, "");
        Options o;
        shell::LoadOptions(o);
        for (const auto& [control, text] : kFreshValues) EXPECT_EQ(shown(o, control), text) << control;
    }
}

TEST_F(Settings, StoredTextsLoadAsTheControlsHoldThem) {
    fw::FormatSettings comma = fw::user_format_settings();
    comma.decimal_separator = ',';
    fw::set_user_format_settings(comma);
    struct Case {
        const char* value;
        const char* stored;
        const char* loaded;  // the control's value in stored form
    };
    // Two outcomes are mixed here. A readable number outside its range moves to the nearest limit
    // (Period "1" gives 2, "2000000" gives 1000000), while an unreadable text or an unknown choice
    // gives the default (Period "abc" gives 30, OnDisconnect "7" gives 1). Flags take exactly "0"
    // or "1": "1 " with its trailing space falls back to the default, 0 for Ms.
    const Case cases[] = {
        {"Period", "0", "2"},           {"Period", "1", "2"},        {"Period", "abc", "30"},
        {"Period", "45", "45"},         {"Period", "2000000", "1000000"},
        {"NewsDays", "10000", "9999"},  {"NewsWarnSize", "-4", "0"}, {"DRTAdj", "-7", "-7"},
        {"KeepConnection", "yes", "1"}, {"KeepConnection", "0", "0"}, {"SendOrSave", "false", "1"},
        {"Scroll", "true", "0"},        {"Scroll", "1", "1"},        {"Ms", "1 ", "0"},
        {"OnDisconnect", "7", "1"},     {"OnDisconnect", "2", "2"},  {"OnDisconnect", "-1", "-1"},
        {"OnDisconnect", "x", "1"},     {"SendOrSaveInterval", "2,5", "2,5"},
        {"SendOrSaveInterval", "2.5", "1,5"},  // not the user's number form
        {"SendOrSaveInterval", "3,14", "3,1"}, {"FAST", " host ", " host "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + "=" + c.stored);
        reg.Write(shell::kDorvKey, c.value, c.stored);
        Options o;
        shell::LoadOptions(o);
        const shell::OptionDef* d = shell::FindOptionByValue(c.value);
        EXPECT_EQ(shell::OptionText(*d, o.Value(*d)), c.loaded);
        // Removed so that the next case loads with its own value alone in the registry.
        reg.store.memory.Open(fw::RegistryRoot::CurrentUser, shell::kDorvKey, false)->DeleteValue(c.value);
    }
}

TEST_F(Settings, ThePeriodMayBeZeroOnlyWhenItsMinimumWasLowered) {
    reg.Write(shell::kDorvKey, "Period", "0");
    Options normal, lowered;
    // The minimum has to be lowered before loading, because the stored "0" is held to the limit as
    // it is read: normal ends with 2, lowered keeps 0.
    lowered.SetPeriodMinimum(0);
    shell::LoadOptions(normal);
    shell::LoadOptions(lowered);
    EXPECT_EQ(normal.Snapshot().Period, 2);
    EXPECT_EQ(lowered.Snapshot().Period, 0);
}

TEST_F(Settings, SaveWritesEveryValueInOrderAndLoadGivesThemBack) {
    Options o;
    const std::vector<std::pair<const char*, OptionValue>> edits = {
        {"EdtPath", std::string("C:\\Data\\")}, {"EdtPeriod", std::int64_t{45}},     {"EdtKeepConnection", false},
        {"EdtMs", true},                        {"EdtOnDisconnect", std::int64_t{2}}, {"EdtFast", std::string("hist")},
        {"EdtSendOrSaveInterval", 2.5},         {"EdtDRTAdj", std::int64_t{3}},      {"EdtEnableNews", true},
    };
    for (const auto& [control, value] : edits) ASSERT_TRUE(o.Set(row(control), value)) << control;
    shell::SaveOptions(o);

    std::vector<std::string> written;
    for (const auto& w : reg.store.writes) written.push_back(w.name);
    std::vector<std::string> expected;
    // Options whose text is empty are left out of the expected names, since saving them writes
    // nothing; the rest must appear in exactly the save order.
    for (const shell::OptionDef* d : shell::OptionsInSaveOrder())
        if (!shell::OptionText(*d, o.Value(*d)).empty()) expected.push_back(d->value);
    EXPECT_EQ(written, expected);
    EXPECT_EQ(written.front(), "MSPath");
    EXPECT_EQ(written.back(), "DataMix");
    EXPECT_EQ(reg.Read(shell::kDorvKey, "Period"), "45");
    EXPECT_EQ(reg.Read(shell::kDorvKey, "SendOrSaveInterval"), "2.5");
    EXPECT_EQ(reg.Read(shell::kDorvKey, "KeepConnection"), "0");
    EXPECT_EQ(reg.Read(shell::kDorvKey, "OMZPath"), std::nullopt);  // an empty text is no value

    // Loaded into a new object, so an option that was not written, such as the empty OMZPath, must
    // come back equal through its default.
    Options back;
    shell::LoadOptions(back);
    for (const shell::OptionDef& d : shell::OptionTable()) EXPECT_EQ(back.Value(d), o.Value(d)) << d.control;
}

TEST_F(Settings, SavingAnEmptyPathDeletesTheStoredOne) {
    reg.Write(shell::kDorvKey, "MSPath", "C:\\Old\\");
    Options o;
    shell::LoadOptions(o);
    ASSERT_EQ(o.Text(option::MSPath), "C:\\Old\\");
    // Without the deletion on save, the old folder would return at the next load.
    o.Set(option::MSPath, std::string());
    shell::SaveOptions(o);
    EXPECT_EQ(reg.Read(shell::kDorvKey, "MSPath"), std::nullopt);
}

TEST_F(Settings, LoadingSetsControlsInLoadOrderAndOnlyChangedOnesReport) {
    // Values unlike the design states, so every control changes on the first load.
    for (const shell::OptionDef& d : shell::OptionTable()) {
        // A flag gets the opposite of its default, so a default of 1 is stored as "0".
        const char* text = d.kind == shell::OptionKind::Flag ? (d.default_value != 0 ? "0" : "1")
                           : d.kind == shell::OptionKind::Text ? "x"
                           : d.kind == shell::OptionKind::Choice ? "1" : "3";
        // The general choice "1" is already this option's default, so it would not count as a
        // change.
        if (option::OnDisconnect.Names(d)) text = "2";
        // The default is 0, so the rule above would store "1", which is the state the control
        // starts in, and no change would be reported.
        if (option::Scroll.Names(d)) text = "0";  // checked by design
        reg.Write(shell::kDorvKey, d.value, text);
    }
    struct Watcher final : shell::OptionsWatcher {
        void OptionChanged(const shell::OptionDef& d) override { changed.push_back(d.value); }
        void PathLoading(const std::string& path) override {
            // Recording how many changes came before it pins down the moment: "after 0" means the
            // path is announced before any control reports.
            paths.push_back("path " + path + " after " + std::to_string(changed.size()));
        }
        std::vector<std::string> changed, paths;
    } watcher;
    Options o;
    o.Watch(&watcher);
    shell::LoadOptions(o);

    std::vector<std::string> expected;
    for (const shell::OptionDef* d : shell::OptionsInLoadOrder()) expected.push_back(d->value);
    EXPECT_EQ(watcher.changed, expected);
    EXPECT_EQ(watcher.paths, (std::vector<std::string>{"path x after 0"}));

    // Only the changes are cleared; loading the same texts again must leave every control as it is
    // and report none.
    watcher.changed.clear();
    shell::LoadOptions(o);
    EXPECT_TRUE(watcher.changed.empty());
}

TEST_F(Settings, TheTableHoldsEachOrderOnceAndNamesEachOptionOnce) {
    std::set<int> loads, saves;
    std::set<std::string> controls, values;
    for (const shell::OptionDef& d : shell::OptionTable()) {
        loads.insert(d.load_order);
        saves.insert(d.save_order);
        controls.insert(d.control);
        values.insert(d.value);
    }
    const std::size_t n = shell::OptionTable().size();
    EXPECT_EQ(loads.size(), n);
    EXPECT_EQ(saves.size(), n);
    // The set sizes rule out two options sharing a place, and the largest number rules out
    // counting from one: 30 options must end at 29.
    EXPECT_EQ(*loads.rbegin(), static_cast<int>(n) - 1);
    EXPECT_EQ(*saves.rbegin(), static_cast<int>(n) - 1);
    EXPECT_EQ(controls.size(), n);
    EXPECT_EQ(values.size(), n);
}

TEST_F(Settings, SetHoldsNumbersToTheirBoxAndRefusesChoicesOutsideTheEntries) {
    Options o;
    EXPECT_TRUE(o.Set(option::NewsDays, std::int64_t{12345}));
    // Out of range is not a refusal for numbers: Set returns true and holds 12345 at the limit,
    // 9999, and below it rounds 1.26 to one decimal, 1.3. A choice outside its entries returns
    // false and leaves the old one.
    EXPECT_EQ(o.Whole(option::NewsDays), 9999);
    EXPECT_TRUE(o.Set(option::SendOrSaveInterval, 1.26));
    EXPECT_DOUBLE_EQ(o.Decimal(option::SendOrSaveInterval), 1.3);
    EXPECT_FALSE(o.Set(option::WindowState, std::int64_t{3}));
    EXPECT_EQ(o.Choice(option::WindowState), 0);
    // The generic code's values are checked against the row's kind.
    EXPECT_THROW(o.Set(row("EdtMs"), std::int64_t{1}), std::invalid_argument);
    EXPECT_THROW(o.Set(row("EdtPath"), true), std::invalid_argument);
    EXPECT_FALSE(o.Flag(option::Ms));  // unchanged
}

TEST_F(Settings, SourcesAreStoredAndReadWithATrailingSeparator) {
    shell::TDm dm;
    auto add = [&](bool active, const std::string& dir, const char* source) {
        dm.TblSources.Append();
        dm.TblSources.FieldByName("Active").SetAsBoolean(active);
        dm.TblSources.FieldByName("Directory").SetAsString(dir);
        dm.TblSources.FieldByName("Source").SetAsString(source);
        dm.TblSources.Post();
    };
    const std::string sep(1, shell::kFolderSeparator);
    // One folder comes without the separator and one with it, to show that saving adds a missing
    // one and does not double one already there.
    add(true, "data" + sep + "a", shell::kServerSource);
    add(false, "data" + sep + "b" + sep, shell::kSecondSource);
    shell::SaveSources(dm.TblSources);
    const std::string row0 = std::string(shell::kSourcesKey) + "\\0";
    EXPECT_EQ(reg.Read(row0, "Directory"), "data" + sep + "a" + sep);
    // The sources keep their flags as "True" and "False", unlike the options' "1" and "0".
    EXPECT_EQ(reg.Read(row0, "Active"), "True");
    EXPECT_EQ(reg.Read(std::string(shell::kSourcesKey) + "\\1", "Active"), "False");

    // A second data module, so the rows checked can only have come from the registry.
    shell::TDm back;
    shell::LoadSources(back.TblSources);
    ASSERT_EQ(back.TblSources.RecordCount(), 2);
    back.TblSources.Last();
    EXPECT_EQ(back.TblSources.FieldByName("Directory").AsString(), "data" + sep + "b" + sep);
    EXPECT_EQ(back.TblSources.FieldByName("Source").AsString(), "quyLink");
    EXPECT_FALSE(back.TblSources.FieldByName("Active").AsBoolean());

    // Stored without it (by hand, by another program): read with it.
    comp::WriteRegString(fw::RegistryRoot::CurrentUser, row0, "Directory", "data" + sep + "a");
    shell::TDm typed;
    shell::LoadSources(typed.TblSources);
    typed.TblSources.First();
    EXPECT_EQ(typed.TblSources.FieldByName("Directory").AsString(), "data" + sep + "a" + sep);
}

}  // namespace
