// The main program's options: one table (OptionTable) names every option with its
// control, page, caption, registry value, kind, default, range and its place in the
// load and save order; generic code moves them between an Options object and the
// registry (HKEY_CURRENT_USER \SOFTWARE\Kavro\Dorv4, every value a string).
//
// Options stands for the option controls of the options dialog: it lives for the whole
// run, the dialog's controls show and edit it, and every other part of the program reads
// an option from it when it needs it, and keeps no copy that could go stale. Another
// thread (the fast history download's worker writing through the bar writer) reads them
// through Current(), the snapshot of the values as their last change left them.
//
// Stored forms: flags "1"/"0" (a missing flag reads unchecked, except KeepConnection and
// SendOrSave, which read checked unless "0"); choices the decimal index ("-1" none);
// numbers decimal text in the user's number format; texts as they stand, an empty text
// deleting the value. A missing value, or one that does not parse, gives the default.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fw/dataset.h"

namespace shell {

// Registry keys (HKEY_CURRENT_USER).
inline constexpr const char* kDorvKey = "\\SOFTWARE\\Kavro\\Dorv4";
inline constexpr const char* kSourcesKey = "\\SOFTWARE\\Kavro\\Dorv4\\Sources";
inline constexpr const char* kLoginKey = "\\SOFTWARE\\Kavro\\Dorv4\\Login";
// Where the program's forms keep their window settings, a sub-key per form class.
inline constexpr const char* kFormStorageKey = "Software\\Kavro\\Dorv 3.0";

// The separator that ends a folder text (a source's Directory, the MetaStock path).
#ifdef _WIN32
inline constexpr char kFolderSeparator = '\\';
#else
inline constexpr char kFolderSeparator = '/';
#endif

enum class OptionKind {
    Text,     // folder or host text
    Flag,     // check box
    Choice,   // radio group or drop-down list: index of the entry, -1 none
    Whole,    // spin box of whole numbers
    Decimal,  // spin box with one decimal place
};

struct OptionDef {
    const char* control;  // the dialog's control (its key in namespace option)
    const char* page;     // the dialog's page
    const char* caption;
    const char* value;    // the registry value, e.g. "Period"
    OptionKind kind;
    double default_value;  // flags 0/1, choices the index, numbers the number (texts: "")
    std::optional<double> minimum, maximum;  // the spin box's range; none: unbounded
    std::vector<const char*> entries;        // a choice's entries, in index order
    int load_order;  // LoadSettings reads in this order (MSPath first)
    int save_order;  // SaveSettings writes in this order
    const char* suffix = "";  // the caption after a number box ("min.")
};

using OptionValue = std::variant<bool, std::int64_t, double, std::string>;

// An option's typed key: the control of a row of the option table, with the row's kind in
// its type, so that a flag is only read and set as a flag, a number as a number. One key
// per row, named after its registry value (as OptionsSnapshot's fields are); the table's
// rows take their controls and kinds from them (settings.cpp).
template <OptionKind Kind>
struct OptionKey {
    const char* control;
    // Whether a row of the table is this key's.
    bool Names(const OptionDef& row) const { return std::string_view(row.control) == control; }
};
using TextOption = OptionKey<OptionKind::Text>;
using FlagOption = OptionKey<OptionKind::Flag>;
using ChoiceOption = OptionKey<OptionKind::Choice>;
using WholeOption = OptionKey<OptionKind::Whole>;
using DecimalOption = OptionKey<OptionKind::Decimal>;

namespace option {
extern const TextOption MSPath;
extern const FlagOption BidAskDownload;
extern const FlagOption DataMix;
extern const ChoiceOption OnDisconnect;
extern const ChoiceOption WindowState;
extern const WholeOption Period;
extern const FlagOption KeepConnection;
extern const FlagOption Ms;
extern const FlagOption NotBidAskSend;
extern const TextOption FAST;
extern const FlagOption Scroll;
extern const FlagOption SyncronizeTime;
extern const ChoiceOption SkipSecurities;
extern const WholeOption MidnightAdj;
extern const FlagOption EnableNews;
extern const ChoiceOption ShowNewsBody;
extern const WholeOption NewsDays;
extern const WholeOption NewsWarnSize;
extern const FlagOption NewsSelectNew;
extern const FlagOption EnableOmegaExport;
extern const FlagOption EnableOmegaImport;
extern const TextOption OMZPath;
extern const ChoiceOption OmRecType;
extern const FlagOption Ensign;
extern const TextOption EnsignPath;
extern const WholeOption DRTAdj;
extern const WholeOption EnsnFileFize;
extern const FlagOption TradingSol;
extern const FlagOption SendOrSave;
extern const DecimalOption SendOrSaveInterval;
}  // namespace option

// Every option, in the dialog's order.
const std::vector<OptionDef>& OptionTable();
// Null when no option has that control or registry value name.
const OptionDef* FindOptionByControl(std::string_view control);
const OptionDef* FindOptionByValue(std::string_view value);
// The table's rows by load or save order.
std::vector<const OptionDef*> OptionsInLoadOrder();
std::vector<const OptionDef*> OptionsInSaveOrder();

// The value a stored text gives (nullopt: missing), and the text stored for a value.
OptionValue ReadOptionText(const OptionDef& def, const std::optional<std::string>& text);
std::string OptionText(const OptionDef& def, const OptionValue& value);
OptionValue DefaultOptionValue(const OptionDef& def);

// Every option's value as plain fields, named after the registry values; taken on the
// main thread and read anywhere.
struct OptionsSnapshot {
    std::string MSPath;
    bool BidAskDownload = false, DataMix = false;
    int OnDisconnect = 1, WindowState = 0;
    int Period = 30;  // minutes
    bool KeepConnection = true, Ms = false, NotBidAskSend = false;
    std::string FAST;
    bool Scroll = false, SyncronizeTime = false;
    int SkipSecurities = 0, MidnightAdj = 0;
    bool EnableNews = false;
    int ShowNewsBody = 0, NewsDays = 2, NewsWarnSize = 16;
    bool NewsSelectNew = false, EnableOmegaExport = false, EnableOmegaImport = false;
    std::string OMZPath;
    int OmRecType = 0;
    bool Ensign = false;
    std::string EnsignPath;
    int DRTAdj = -2, EnsnFileFize = 5000;
    bool TradingSol = false, SendOrSave = true;
    double SendOrSaveInterval = 1.5;
};

// Told of the option controls' changes. Main thread.
class OptionsWatcher {
public:
    // After every change of a control's value (the dialog's change and click events: they
    // set its changed flag and refresh the shown control).
    virtual void OptionChanged(const OptionDef& row) = 0;
    // LoadOptions has read the stored MSPath and sets it next (the dialog first keeps it as
    // its item folder).
    virtual void PathLoading(const std::string& /*ms_path*/) {}

protected:
    ~OptionsWatcher() = default;
};

// The option controls' values. Main thread only.
class Options {
public:
    // The states of the dialog's design until the first load: the defaults, except the
    // download period 10, "Scroll to active item" checked and no "Locked items:" entry.
    Options();

    // By typed key: the key's kind says which read and which value fit.
    bool Flag(FlagOption key) const { return std::get<bool>(value_of(key.control)); }
    std::int64_t Choice(ChoiceOption key) const { return std::get<std::int64_t>(value_of(key.control)); }
    std::int64_t Whole(WholeOption key) const { return std::get<std::int64_t>(value_of(key.control)); }
    double Decimal(DecimalOption key) const { return std::get<double>(value_of(key.control)); }
    const std::string& Text(TextOption key) const { return std::get<std::string>(value_of(key.control)); }
    // Set an option as the user would (see Set by row below).
    bool Set(FlagOption key, bool value) { return Set(row_of(key.control), value); }
    bool Set(ChoiceOption key, std::int64_t index) { return Set(row_of(key.control), index); }
    bool Set(WholeOption key, std::int64_t value) { return Set(row_of(key.control), value); }
    bool Set(DecimalOption key, double value) { return Set(row_of(key.control), value); }
    bool Set(TextOption key, std::string value) { return Set(row_of(key.control), OptionValue(std::move(value))); }

    // By a row of OptionTable() (the dialog's and the registry's generic code, which walk
    // the table).
    const OptionValue& Value(const OptionDef& row) const;
    // Sets a control as the user would: a number is held to the control's range (whole,
    // or one decimal place), a choice outside its entries is refused (false). When the
    // value changes, the watcher is told. Raises std::invalid_argument for a value of the
    // wrong kind (a flag for a text).
    bool Set(const OptionDef& row, OptionValue value);
    // The one watcher of the changes (null: none; not owned).
    void Watch(OptionsWatcher* watcher) { watcher_ = watcher; }
    OptionsWatcher* Watcher() const { return watcher_; }

    // The lower limit of the download period box: 2 minutes, 0 with the v switch. The
    // shown value is not changed by it.
    void SetPeriodMinimum(int minutes) { period_minimum_ = minutes; }
    int PeriodMinimum() const { return period_minimum_; }

    OptionsSnapshot Snapshot() const;
    // The values as their last change left them; any thread.
    OptionsSnapshot Current() const;

private:
    void publish();
    static const OptionDef& row_of(const char* control);
    const OptionValue& value_of(const char* control) const { return Value(row_of(control)); }
    std::vector<OptionValue> values_;
    OptionsWatcher* watcher_ = nullptr;
    int period_minimum_ = 2;
    mutable std::mutex published_mutex_;  // a leaf lock: only published_ is read or set under it
    std::shared_ptr<const OptionsSnapshot> published_;
};

// Reads every option in load order into the controls; the MSPath read goes to the
// watcher's PathLoading before it is set.
void LoadOptions(Options& options);
// Writes every option in save order; a failed write is ignored and the rest written.
void SaveOptions(const Options& options);

// The sources table under kSourcesKey: one sub-key per row, "Active" "True"/"False",
// "Directory", "Source". Saving first ends every Directory with kFolderSeparator.
void LoadSources(fw::DataSet& sources);
void SaveSources(fw::DataSet& sources);

}  // namespace shell
