// What a date or date-time field of an in-memory table holds after a TIME value took the
// way of its texts (the wire value's text, its display form, the field's reading of
// that) under the user's settings: the reference that the straight decode must match.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>

#include "components/memory_data.h"
#include "components/wire_codec.h"
#include "zyr/byteorder.h"
#include "zyr/value.h"

namespace timeroad {

// The field's value, or nullopt when the field stays null or the text does not read.
inline std::optional<double> through_texts(std::uint32_t seconds, bool date_only) {
    std::uint8_t wire[4];
    std::memcpy(wire, &seconds, sizeof wire);
    const std::uint32_t type_word = ZYRTYPE_TIME | (date_only ? comp::kWireDateOnly : 0u);
    int consumed = 0;
    bool success = false;
    const std::string text = comp::WireValueToText(wire, wire + sizeof wire, type_word, consumed, nullptr, {},
                                                   zyr_byte_order(), success);
    const std::string shown = comp::FormatWireValueText(text, type_word, "", 0);
    comp::TQelMemoryData table;
    table.SetFieldDefs({{"T", date_only ? fw::FieldType::ftDate : fw::FieldType::ftDateTime, 0}});
    table.Open();
    table.Append();
    try {
        table.Fields(0).SetAsString(shown);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (table.Fields(0).IsNull()) return std::nullopt;
    return table.Fields(0).AsDateTime();
}

}  // namespace timeroad
