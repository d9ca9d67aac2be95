/*
 * Saves data-set tables and string lists to the registry, and tables to text files, and loads them
 * back; token and command-line helpers stand beside them. In the registry each row or item has its
 * own sub-key numbered from 0, and loading stops at the first missing number, so a gap ends the
 * data. Registry access goes through guarded(), which turns exceptions into a failure result. A
 * text file holds a header line, then a name and value line per field with a blank line after each
 * record. Saving and loading use the same stored format settings.
 */
#include "components/reg.h"

#include <fstream>

#include "fw/code_page.h"
#include "fw/file_names.h"

namespace comp {
namespace {

// Row numbers are appended directly to the result, so it must end in a backslash; one already
// there is not doubled.
std::string with_backslash(std::string_view key) {
    std::string k(key);
    if (k.empty() || k.back() != '\\') k.push_back('\\');
    return k;
}

// Any failure of the storage counts as the failure result.
template <typename F, typename R>
R guarded(F f, R failure) {
    try {
        return f();
    } catch (...) {
        return failure;
    }
}

void clear_records(fw::DataSet& data) {
    try {
        if (!data.Active()) data.Open();
        data.CheckBrowseMode();
        data.First();
        while (!data.IsEmpty()) {
            const int before = data.RecordCount();
            data.Delete();
            // A delete that removes nothing and does not throw would otherwise keep this loop
            // running forever.
            if (data.RecordCount() == before) break;
        }
    } catch (...) {
        // A failing delete stops the deletion.
    }
}

}  // namespace

// Counts runs of characters between separators, so leading, trailing and repeated separators add
// nothing: "=a==b" split at '=' has 2 tokens. SplitTokens follows the same rule.
int CountTokens(std::string_view text, char separator) {
    int count = 0;
    bool in_token = false;
    for (char c : text) {
        if (c == separator) {
            in_token = false;
        } else if (!in_token) {
            in_token = true;
            ++count;
        }
    }
    return count;
}

// The index counts from 1, and one outside the tokens gives an empty string. Empty tokens do not
// exist, so token 2 of "a,,b" is "b".
std::string GetToken(int index, std::string_view text, char separator) {
    if (index <= 0) return {};
    std::vector<std::string> tokens = SplitTokens(text, separator);
    return static_cast<size_t>(index) <= tokens.size() ? std::move(tokens[static_cast<size_t>(index) - 1]) : std::string();
}

std::vector<std::string> SplitTokens(std::string_view text, char separator) {
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == separator) ++i;
        // Trailing separators were skipped to the end and must not produce an empty token.
        if (i >= text.size()) break;
        const size_t start = i;
        while (i < text.size() && text[i] != separator) ++i;
        tokens.emplace_back(text.substr(start, i - start));
    }
    return tokens;
}

bool DeleteRegValue(RegistryRoot root, std::string_view key, std::string_view name) {
    return guarded(
        [&] {
            // Opened without creating, so a missing key gives false and is not left behind as an
            // empty key.
            auto k = fw::registry().Open(root, key, false);
            return k != nullptr && k->DeleteValue(name);
        },
        false);
}

bool WriteRegString(RegistryRoot root, std::string_view key, std::string_view name, std::string_view value) {
    // An empty value is removed rather than stored. ReadRegString answers an empty string for a
    // missing value, so it reads back the same.
    if (value.empty()) return DeleteRegValue(root, key, name);
    return guarded(
        [&] {
            auto k = fw::registry().Open(root, key, true);
            return k != nullptr && k->WriteString(name, value);
        },
        false);
}

// A missing key, a missing value and a failed read all give an empty string, which a caller cannot
// tell from a stored empty text.
std::string ReadRegString(RegistryRoot root, std::string_view key, std::string_view name) {
    return guarded(
        [&] {
            auto k = fw::registry().Open(root, key, false);
            return k ? k->ReadString(name).value_or(std::string()) : std::string();
        },
        std::string());
}

// A missing key or value and a failed read give 0, the same as a stored 0.
std::int32_t ReadRegInteger(RegistryRoot root, std::string_view key, std::string_view name) {
    return guarded(
        [&] {
            auto k = fw::registry().Open(root, key, false);
            return k ? static_cast<std::int32_t>(k->ReadInteger(name).value_or(0)) : 0;
        },
        0);
}

bool DeleteRegKey(RegistryRoot root, std::string_view key) {
    return guarded([&] { return fw::registry().DeleteKey(root, key); }, false);
}

// A key that cannot be opened counts as absent, which also ends the loading loops below.
bool RegKeyExists(RegistryRoot root, std::string_view key) {
    return guarded([&] { return fw::registry().Open(root, key, false) != nullptr; }, false);
}

void SaveTableToRegistry(RegistryRoot root, std::string_view key, fw::DataSet& data) {
    const std::string base = with_backslash(key);
    const fw::FormatSettings stored = fw::stored_format_settings();
    // Old rows must go first: saving 2 rows over 5 would otherwise leave sub-keys 2 to 4, and
    // loading would take them for rows.
    DeleteRegKey(root, base);
    fw::Bookmark bookmark;
    try {
        // The bookmark brings the caller's position back after the walk; failing to take it or
        // return to it does not stop the save.
        bookmark = data.GetBookmark();
    } catch (...) {
    }
    int r = 0;
    data.First();
    while (!data.Eof()) {
        const std::string sub = base + std::to_string(r);
        // The sub-key exists even when every field is empty.
        guarded([&] { return fw::registry().Open(root, sub, true) != nullptr; }, false);
        for (int i = 0; i < data.FieldCount(); ++i) {
            const fw::Field& f = data.Fields(i);
            WriteRegString(root, sub, f.FieldName(), f.Text(stored));
        }
        ++r;
        data.Next();
    }
    try {
        if (bookmark) data.GotoBookmark(bookmark);
    } catch (...) {
    }
}

void LoadTableFromRegistry(RegistryRoot root, std::string_view key, fw::DataSet& data) {
    const std::string base = with_backslash(key);
    const fw::FormatSettings stored = fw::stored_format_settings();
    // The table is emptied before the key is looked at, so a missing key leaves it without
    // records.
    clear_records(data);
    for (int r = 0;; ++r) {
        const std::string sub = base + std::to_string(r);
        if (!RegKeyExists(root, sub)) break;
        data.Append();
        for (int i = 0; i < data.FieldCount(); ++i) {
            fw::Field& f = data.Fields(i);
            try {
                // An empty field has no value in the registry, so it arrives here as an empty
                // text.
                f.SetText(ReadRegString(root, sub, f.FieldName()), stored);
            } catch (...) {
                // The field keeps its state.
            }
        }
        data.Post();
    }
    data.First();
}

void SaveStringsToRegistry(RegistryRoot root, std::string_view key, std::string_view name,
                           const std::vector<std::string>& items) {
    const std::string base = with_backslash(key);
    DeleteRegKey(root, base);
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string sub = base + std::to_string(i);
        // Written directly and not through WriteRegString, which would create no sub-key for an
        // empty item; loading would then stop there and lose the items after it.
        guarded(
            [&] {
                auto k = fw::registry().Open(root, sub, true);
                return k != nullptr && k->WriteString(name, items[i]);
            },
            false);
    }
}

void LoadStringsFromRegistry(RegistryRoot root, std::string_view key, std::string_view name,
                             std::vector<std::string>& items) {
    const std::string base = with_backslash(key);
    // Earlier contents are replaced, so a missing key gives an empty list.
    items.clear();
    for (int i = 0;; ++i) {
        const std::string sub = base + std::to_string(i);
        if (!RegKeyExists(root, sub)) break;
        items.push_back(ReadRegString(root, sub, name));
    }
}

namespace {

void append_record(std::string& out, const fw::DataSet& data, char separator, const fw::FormatSettings& stored) {
    for (int i = 0; i < data.FieldCount(); ++i) {
        const fw::Field& f = data.Fields(i);
        out += f.FieldName();
        out += separator;
        // Dates and times are written as plain numbers, which LoadTableFromText reads back with
        // SetAsFloat; a null goes out as 0.
        if (fw::IsDateTimeType(f.DataType())) out += fw::FloatToStr(f.IsNull() ? 0.0 : f.AsFloat(), stored);
        else out += f.Text(stored);
        out += "\r\n";
    }
    // The blank line marks the record's end for the loader.
    out += "\r\n";
}

}  // namespace

std::string RecordToText(const fw::DataSet& data, char separator) {
    std::string out;
    append_record(out, data, separator, fw::stored_format_settings());
    return out;
}

std::string TableToText(fw::DataSet& data, char separator, std::string_view header) {
    const fw::FormatSettings stored = fw::stored_format_settings();
    std::string out(header);
    // Written even for an empty header, because the loader takes the first line as the header in
    // any case.
    out += "\r\n";
    fw::Bookmark bookmark;
    try {
        bookmark = data.GetBookmark();
    } catch (...) {
    }
    for (data.First(); !data.Eof(); data.Next()) append_record(out, data, separator, stored);
    try {
        if (bookmark) data.GotoBookmark(bookmark);
    } catch (...) {
    }
    return out;
}

bool SaveTableToText(const std::string& file_name, char separator, fw::DataSet& data, std::string_view header) {
    std::ofstream out(fw::FilePath(file_name), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    // Kept in the system's code page, as the programs that read these files expect.
    const std::string text = fw::SystemCodePage().FromUtf8(TableToText(data, separator, header));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closed before the test, so that an error in writing the last buffered bytes still shows in
    // fail().
    out.close();
    return !out.fail();
}

// Returns false with the table untouched when the file cannot be opened. Once it is open, the
// existing records are deleted before reading.
bool LoadTableFromText(const std::string& file_name, char separator, fw::DataSet& data, std::string& header) {
    std::ifstream in(fw::FilePath(file_name), std::ios::binary);
    if (!in) return false;
    clear_records(data);
    const fw::FormatSettings stored = fw::stored_format_settings();
    constexpr size_t kMaxLine = 64999;
    // Lines longer than the limit are read in pieces, each a line of its own.
    std::string pending;
    bool pending_valid = false;
    auto next_line = [&](std::string& line) {
        if (pending_valid) {
            line = std::move(pending);
            pending_valid = false;
            return true;
        }
        if (!std::getline(in, line)) return false;
        // The file is opened in binary mode, so getline leaves the '\r' of each "\r\n" on the
        // line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = fw::SystemCodePage().ToUtf8(line);
        // The length is measured in UTF-8 bytes after the conversion: a line of 70000 gives 64999
        // now and the other 5001 on the next call.
        if (line.size() > kMaxLine) {
            pending = line.substr(kMaxLine);
            pending_valid = true;
            line.resize(kMaxLine);
        }
        return true;
    };
    std::string line;
    header = next_line(line) ? std::string(fw::Trim(line)) : std::string();
    bool more = true;
    while (more) {
        data.Append();
        bool changed = false;
        int counted = 0;
        // A record ends after as many lines as there are fields, or earlier at a blank line. Blank
        // lines before its first counted line are skipped, among them the one that closed a full
        // record before it.
        while (counted < data.FieldCount()) {
            if (!next_line(line)) {
                more = false;
                break;
            }
            if (fw::Trim(line).empty()) {
                if (counted > 0) break;
                continue;
            }
            // A field saved empty leaves a line with just its name. It sets nothing but is still
            // counted, which keeps the count in step with the lines written.
            if (CountTokens(line, separator) >= 2) {
                const std::string value(fw::Trim(GetToken(2, line, separator)));
                if (!value.empty()) {
                    try {
                        fw::Field& f = data.FieldByName(fw::Trim(GetToken(1, line, separator)));
                        if (fw::IsDateTimeType(f.DataType())) f.SetAsFloat(fw::StrToFloat(value, stored));
                        else f.SetText(value, stored);
                        changed = true;
                    } catch (...) {
                        // An unknown field or a value that does not convert: the line is skipped.
                    }
                }
            }
            ++counted;
        }
        // A record in which no field was set is dropped, such as the one begun after the last
        // record before the end of the file was noticed.
        if (changed) data.Post();
        else data.Cancel();
    }
    data.First();
    return true;
}

// Text that already starts with a quote is only trimmed. Otherwise the program's name is taken to
// end at the first ".exe" before a blank or the end: C:\My App\a.exe /s becomes "C:\My App\a.exe"
// /s. Without such an ending the whole text is quoted.
std::string QuoteProgramInCommandLine(std::string_view command_line) {
    const std::string_view text = fw::Trim(command_line);
    if (text.empty() || text.front() == '"') return std::string(text);
    for (size_t i = 0; i + 4 <= text.size(); ++i) {
        const std::string_view part = text.substr(i, 4);
        const bool exe = (part[0] == '.') && (part[1] == 'e' || part[1] == 'E') && (part[2] == 'x' || part[2] == 'X') &&
                         (part[3] == 'e' || part[3] == 'E');
        // The test of the next character passes over ".exe" inside a longer name: in "a.exec
        // b.exe" the search goes on to b.exe.
        if (exe && (i + 4 == text.size() || text[i + 4] == ' '))
            return "\"" + std::string(text.substr(0, i + 4)) + "\"" + std::string(text.substr(i + 4));
    }
    return "\"" + std::string(text) + "\"";
}

std::string ProgramInFolderCommandLine(std::string_view folder, std::string_view file_name) {
    // Inside the quotes a '"' would end the program's name early and make the rest
    // arguments or another program.
    if (folder.empty() || folder.find('"') != std::string_view::npos) return {};
    std::string path(folder);
    if (path.back() != '\\') path += '\\';
    return "\"" + path + std::string(file_name) + "\"";
}

}  // namespace comp
