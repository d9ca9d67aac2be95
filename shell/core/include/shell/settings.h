// The main program's options: one table (OptionTable) names every option with its
// control, page, caption, registry value, kind, default, range and its place in the
// load and save order; generic code moves them between an Options object and the
// registry (HKEY_CURRENT_USER \SOFTWARE\Kavro\Dorv4, every value a string).
//
// Options stands for the option controls of the options dialog: it lives for the whole
// run, the dialog's controls show and edit it, and every other part of the program reads
// an option from it. A worker thread (the download pass, the fast history download)
// never reads Options itself: the main thread takes an OptionsSnapshot and hands it over.
//
// Stored forms: flags "1"/"0" (a missing flag reads unchecked, except KeepConnection and
// SendOrSave, which read checked unless "0"); choices the decimal index ("-1" none);
// numbers decimal text in the user's number format; texts as they stand, an empty text
// deleting the value. A missing value, or one that does not parse, gives the default.
#pragma once

#include <cstdint>
#include <functional>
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
// Where the windows keep their placement and a few view settings.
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
    const char* control;  // the dialog's control, e.g. "EdtPeriod"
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

// The option controls' values. Main thread only.
class Options {
public:
    // The states of the dialog's design until the first load: the defaults, except the
    // download period 10, "Scroll to active item" checked and no "Locked items:" entry.
    Options();

    const OptionValue& Value(std::string_view control) const;
    bool Flag(std::string_view control) const;
    std::int64_t Whole(std::string_view control) const;  // Whole and Choice options
    double Decimal(std::string_view control) const;
    const std::string& Text(std::string_view control) const;

    // Sets a control as the user would: a number is held to the control's range (whole,
    // or one decimal place), a choice outside its entries is refused (false). When the
    // value changes, OnChange runs with the option. Raises std::invalid_argument for an
    // unknown control or a value of the wrong kind.
    bool Set(std::string_view control, OptionValue value);
    // Called after every change of a control's value (the dialog's change and click
    // events: they set its changed flag and refresh the shown control).
    std::function<void(const OptionDef&)> OnChange;

    // The lower limit of the download period box: 2 minutes, 0 with the v switch. The
    // shown value is not changed by it.
    void SetPeriodMinimum(int minutes) { period_minimum_ = minutes; }
    int PeriodMinimum() const { return period_minimum_; }

    OptionsSnapshot Snapshot() const;

private:
    std::size_t index_of(std::string_view control) const;
    std::vector<OptionValue> values_;
    int period_minimum_ = 2;
};

// Reads every option in load order into the controls; after_enable_news runs right after
// EnableNews is set (the news page's enabling step). MSPath is read first and handed to
// before_path (which stores it as the dialog's item folder) before EdtPath is set.
struct LoadHooks {
    std::function<void(const std::string& ms_path)> before_path;
    std::function<void()> after_enable_news;
};
void LoadOptions(Options& options, const LoadHooks& hooks = {});
// Writes every option in save order; a failed write is ignored and the rest written.
void SaveOptions(const Options& options);

// The sources table under kSourcesKey: one sub-key per row, "Active" "True"/"False",
// "Directory", "Source". Saving first ends every Directory with kFolderSeparator.
void LoadSources(fw::DataSet& sources);
void SaveSources(fw::DataSet& sources);

}  // namespace shell
