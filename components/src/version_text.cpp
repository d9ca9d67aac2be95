/*
 * Cuts a dotted file version down to three fields and compares such texts number by number.
 */
#include "components/version_text.h"

#include "components/reg.h"
#include "fw/text_forms.h"

namespace comp {

std::string VersionTextFromFileVersion(std::string_view file_version) {
    return GetToken(1, file_version, '.') + "." + GetToken(2, file_version, '.') + "." + GetToken(4, file_version, '.');
}

// The magnitude names the deciding field: 1.2.3 against 1.3.0 gives -2.
int CompareVersionTexts(std::string_view a, std::string_view b) {
    const std::string_view left = fw::Trim(a), right = fw::Trim(b);
    for (int field = 1; field <= 3; ++field) {
        const std::int32_t x = fw::StrToInt(GetToken(field, left, '.'));
        const std::int32_t y = fw::StrToInt(GetToken(field, right, '.'));
        if (x != y) return x > y ? field : -field;
    }
    return 0;
}

}  // namespace comp
