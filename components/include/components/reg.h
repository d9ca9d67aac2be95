// Registry, token and program-start helpers: free functions without state. Registry
// access goes through fw::registry() (the real registry in the Win32 build).
//
// Stored data sets use the stored form of texts (fw::stored_format_settings(): '.', ':'
// and ','), passed per call: no separator is ever changed process-wide.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fw/dataset.h"
#include "fw/registry.h"

namespace comp {

// Tokens are maximal runs of characters other than the separator.
int CountTokens(std::string_view text, char separator);
std::string GetToken(int index, std::string_view text, char separator);  // from 1; "" when absent
std::vector<std::string> SplitTokens(std::string_view text, char separator);  // every token, in order

using fw::RegistryRoot;

bool DeleteRegValue(RegistryRoot root, std::string_view key, std::string_view name);
// An empty value deletes the value (creating no key). False when the key can be neither
// opened nor created, or the write fails.
bool WriteRegString(RegistryRoot root, std::string_view key, std::string_view name, std::string_view value);
std::string ReadRegString(RegistryRoot root, std::string_view key, std::string_view name);
std::int32_t ReadRegInteger(RegistryRoot root, std::string_view key, std::string_view name);
bool DeleteRegKey(RegistryRoot root, std::string_view key);
bool RegKeyExists(RegistryRoot root, std::string_view key);

// One numbered sub-key per record (0, 1, ...), one string value per non-empty field.
// Every record gets its sub-key, also one whose fields are all empty, so loading (which
// stops at the first missing sub-key) never loses later records.
void SaveTableToRegistry(RegistryRoot root, std::string_view key, fw::DataSet& data);
void LoadTableFromRegistry(RegistryRoot root, std::string_view key, fw::DataSet& data);
// One numbered sub-key per item with the item in the named value; an empty item keeps
// its sub-key (with an empty value) and loads back as an empty item.
void SaveStringsToRegistry(RegistryRoot root, std::string_view key, std::string_view name,
                           const std::vector<std::string>& items);
void LoadStringsFromRegistry(RegistryRoot root, std::string_view key, std::string_view name,
                             std::vector<std::string>& items);

// The text-file form (the item list file IMASTER: separator ';', empty header): the
// header line, then per record one "name<sep>value" line per field and an empty line;
// lines end with CR LF (a LF alone is read too). Date-time fields are written as their
// day number with ',' ("46371,5"), a null date-time as 0.
bool SaveTableToText(const std::string& file_name, char separator, fw::DataSet& data, std::string_view header);
bool LoadTableFromText(const std::string& file_name, char separator, fw::DataSet& data, std::string& header);

// The program part of a command line in quotes, so a folder with blanks still names the
// program: an unquoted command line is split after the first ".exe" that ends a word
// (or taken whole when it has none).
std::string QuoteProgramInCommandLine(std::string_view command_line);

// The command line of the program file_name in folder (a "\" between them unless folder
// ends with one), the whole path in quotes: a folder with blanks, or one whose name looks
// like a program with arguments ("C:\Tools.exe dir"), still names that program and no
// other. "" when folder is empty or holds a '"', which no Windows path can.
std::string ProgramInFolderCommandLine(std::string_view folder, std::string_view file_name);

}  // namespace comp
