/*
 * Applies the arguments one at a time, in place, to the controls and flags. Each argument is cut
 * into its first letter, which picks the case, and the text after a colon, which the helpers turn
 * into an on/off value, a folder or a date. An on/off word or date that does not convert leaves
 * its target untouched, while an empty folder text clears the folder. Order matters, because a
 * later argument overwrites an earlier one and o: hands the callback the controls as they stand at
 * that moment.
 */
#include "vantor/command_line.h"

#include <cctype>
#include <optional>

namespace vantor {

namespace {

// std::tolower is undefined for negative values other than EOF, and a plain char may be signed, so
// the cast is needed for bytes outside ASCII.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// "y", "t", "+" on; "n", "f", "-" off; anything else leaves the control as it is.
std::optional<bool> value_word(const std::string& word) {
    if (word.size() != 1) return std::nullopt;
    switch (lower(word[0])) {
        case 'y': case 't': case '+': return true;
        case 'n': case 'f': case '-': return false;
        default: return std::nullopt;
    }
}

// Double quotes at the start and at the end go; the separator is appended.
std::string folder_value(std::string text) {
    // Only the ends are trimmed; a quote inside the text stays. A text that is empty or all quotes
    // gives an empty folder, without a separator.
    size_t first = text.find_first_not_of('"');
    if (first == std::string::npos) return {};
    size_t last = text.find_last_not_of('"');
    return WithTrailingSeparator(text.substr(first, last - first + 1));
}

bool all_digits(const std::string& text) {
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    // An empty text counts as no number. Together with the fixed lengths the caller cuts, this
    // keeps std::stoi from throwing.
    return !text.empty();
}

}  // namespace

std::string WithTrailingSeparator(std::string folder) {
    // The empty test must come first, since back() on an empty string is undefined. It also keeps
    // an empty folder from turning into the root. Calling this twice changes nothing more.
    if (!folder.empty() && folder.back() != kPathSeparator) folder += kPathSeparator;
    return folder;
}

bool ParseSwitchDate(const std::string& text, fw::DateTime& out) {
    int year = 0, month = 0, day = 0;
    std::string digits;
    // The length alone picks the form, so the longer one is tested first: 20240315 and 240315 both
    // give 15 March 2024. Characters after the used ones are ignored, so seven characters are read
    // as six.
    if (text.size() >= 8) {
        digits = text.substr(0, 8);
        if (!all_digits(digits)) return false;
        year = std::stoi(digits.substr(0, 4));
        month = std::stoi(digits.substr(4, 2));
        day = std::stoi(digits.substr(6, 2));
    } else if (text.size() >= 6) {
        digits = text.substr(0, 6);
        if (!all_digits(digits)) return false;
        // The converter's archive names read two-digit years the same way.
        year = 2000 + std::stoi(digits.substr(0, 2));
        month = std::stoi(digits.substr(2, 2));
        day = std::stoi(digits.substr(4, 2));
    } else {
        return false;
    }
    // Up to here only digits were checked; a date such as 20240230 is refused by this call.
    return fw::TryEncodeDate(year, month, day, out);
}

void ParseCommandLine(const std::vector<std::string>& args, VantorControls& controls, VantorFlags& flags,
                      const CommandLineContext& context) {
    for (const std::string& arg : args) {
        // The size test guarantees that a letter follows the switch character, so lowered[0] below
        // exists.
        if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) continue;
        const std::string word = arg.substr(1);  // original case, for folder values
        std::string lowered;
        for (char c : word) lowered += lower(c);
        // Only the first letter selects the case. g and x ignore whatever follows it, so "/go"
        // acts as "/g"; a check box given as "/abc" is neither alone nor with a value and stays as
        // it is.
        const char key = lowered[0];
        const bool alone = lowered.size() == 1;
        const bool with_value = lowered.size() >= 2 && lowered[1] == ':';
        const std::string value = with_value ? word.substr(2) : std::string();

        // The four check boxes: the letter alone turns on, "x:word" sets by the word.
        auto check_box = [&](bool& box) {
            if (alone) {
                box = true;
            } else if (with_value) {
                if (auto on = value_word(value)) box = *on;
            }
        };

        switch (key) {
            case 'a':
                check_box(controls.create);
                break;
            case 'd':
                check_box(controls.delete_data);
                break;
            case 's':
                check_box(controls.selected);
                break;
            case 'i':
                // The d and i values are tested before the on/off words. Each turns the import on
                // and clears the flag of the other kind; no case here sets a cleared flag again.
                if (with_value && value.size() == 1 && lower(value[0]) == 'd') {
                    controls.import = true;
                    flags.import_intraday = false;
                } else if (with_value && value.size() == 1 && lower(value[0]) == 'i') {
                    controls.import = true;
                    flags.import_daily = false;
                } else {
                    check_box(controls.import);
                }
                // Copied on every path of this case, so the two stay equal even when the word was
                // not recognised. delete_data keeps its own value.
                controls.delete_enabled = controls.import;
                break;
            case 'm':
                if (with_value)
                    controls.ms_dir = folder_value(value);
                else if (context.ms_path)
                    controls.ms_dir = context.ms_path();  // as the settings restore takes it
                break;
            case 'o':
                if (with_value) {
                    std::string folder = folder_value(value);
                    // Compared after the separator was added, so the same folder typed without it
                    // is no change and does not trigger the callback. The new folder is stored
                    // before the call because the callback reads it from the controls.
                    if (folder != controls.output_dir) {
                        controls.output_dir = folder;
                        if (context.output_changed) context.output_changed(controls);
                    }
                }
                break;
            case 'f':
                if (with_value) {
                    // Parsed into a local, so a refused text leaves the earlier date in place.
                    fw::DateTime date = 0;
                    if (ParseSwitchDate(value, date)) controls.from = date;
                }
                break;
            case 't':
                if (with_value) {
                    fw::DateTime date = 0;
                    if (ParseSwitchDate(value, date)) controls.to = date;
                }
                break;
            case 'g':
                flags.start_at_once = true;
                break;
            case 'x':
                flags.close_when_done = true;
                break;
            default:
                break;
        }
    }
}

}  // namespace vantor
