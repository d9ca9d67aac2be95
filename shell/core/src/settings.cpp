/*
 * Defines the program's options in one table and keeps their current values, loading and saving
 * them as registry text. LoadOptions turns each stored text into a typed value with ReadOptionText
 * and passes it to Options::Set, which checks it, publishes a fresh snapshot and then tells the
 * watcher. SaveOptions goes the other way through OptionText. The values are kept by row position
 * in the table, so rows are handled by reference to the table itself. The sources table is loaded
 * and saved separately, with its folder names normalised both ways.
 */
#include "shell/settings.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "components/reg.h"
#include "fw/ascii_case.h"
#include "fw/text_forms.h"

namespace shell {

namespace option {

// These are control names, not the names of the stored values, and the two can differ beyond the
// prefix: EdtPath is stored as MSPath and EdtEnsignEnabled as Ensign. A key needs a row in
// make_table, or Options::row_of finds nothing for it.
constexpr TextOption MSPath{"EdtPath"};
constexpr FlagOption BidAskDownload{"EdtBidAskDownload"};
constexpr FlagOption DataMix{"EdtDataMix"};
constexpr ChoiceOption OnDisconnect{"EdtOnDisconnect"};
constexpr ChoiceOption WindowState{"EdtWindowState"};
constexpr WholeOption Period{"EdtPeriod"};
constexpr FlagOption KeepConnection{"EdtKeepConnection"};
constexpr FlagOption Ms{"EdtMs"};
constexpr FlagOption NotBidAskSend{"EdtNotBidAskSend"};
constexpr TextOption FAST{"EdtFast"};
constexpr FlagOption Scroll{"EdtScroll"};
constexpr FlagOption SyncronizeTime{"EdtSyncronizeTime"};
constexpr ChoiceOption SkipSecurities{"EdtSkipLockedSecurities"};
constexpr WholeOption MidnightAdj{"EdtMidnightAdj"};
constexpr FlagOption EnableNews{"EdtEnableNews"};
constexpr ChoiceOption ShowNewsBody{"EdtShowNewsBody"};
constexpr WholeOption NewsDays{"EdtNewsDays"};
constexpr WholeOption NewsWarnSize{"EdtNewsWarnSize"};
constexpr FlagOption NewsSelectNew{"EdtNewsSelectNew"};
constexpr FlagOption EnableOmegaExport{"EdtEnableOmegaExport"};
constexpr FlagOption EnableOmegaImport{"EdtEnableOmegaImport"};
constexpr TextOption OMZPath{"EdtOMZPath"};
constexpr ChoiceOption OmRecType{"EdtOmRecType"};
constexpr FlagOption Ensign{"EdtEnsignEnabled"};
constexpr TextOption EnsignPath{"EdtEnsignPath"};
constexpr WholeOption DRTAdj{"EdtDRTAdj"};
constexpr WholeOption EnsnFileFize{"EdtEnsnFileFize"};
constexpr FlagOption TradingSol{"EdtEnaTradingSol"};
constexpr FlagOption SendOrSave{"EdtSendOrSave"};
constexpr DecimalOption SendOrSaveInterval{"EdtSendOrSaveInterval"};

}  // namespace option

namespace {

constexpr auto none = std::nullopt;

// A row of the table for its key: the key gives the control and the kind.
template <OptionKind Kind>
OptionDef row(OptionKey<Kind> key, const char* page, const char* caption, const char* value, double default_value,
              std::optional<double> minimum, std::optional<double> maximum, std::vector<const char*> entries,
              int load_order, int save_order, const char* suffix = "") {
    return {key.control, page, caption, value, Kind, default_value, minimum, maximum, std::move(entries),
            load_order, save_order, suffix};
}

// The load and save numbers are separate orders, each running from 0 to 29 without a repeat:
// BidAskDownload loads at 18 and saves at 20. The value name is the registry name, so renaming it
// makes a stored setting read as missing. The numeric default of a text row is not used. In a
// caption, && stands for one ampersand.
std::vector<OptionDef> make_table() {
    // key (control and kind), page, caption, value, default, minimum, maximum, entries, load, save
    return {
        row(option::MSPath, "Items", "&Path to MetaStock files", "MSPath", 0, none, none, {}, 0, 0),
        row(option::BidAskDownload, "Items", "Download BID and ASK", "BidAskDownload", 0, none, none, {}, 18, 20),
        row(option::DataMix, "Sources", "Enable realtime data mix", "DataMix", 0, none, none, {}, 29, 29),
        row(option::OnDisconnect, "Connection", "On disconnect:", "OnDisconnect", 1, none, none,
            {"Reconnect automatically", "Manual reconnect", "Stay disconnected"}, 1, 1),
        row(option::WindowState, "Connection", "Main window state:", "WindowState", 0, none, none, {"Normal",
            "Bring to front on message", "Bring to front on data received"}, 2, 2),
        row(option::Period, "Connection", "Download period (min.)", "Period", 30, 2, 1000000, {}, 3, 3),
        row(option::KeepConnection, "Connection", "Keep connection", "KeepConnection", 1, none, none, {}, 5, 5),
        row(option::Ms, "Connection", "Send data to clients", "Ms", 0, none, none, {}, 19, 21),
        row(option::NotBidAskSend, "Connection", "Don't send highest ASK && lowerest BID", "NotBidAskSend", 0, none,
            none, {}, 6, 6),
        row(option::FAST, "Connection", "Fast download from:", "FAST", 0, none, none, {}, 23, 19),
        row(option::Scroll, "Connection", "Scroll to active item", "Scroll", 0, none, none, {}, 4, 4),
        row(option::SyncronizeTime, "Connection", "Synchronize local time", "SyncronizeTime", 0, none, none, {}, 7, 7),
        row(option::SkipSecurities, "Connection", "Locked items:", "SkipSecurities", 0, none, none, {"Ask", "Skip",
            "Ignore"}, 9, 9),
        row(option::MidnightAdj, "Connection", "Adjust midnight bar by", "MidnightAdj", 0, none, none, {}, 8, 8,
            "min."),
        row(option::EnableNews, "News", "Enable news", "EnableNews", 0, none, none, {}, 14, 14),
        row(option::ShowNewsBody, "News", "Download news body:", "ShowNewsBody", 0, none, none, {"On request",
            "When message title selected", "When new message arrives"}, 10, 10),
        row(option::NewsDays, "News", "Delete news messages", "NewsDays", 2, 0, 9999, {}, 11, 11,
            "days after being downloaded"),
        row(option::NewsWarnSize, "News", "Warn when message size is greater than", "NewsWarnSize", 16, 0, 9999, {},
            12, 12, "kb"),
        row(option::NewsSelectNew, "News", "Auto select last message", "NewsSelectNew", 0, none, none, {}, 13, 13),
        row(option::EnableOmegaExport, "Omega", "Automatically export received data", "EnableOmegaExport", 0, none,
            none, {}, 15, 15),
        row(option::EnableOmegaImport, "Omega", "Enable smart import", "EnableOmegaImport", 0, none, none, {}, 16, 16),
        row(option::OMZPath, "Omega", "Create Omega zip files in:", "OMZPath", 0, none, none, {}, 22, 17),
        row(option::OmRecType, "Omega", "Send:", "OmRecType", 0, none, none, {"Trade record", "Bid record"}, 17, 18),
        row(option::Ensign, "Ensign && other", "Enable Ensign support", "Ensign", 0, none, none, {}, 20, 22),
        row(option::EnsignPath, "Ensign && other", "Ensign folder:", "EnsignPath", 0, none, none, {}, 24, 23),
        row(option::DRTAdj, "Ensign && other", "Adjust data record time (hours):", "DRTAdj", -2, none, none, {}, 25,
            24),
        row(option::EnsnFileFize, "Ensign && other", "Data file size (bars):", "EnsnFileFize", 5000, none, none, {},
            26, 25),
        row(option::TradingSol, "Ensign && other", "Save history into TradingSolutions database", "TradingSol", 0,
            none, none, {}, 21, 26),
        row(option::SendOrSave, "QuyLink", "Send data using DBC protocol if difference between", "SendOrSave", 1,
            none, none, {}, 27, 27),
        row(option::SendOrSaveInterval, "QuyLink", "data time and system time is less than", "SendOrSaveInterval",
            1.5, none, none, {}, 28, 28, "x INTERVAL"),
    };
}


// A spin box holds 32-bit numbers: an unbounded box still stops there.
double held(const OptionDef& def, double x, int period_minimum) {
    double lo = def.minimum.value_or(std::numeric_limits<std::int32_t>::min());
    const double hi = def.maximum.value_or(std::numeric_limits<std::int32_t>::max());
    // The period's lower limit comes from the caller in place of the 2 in its table row, because
    // Options can hold a different minimum at run time. It must not exceed the row's maximum, as
    // std::clamp needs ordered bounds.
    if (std::string_view(def.control) == option::Period.control) lo = period_minimum;
    // Decimals keep one place: 1.26 becomes 12.6, rounds to 13 and ends as 1.3. Whole numbers
    // round halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
    if (def.kind == OptionKind::Decimal) x = std::round(x * 10) / 10;
    else x = std::round(x);
    return std::clamp(x, lo, hi);
}

// Index -1 means that no entry is chosen and is valid, so a row with three entries accepts -1 to
// 2.
bool valid_choice(const OptionDef& def, std::int64_t index) {
    return index >= -1 && index < static_cast<std::int64_t>(def.entries.size());
}

}  // namespace

// Built on the first call and not changed afterwards, so pointers and references to its rows stay
// good for the whole run. The sorted lists and index_of rely on that.
const std::vector<OptionDef>& OptionTable() {
    static const std::vector<OptionDef> table = make_table();
    return table;
}

// Returns null for an unknown name, which the caller must check.
const OptionDef* FindOptionByControl(std::string_view control) {
    for (const OptionDef& d : OptionTable())
        if (fw::EqualsIgnoringAsciiCase(d.control, control)) return &d;
    return nullptr;
}

// Looks up by the name of the stored value rather than the control: "MSPath" is found here,
// "EdtPath" by the function above.
const OptionDef* FindOptionByValue(std::string_view value) {
    for (const OptionDef& d : OptionTable())
        if (fw::EqualsIgnoringAsciiCase(d.value, value)) return &d;
    return nullptr;
}

// Takes the order as a pointer to member, so one function serves both lists. The sort is stable,
// so rows given equal numbers would keep their table order.
static std::vector<const OptionDef*> sorted_by(int OptionDef::*order) {
    std::vector<const OptionDef*> out;
    for (const OptionDef& d : OptionTable()) out.push_back(&d);
    std::stable_sort(out.begin(), out.end(), [order](const OptionDef* a, const OptionDef* b) { return a->*order < b->*order; });
    return out;
}

std::vector<const OptionDef*> OptionsInLoadOrder() { return sorted_by(&OptionDef::load_order); }
std::vector<const OptionDef*> OptionsInSaveOrder() { return sorted_by(&OptionDef::save_order); }

// A text option starts empty whatever its default_value says. Choice and Whole share the
// std::int64_t alternative of the value, which Set and OptionText depend on.
OptionValue DefaultOptionValue(const OptionDef& def) {
    switch (def.kind) {
        case OptionKind::Text: return std::string();
        case OptionKind::Flag: return def.default_value != 0;
        case OptionKind::Choice:
        case OptionKind::Whole: return static_cast<std::int64_t>(def.default_value);
        case OptionKind::Decimal: return def.default_value;
    }
    return std::string();
}

// A missing value is treated as an empty text. A flag then takes its default, since "" is neither
// "0" nor "1", and numbers and choices fail to parse and take theirs. No stored text makes this
// fail.
OptionValue ReadOptionText(const OptionDef& def, const std::optional<std::string>& stored) {
    const std::string text = stored.value_or(std::string());
    switch (def.kind) {
        case OptionKind::Text: return text;
        case OptionKind::Flag:
            // A flag that defaults to checked is unchecked only by "0", any other by "1".
            return def.default_value != 0 ? text != "0" : text == "1";
        case OptionKind::Choice: {
            std::int32_t index = 0;
            // An index outside the entries gives the default: "7" for a choice of three entries is
            // replaced, while "-1" is kept as no choice.
            if (fw::TryStrToInt(text, index) && valid_choice(def, index)) return static_cast<std::int64_t>(index);
            return DefaultOptionValue(def);
        }
        case OptionKind::Whole:
        case OptionKind::Decimal: {
            double x = 0;
            // Parsed with the user's number format, the same one OptionText writes with, so a
            // saved decimal reads back while that format is unchanged.
            if (!fw::TryStrToFloat(text, x, fw::user_format_settings())) return DefaultOptionValue(def);
            // Text such as "30.6" is accepted for a whole number and becomes 31. The 0 stands in
            // for the period's minimum, which is not known here: a stored period of 1 passes as 1,
            // and Options::Set then applies the real limit.
            if (def.kind == OptionKind::Whole) return static_cast<std::int64_t>(held(def, x, 0));
            return held(def, x, 0);
        }
    }
    return DefaultOptionValue(def);
}

// The value must hold the alternative that belongs to the row's kind; std::get throws
// std::bad_variant_access otherwise.
std::string OptionText(const OptionDef& def, const OptionValue& value) {
    switch (def.kind) {
        case OptionKind::Text: return std::get<std::string>(value);
        case OptionKind::Flag: return std::get<bool>(value) ? "1" : "0";
        case OptionKind::Choice:
        case OptionKind::Whole: return fw::IntToStr(std::get<std::int64_t>(value));
        case OptionKind::Decimal: return fw::FloatToStr(std::get<double>(value), fw::user_format_settings());
    }
    return {};
}

namespace {

// The position is worked out from the row's address, so the argument must be a row of
// OptionTable() itself. A copy of a row, even an equal one, has no position.
std::size_t index_of(const OptionDef& row) {
    assert(&row >= OptionTable().data() && &row < OptionTable().data() + OptionTable().size());
    return static_cast<std::size_t>(&row - OptionTable().data());
}

}  // namespace

Options::Options() {
    for (const OptionDef& d : OptionTable()) values_.push_back(DefaultOptionValue(d));
    // Three options start differently from their table defaults: the period at 10 instead of 30,
    // scrolling on instead of off, and no choice for locked items instead of the first entry. This
    // lasts until LoadOptions, which sets a value missing from the registry to the table default.
    values_[index_of(row_of(option::Period.control))] = std::int64_t{10};
    values_[index_of(row_of(option::Scroll.control))] = true;
    values_[index_of(row_of(option::SkipSecurities.control))] = std::int64_t{-1};
    // Current dereferences the published snapshot, so one must exist before the constructor ends.
    // The assignments above bypass Set, which would publish for each of them.
    publish();
}

const OptionDef& Options::row_of(const char* control) {
    // Every key names a row: the table is made from the keys.
    const OptionDef* d = FindOptionByControl(control);
    assert(d != nullptr);
    return *d;
}

const OptionValue& Options::Value(const OptionDef& row) const { return values_[index_of(row)]; }

// Returns false only for a choice index outside the entries, and the old value then stays. Numbers
// out of range are not refused but moved to the nearest limit. A value of the wrong kind throws
// std::invalid_argument.
bool Options::Set(const OptionDef& def, OptionValue value) {
    const std::size_t i = index_of(def);
    const auto wrong_kind = [&] { return std::invalid_argument("Wrong kind of value for " + std::string(def.control)); };
    OptionValue next;
    switch (def.kind) {
        case OptionKind::Text:
        case OptionKind::Flag:
            // The stored value has had the right alternative since the constructor, so it serves
            // as the pattern for the new one.
            if (value.index() != values_[i].index()) throw wrong_kind();
            next = std::move(value);
            break;
        case OptionKind::Choice: {
            const auto* index = std::get_if<std::int64_t>(&value);
            if (index == nullptr) throw wrong_kind();
            if (!valid_choice(def, *index)) return false;
            next = *index;
            break;
        }
        case OptionKind::Whole:
        case OptionKind::Decimal: {
            double x = 0;
            // Whole and decimal options accept either number type, so a caller may pass an integer
            // for a decimal option.
            if (const auto* n = std::get_if<std::int64_t>(&value)) x = static_cast<double>(*n);
            else if (const auto* d = std::get_if<double>(&value)) x = *d;
            else throw wrong_kind();
            x = held(def, x, period_minimum_);
            if (def.kind == OptionKind::Whole) next = static_cast<std::int64_t>(x);
            else next = x;
            break;
        }
    }
    // Compared after rounding and clamping, so a request that ends at the present value publishes
    // nothing and does not call the watcher. This also stops a watcher that writes the same value
    // back from going round for ever.
    if (next == values_[i]) return true;
    values_[i] = std::move(next);
    // Published before the watcher is called, so that a watcher reading Current already sees the
    // new value.
    publish();
    if (watcher_ != nullptr) watcher_->OptionChanged(def);
    return true;
}

// The snapshot is built before the lock is taken, and the lock covers only the pointer. It does
// not guard values_, so Set must not run at the same time as another Set or a direct read of the
// values.
void Options::publish() {
    auto current = std::make_shared<const OptionsSnapshot>(Snapshot());
    std::lock_guard lock(published_mutex_);
    published_ = std::move(current);
}

// Returns a copy made under the lock, so a reader on another thread gets one consistent set of
// options that later changes do not touch.
OptionsSnapshot Options::Current() const {
    std::lock_guard lock(published_mutex_);
    return *published_;
}

// Reads the live values, unlike Current. A new option has to be added here too, or Current will
// not carry it. The casts to int lose nothing, since Set keeps whole numbers within 32 bits and
// choices within their entries.
OptionsSnapshot Options::Snapshot() const {
    OptionsSnapshot s;
    s.MSPath = Text(option::MSPath);
    s.BidAskDownload = Flag(option::BidAskDownload);
    s.DataMix = Flag(option::DataMix);
    s.OnDisconnect = static_cast<int>(Choice(option::OnDisconnect));
    s.WindowState = static_cast<int>(Choice(option::WindowState));
    s.Period = static_cast<int>(Whole(option::Period));
    s.KeepConnection = Flag(option::KeepConnection);
    s.Ms = Flag(option::Ms);
    s.NotBidAskSend = Flag(option::NotBidAskSend);
    s.FAST = Text(option::FAST);
    s.Scroll = Flag(option::Scroll);
    s.SyncronizeTime = Flag(option::SyncronizeTime);
    s.SkipSecurities = static_cast<int>(Choice(option::SkipSecurities));
    s.MidnightAdj = static_cast<int>(Whole(option::MidnightAdj));
    s.EnableNews = Flag(option::EnableNews);
    s.ShowNewsBody = static_cast<int>(Choice(option::ShowNewsBody));
    s.NewsDays = static_cast<int>(Whole(option::NewsDays));
    s.NewsWarnSize = static_cast<int>(Whole(option::NewsWarnSize));
    s.NewsSelectNew = Flag(option::NewsSelectNew);
    s.EnableOmegaExport = Flag(option::EnableOmegaExport);
    s.EnableOmegaImport = Flag(option::EnableOmegaImport);
    s.OMZPath = Text(option::OMZPath);
    s.OmRecType = static_cast<int>(Choice(option::OmRecType));
    s.Ensign = Flag(option::Ensign);
    s.EnsignPath = Text(option::EnsignPath);
    s.DRTAdj = static_cast<int>(Whole(option::DRTAdj));
    s.EnsnFileFize = static_cast<int>(Whole(option::EnsnFileFize));
    s.TradingSol = Flag(option::TradingSol);
    s.SendOrSave = Flag(option::SendOrSave);
    s.SendOrSaveInterval = Decimal(option::SendOrSaveInterval);
    return s;
}

// Values go in one at a time, so the watcher is told of each change in load order and can see
// later options still at their old values.
void LoadOptions(Options& options) {
    const auto reg = fw::RegistryRoot::CurrentUser;
    for (const OptionDef* d : OptionsInLoadOrder()) {
        // A value that is missing, or not a string, reads as missing.
        std::optional<std::string> text;
        if (auto key = fw::registry().Open(reg, kDorvKey, false)) text = key->ReadString(d->value);
        OptionValue value = ReadOptionText(*d, text);
        // The watcher hears of the path before it is set, and even when it equals the present one.
        // OptionChanged follows only if the value differs.
        if (option::MSPath.Names(*d) && options.Watcher() != nullptr)
            options.Watcher()->PathLoading(std::get<std::string>(value));
        options.Set(*d, std::move(value));
    }
}

// Writes every option, defaults included, so after a complete save no value is missing and a later
// change of a table default does not reach that user.
void SaveOptions(const Options& options) {
    for (const OptionDef* d : OptionsInSaveOrder())
        comp::WriteRegString(fw::RegistryRoot::CurrentUser, kDorvKey, d->value, OptionText(*d, options.Value(*d)));
}

namespace {

// Every source's folder ends with the separator: its files' paths, its items list's among
// them, are the folder and the file name put together.
void end_folders_with_separator(fw::DataSet& sources) {
    fw::Field& directory = sources.FieldByName("Directory");
    const fw::Bookmark here = sources.GetBookmark();
    sources.First();
    while (!sources.Eof()) {
        const std::string text = directory.AsString();
        // An empty folder stays empty, since a lone separator would make it a path from the root.
        // Rows that already end with the separator are not edited, so running this at both load
        // and save adds nothing twice.
        if (!text.empty() && text.back() != kFolderSeparator) {
            sources.Edit();
            directory.SetAsString(text + kFolderSeparator);
            sources.Post();
        }
        sources.Next();
    }
    // The walk moves the cursor of the caller's table, so it goes back if its row can still be
    // found.
    if (sources.BookmarkValid(here)) sources.GotoBookmark(here);
}

}  // namespace

void LoadSources(fw::DataSet& sources) {
    comp::LoadTableFromRegistry(fw::RegistryRoot::CurrentUser, kSourcesKey, sources);
    // A folder stored without the separator (by hand, or by another program) is read with
    // it, as it is stored again: otherwise the first run finds no items list in it.
    end_folders_with_separator(sources);
}

void SaveSources(fw::DataSet& sources) {
    // A check the sources grid has just flipped is still being edited.
    sources.CheckBrowseMode();
    // Done again before saving because a folder may have been entered or changed since the sources
    // were loaded.
    end_folders_with_separator(sources);
    comp::SaveTableToRegistry(fw::RegistryRoot::CurrentUser, kSourcesKey, sources);
}

}  // namespace shell
