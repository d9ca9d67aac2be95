#include "shell/settings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "components/reg.h"
#include "fw/text_forms.h"

namespace shell {

namespace {

using K = OptionKind;
constexpr auto none = std::nullopt;

std::vector<OptionDef> make_table() {
    // control, page, caption, value, kind, default, minimum, maximum, entries, load, save
    return {
        {"EdtPath", "Items", "&Path to MetaStock files", "MSPath", K::Text, 0, none, none, {}, 0, 0},
        {"EdtBidAskDownload", "Items", "Download BID and ASK", "BidAskDownload", K::Flag, 0, none, none, {}, 18, 20},
        {"EdtDataMix", "Sources", "Enable realtime data mix", "DataMix", K::Flag, 0, none, none, {}, 29, 29},
        {"EdtOnDisconnect", "Connection", "On disconnect:", "OnDisconnect", K::Choice, 1, none, none,
         {"Reconnect automatically", "Manual reconnect", "Stay disconnected"}, 1, 1},
        {"EdtWindowState", "Connection", "Main window state:", "WindowState", K::Choice, 0, none, none,
         {"Normal", "Bring to front on message", "Bring to front on data received"}, 2, 2},
        {"EdtPeriod", "Connection", "Download period (min.)", "Period", K::Whole, 30, 2, 1000000, {}, 3, 3},
        {"EdtKeepConnection", "Connection", "Keep connection", "KeepConnection", K::Flag, 1, none, none, {}, 5, 5},
        {"EdtMs", "Connection", "Send data to clients", "Ms", K::Flag, 0, none, none, {}, 19, 21},
        {"EdtNotBidAskSend", "Connection", "Don't send highest ASK && lowerest BID", "NotBidAskSend", K::Flag, 0, none,
         none, {}, 6, 6},
        {"EdtFast", "Connection", "Fast download from:", "FAST", K::Text, 0, none, none, {}, 23, 19},
        {"EdtScroll", "Connection", "Scroll to active item", "Scroll", K::Flag, 0, none, none, {}, 4, 4},
        {"EdtSyncronizeTime", "Connection", "Synchronize local time", "SyncronizeTime", K::Flag, 0, none, none, {}, 7,
         7},
        {"EdtSkipLockedSecurities", "Connection", "Locked items:", "SkipSecurities", K::Choice, 0, none, none,
         {"Ask", "Skip", "Ignore"}, 9, 9},
        {"EdtMidnightAdj", "Connection", "Adjust midnight bar by", "MidnightAdj", K::Whole, 0, none, none, {}, 8, 8,
         "min."},
        {"EdtEnableNews", "News", "Enable news", "EnableNews", K::Flag, 0, none, none, {}, 14, 14},
        {"EdtShowNewsBody", "News", "Download news body:", "ShowNewsBody", K::Choice, 0, none, none,
         {"On request", "When message title selected", "When new message arrives"}, 10, 10},
        {"EdtNewsDays", "News", "Delete news messages", "NewsDays", K::Whole, 2, 0, 9999, {}, 11, 11,
         "days after being downloaded"},
        {"EdtNewsWarnSize", "News", "Warn when message size is greater than", "NewsWarnSize", K::Whole, 16, 0, 9999,
         {}, 12, 12, "kb"},
        {"EdtNewsSelectNew", "News", "Auto select last message", "NewsSelectNew", K::Flag, 0, none, none, {}, 13, 13},
        {"EdtEnableOmegaExport", "Omega", "Automatically export received data", "EnableOmegaExport", K::Flag, 0, none,
         none, {}, 15, 15},
        {"EdtEnableOmegaImport", "Omega", "Enable smart import", "EnableOmegaImport", K::Flag, 0, none, none, {}, 16,
         16},
        {"EdtOMZPath", "Omega", "Create Omega zip files in:", "OMZPath", K::Text, 0, none, none, {}, 22, 17},
        {"EdtOmRecType", "Omega", "Send:", "OmRecType", K::Choice, 0, none, none, {"Trade record", "Bid record"}, 17,
         18},
        {"EdtEnsignEnabled", "Ensign && other", "Enable Ensign support", "Ensign", K::Flag, 0, none, none, {}, 20, 22},
        {"EdtEnsignPath", "Ensign && other", "Ensign folder:", "EnsignPath", K::Text, 0, none, none, {}, 24, 23},
        {"EdtDRTAdj", "Ensign && other", "Adjust data record time (hours):", "DRTAdj", K::Whole, -2, none, none, {},
         25, 24},
        {"EdtEnsnFileFize", "Ensign && other", "Data file size (bars):", "EnsnFileFize", K::Whole, 5000, none, none,
         {}, 26, 25},
        {"EdtEnaTradingSol", "Ensign && other", "Save history into TradingSolutions database", "TradingSol", K::Flag, 0,
         none, none, {}, 21, 26},
        {"EdtSendOrSave", "QuyLink", "Send data using DBC protocol if difference between", "SendOrSave", K::Flag, 1,
         none, none, {}, 27, 27},
        {"EdtSendOrSaveInterval", "QuyLink", "data time and system time is less than", "SendOrSaveInterval",
         K::Decimal, 1.5, none, none, {}, 28, 28, "x INTERVAL"},
    };
}

bool equal_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A spin box holds 32-bit numbers: an unbounded box still stops there.
double held(const OptionDef& def, double x, int period_minimum) {
    double lo = def.minimum.value_or(std::numeric_limits<std::int32_t>::min());
    const double hi = def.maximum.value_or(std::numeric_limits<std::int32_t>::max());
    if (std::string_view(def.control) == "EdtPeriod") lo = period_minimum;
    if (def.kind == OptionKind::Decimal) x = std::round(x * 10) / 10;
    else x = std::round(x);
    return std::clamp(x, lo, hi);
}

bool valid_choice(const OptionDef& def, std::int64_t index) {
    return index >= -1 && index < static_cast<std::int64_t>(def.entries.size());
}

}  // namespace

const std::vector<OptionDef>& OptionTable() {
    static const std::vector<OptionDef> table = make_table();
    return table;
}

const OptionDef* FindOptionByControl(std::string_view control) {
    for (const OptionDef& d : OptionTable())
        if (equal_nocase(d.control, control)) return &d;
    return nullptr;
}

const OptionDef* FindOptionByValue(std::string_view value) {
    for (const OptionDef& d : OptionTable())
        if (equal_nocase(d.value, value)) return &d;
    return nullptr;
}

static std::vector<const OptionDef*> sorted_by(int OptionDef::*order) {
    std::vector<const OptionDef*> out;
    for (const OptionDef& d : OptionTable()) out.push_back(&d);
    std::stable_sort(out.begin(), out.end(), [order](const OptionDef* a, const OptionDef* b) { return a->*order < b->*order; });
    return out;
}

std::vector<const OptionDef*> OptionsInLoadOrder() { return sorted_by(&OptionDef::load_order); }
std::vector<const OptionDef*> OptionsInSaveOrder() { return sorted_by(&OptionDef::save_order); }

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

OptionValue ReadOptionText(const OptionDef& def, const std::optional<std::string>& stored) {
    const std::string text = stored.value_or(std::string());
    switch (def.kind) {
        case OptionKind::Text: return text;
        case OptionKind::Flag:
            // A flag that defaults to checked is unchecked only by "0", any other by "1".
            return def.default_value != 0 ? text != "0" : text == "1";
        case OptionKind::Choice: {
            std::int32_t index = 0;
            if (fw::TryStrToInt(text, index) && valid_choice(def, index)) return static_cast<std::int64_t>(index);
            return DefaultOptionValue(def);
        }
        case OptionKind::Whole:
        case OptionKind::Decimal: {
            double x = 0;
            if (!fw::TryStrToFloat(text, x, fw::user_format_settings())) return DefaultOptionValue(def);
            if (def.kind == OptionKind::Whole) return static_cast<std::int64_t>(held(def, x, 0));
            return held(def, x, 0);
        }
    }
    return DefaultOptionValue(def);
}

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

Options::Options() {
    for (const OptionDef& d : OptionTable()) values_.push_back(DefaultOptionValue(d));
    values_[index_of("EdtPeriod")] = std::int64_t{10};
    values_[index_of("EdtScroll")] = true;
    values_[index_of("EdtSkipLockedSecurities")] = std::int64_t{-1};
}

std::size_t Options::index_of(std::string_view control) const {
    const OptionDef* d = FindOptionByControl(control);
    if (d == nullptr) throw std::invalid_argument("No option control '" + std::string(control) + "'");
    return static_cast<std::size_t>(d - OptionTable().data());
}

const OptionValue& Options::Value(std::string_view control) const { return values_[index_of(control)]; }
bool Options::Flag(std::string_view control) const { return std::get<bool>(Value(control)); }
std::int64_t Options::Whole(std::string_view control) const { return std::get<std::int64_t>(Value(control)); }
double Options::Decimal(std::string_view control) const { return std::get<double>(Value(control)); }
const std::string& Options::Text(std::string_view control) const { return std::get<std::string>(Value(control)); }

bool Options::Set(std::string_view control, OptionValue value) {
    const std::size_t i = index_of(control);
    const OptionDef& def = OptionTable()[i];
    OptionValue next;
    switch (def.kind) {
        case OptionKind::Text:
        case OptionKind::Flag:
            if (value.index() != values_[i].index()) throw std::invalid_argument("Wrong kind of value for " + std::string(control));
            next = std::move(value);
            break;
        case OptionKind::Choice: {
            const auto* index = std::get_if<std::int64_t>(&value);
            if (index == nullptr) throw std::invalid_argument("Wrong kind of value for " + std::string(control));
            if (!valid_choice(def, *index)) return false;
            next = *index;
            break;
        }
        case OptionKind::Whole:
        case OptionKind::Decimal: {
            double x = 0;
            if (const auto* n = std::get_if<std::int64_t>(&value)) x = static_cast<double>(*n);
            else if (const auto* d = std::get_if<double>(&value)) x = *d;
            else throw std::invalid_argument("Wrong kind of value for " + std::string(control));
            x = held(def, x, period_minimum_);
            if (def.kind == OptionKind::Whole) next = static_cast<std::int64_t>(x);
            else next = x;
            break;
        }
    }
    if (next == values_[i]) return true;
    values_[i] = std::move(next);
    if (OnChange) OnChange(def);
    return true;
}

OptionsSnapshot Options::Snapshot() const {
    OptionsSnapshot s;
    auto whole = [&](const char* c) { return static_cast<int>(Whole(c)); };
    s.MSPath = Text("EdtPath");
    s.BidAskDownload = Flag("EdtBidAskDownload");
    s.DataMix = Flag("EdtDataMix");
    s.OnDisconnect = whole("EdtOnDisconnect");
    s.WindowState = whole("EdtWindowState");
    s.Period = whole("EdtPeriod");
    s.KeepConnection = Flag("EdtKeepConnection");
    s.Ms = Flag("EdtMs");
    s.NotBidAskSend = Flag("EdtNotBidAskSend");
    s.FAST = Text("EdtFast");
    s.Scroll = Flag("EdtScroll");
    s.SyncronizeTime = Flag("EdtSyncronizeTime");
    s.SkipSecurities = whole("EdtSkipLockedSecurities");
    s.MidnightAdj = whole("EdtMidnightAdj");
    s.EnableNews = Flag("EdtEnableNews");
    s.ShowNewsBody = whole("EdtShowNewsBody");
    s.NewsDays = whole("EdtNewsDays");
    s.NewsWarnSize = whole("EdtNewsWarnSize");
    s.NewsSelectNew = Flag("EdtNewsSelectNew");
    s.EnableOmegaExport = Flag("EdtEnableOmegaExport");
    s.EnableOmegaImport = Flag("EdtEnableOmegaImport");
    s.OMZPath = Text("EdtOMZPath");
    s.OmRecType = whole("EdtOmRecType");
    s.Ensign = Flag("EdtEnsignEnabled");
    s.EnsignPath = Text("EdtEnsignPath");
    s.DRTAdj = whole("EdtDRTAdj");
    s.EnsnFileFize = whole("EdtEnsnFileFize");
    s.TradingSol = Flag("EdtEnaTradingSol");
    s.SendOrSave = Flag("EdtSendOrSave");
    s.SendOrSaveInterval = Decimal("EdtSendOrSaveInterval");
    return s;
}

void LoadOptions(Options& options, const LoadHooks& hooks) {
    const auto reg = fw::RegistryRoot::CurrentUser;
    for (const OptionDef* d : OptionsInLoadOrder()) {
        // A value that is missing, or not a string, reads as missing.
        std::optional<std::string> text;
        if (auto key = fw::registry().Open(reg, kDorvKey, false)) text = key->ReadString(d->value);
        OptionValue value = ReadOptionText(*d, text);
        if (std::string_view(d->control) == "EdtPath" && hooks.before_path) hooks.before_path(std::get<std::string>(value));
        options.Set(d->control, std::move(value));
        if (std::string_view(d->control) == "EdtEnableNews" && hooks.after_enable_news) hooks.after_enable_news();
    }
}

void SaveOptions(const Options& options) {
    for (const OptionDef* d : OptionsInSaveOrder())
        comp::WriteRegString(fw::RegistryRoot::CurrentUser, kDorvKey, d->value, OptionText(*d, options.Value(d->control)));
}

void LoadSources(fw::DataSet& sources) { comp::LoadTableFromRegistry(fw::RegistryRoot::CurrentUser, kSourcesKey, sources); }

void SaveSources(fw::DataSet& sources) {
    // A check the sources grid has just flipped is still being edited.
    sources.CheckBrowseMode();
    fw::Field& directory = sources.FieldByName("Directory");
    const fw::Bookmark here = sources.GetBookmark();
    sources.First();
    while (!sources.Eof()) {
        const std::string text = directory.AsString();
        if (!text.empty() && text.back() != kFolderSeparator) {
            sources.Edit();
            directory.SetAsString(text + kFolderSeparator);
            sources.Post();
        }
        sources.Next();
    }
    if (sources.BookmarkValid(here)) sources.GotoBookmark(here);
    comp::SaveTableToRegistry(fw::RegistryRoot::CurrentUser, kSourcesKey, sources);
}

}  // namespace shell
