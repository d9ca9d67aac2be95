/*
 * Converts a news filter between dialog values and a text of semicolon-separated tokens, and tests
 * news rows against that text. A token's first character gives its kind: + and - let a key in or
 * keep it out, > and < bound the day, ~ asks for a piece of the title. BuildGroupFilter writes the
 * wildcard token first, because AcceptRow applies the tokens from left to right to one running
 * verdict. FillFilterDialog reads the same text back into the dialog.
 */
#include "shell/news_filter.h"

#include "components/reg.h"
#include "fw/ascii_case.h"

namespace shell::news {

namespace {

fw::FormatSettings point_settings() {
    fw::FormatSettings s;
    s.decimal_separator = '.';
    s.thousand_separator = '\0';
    return s;
}

bool read_day_number(std::string_view text, const fw::FormatSettings& locale, fw::DateTime& out) {
    // The point form is tried first because BuildGroupFilter writes days that way, whatever the
    // locale; the caller's locale is the fallback.
    if (fw::TryStrToFloat(text, out, point_settings())) return true;
    fw::FormatSettings local = locale;
    return fw::TryStrToFloat(text, out, local);
}

std::string upper(std::string_view text) { return fw::AsciiUpperCase(text); }

}  // namespace

FilterDialogValues ResetFilterDialog(fw::DateTime today) {
    FilterDialogValues v;
    const int year = fw::DecodeDate(today).year;
    v.from = fw::EncodeDate(year, 1, 1);
    v.to = fw::EncodeDate(year, 12, 31);
    return v;
}

std::string BuildGroupFilter(const FilterDialogValues& values) {
    // With the keys EUR and USD, KeysList gives "-*;+EUR;+USD" and any other mode gives
    // "+*;-EUR;-USD".
    const bool all_except = values.key_op != FilterDialogValues::KeysList;
    std::string text = all_except ? "+*" : "-*";
    for (const std::string& key : values.keys) text += std::string(";") + (all_except ? "-" : "+") + key;
    const fw::FormatSettings settings = point_settings();
    if (!values.from_blank) text += ";>" + fw::FloatToStr(values.from, settings);
    if (!values.to_blank) text += ";<" + fw::FloatToStr(values.to, settings);
    if (!values.in_title.empty()) text += ";~" + values.in_title;
    return text;
}

FilterDialogValues FillFilterDialog(std::string_view filter, fw::DateTime today, const fw::FormatSettings& locale) {
    FilterDialogValues v = ResetFilterDialog(today);
    for (const std::string& token : comp::SplitTokens(filter, ';')) {
        const std::string operand = token.substr(1);
        switch (token[0]) {
            case '+':
            case '-':
                if (operand == "*") v.key_op = token[0] == '+' ? FilterDialogValues::AllExcept : FilterDialogValues::KeysList;
                else v.keys.push_back(operand);
                break;
            case '>':
            case '<': {
                fw::DateTime day = 0;
                // An unreadable day ends the reading: what earlier tokens set stays, and later
                // tokens are not looked at.
                if (!read_day_number(operand, locale, day)) return v;
                (token[0] == '>' ? v.from : v.to) = day;
                (token[0] == '>' ? v.from_blank : v.to_blank) = false;
                break;
            }
            case '~': v.in_title = operand; break;
            default: break;
        }
    }
    return v;
}

std::string MakeGroupName(const FilterDialogValues& values) {
    std::string name = kKeyOpTexts[values.key_op == FilterDialogValues::KeysList ? 1 : 0];
    name += " ";
    for (std::size_t i = 0; i < values.keys.size(); ++i) name += (i ? "," : "") + values.keys[i];
    return name;
}

std::string CheckFilterDialog(const FilterDialogValues& values) {
    // Without keys the filter would start with "-*" and have no "+" token after it to let a key
    // in.
    if (values.key_op == FilterDialogValues::KeysList && values.keys.empty()) return "Empty keys list is not allowed.";
    return {};
}

bool AcceptRow(std::string_view filter, std::string_view main_key, std::string_view head, const fw::DateTime* date,
               const fw::FormatSettings& locale) {
    const std::vector<std::string> tokens = comp::SplitTokens(filter, ';');
    if (tokens.empty()) return true;
    const std::string key = upper(main_key), title = upper(head);
    bool in = false;
    for (const std::string& token : tokens) {
        const std::string operand = token.substr(1);
        switch (token[0]) {
            // For "-*;+EUR" the verdict starts false and turns true for EUR alone; for "+*;-EUR"
            // it starts true and turns false for EUR alone. A wildcard overrides whatever came
            // before it.
            case '+': in = operand == "*" || in || key == upper(operand); break;
            case '-': in = operand != "*" && in && key != upper(operand); break;
            case '<':
            case '>': {
                fw::DateTime bound = 0;
                // An unreadable bound or a row without a date accepts the row at once, whatever
                // the verdict so far.
                if (!read_day_number(operand, locale, bound) || date == nullptr) return true;
                in = in && (token[0] == '<' ? bound >= *date : !(bound > *date));
                break;
            }
            case '~': in = in && title.find(upper(operand)) != std::string::npos; break;
            default: break;
        }
    }
    return in;
}

}  // namespace shell::news
