// Program version texts: "major.minor.build" as the self-update compares them.
#pragma once

#include <string>
#include <string_view>

namespace comp {

// The version text of a version resource's "FileVersion" text (or of the fixed file
// version written as four numbers with "."): its 1st, 2nd and 4th "."-separated fields
// joined with "." (runs of dots count as one separator).
std::string VersionTextFromFileVersion(std::string_view file_version);

// Compares the first three "."-separated fields of the trimmed texts as integers: 1, 2
// or 3 (negative when b is the greater) for the first field that differs, 0 when all
// three are equal; further fields are ignored. A missing or non-numeric field raises
// fw::ConvertError.
int CompareVersionTexts(std::string_view a, std::string_view b);

}  // namespace comp
