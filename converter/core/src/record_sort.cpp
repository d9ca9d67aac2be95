#include "vantor/record_sort.h"

#include <cctype>
#include <cstdlib>
#include <string>

#include "outputs/dates.h"

namespace vantor {

namespace {

double number_of(std::string_view text, bool date_time) {
    if (date_time) return outputs::ParseDateTimeText(text);
    std::string s(text);
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    return (end == s.c_str() || *end != '\0') ? 0 : v;
}

int compare_lower(std::string_view a, std::string_view b) {
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        int x = std::tolower(static_cast<unsigned char>(a[i])), y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int sign(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

int CompareFieldTexts(std::string_view a, std::string_view b, int mode, bool date_time) {
    if (mode == kSortNumeric) return sign(number_of(a, date_time), number_of(b, date_time));
    return compare_lower(a, b);
}

RecordTexts ReadRecordTexts(fw::DataSet& data, int record) {
    data.SetRecNo(record);
    RecordTexts texts;
    for (int i = 0; i < data.FieldCount(); ++i) texts.push_back(data.Fields(i).AsString());
    return texts;
}

void WriteRecordTexts(fw::DataSet& data, int record, const RecordTexts& texts) {
    data.SetRecNo(record);
    data.Edit();
    for (int i = 0; i < data.FieldCount() && i < int(texts.size()); ++i) data.Fields(i).SetAsString(texts[std::size_t(i)]);
    data.Post();
}

void SwapRecords(fw::DataSet& data, int a, int b) {
    RecordTexts first = ReadRecordTexts(data, a), second = ReadRecordTexts(data, b);
    WriteRecordTexts(data, a, second);
    WriteRecordTexts(data, b, first);
}

int CompareRecordsByField(fw::DataSet& data, const RecordTexts& pivot, std::string_view field, int mode, int record) {
    const fw::Field& f = data.FieldByName(field);
    RecordTexts texts = ReadRecordTexts(data, record);
    int at = f.Index();
    int c = CompareFieldTexts(texts[std::size_t(at)], pivot[std::size_t(at)], mode, fw::IsDateTimeType(f.DataType()));
    if (c != 0 || texts.empty()) return c;
    c = sign(number_of(texts[0], false), number_of(pivot[0], false));
    return c != 0 ? c : compare_lower(texts[0], pivot[0]);
}

void QuickSortDataSet(fw::DataSet& data, std::string_view field, int mode, int first, int last, int direction) {
    if (first >= last) return;
    RecordTexts pivot = ReadRecordTexts(data, (first + last) / 2);
    int i = first, j = last;
    do {
        while (direction * CompareRecordsByField(data, pivot, field, mode, i) < 0) ++i;
        while (direction * CompareRecordsByField(data, pivot, field, mode, j) > 0) --j;
        if (i <= j) {
            if (i != j) SwapRecords(data, i, j);
            ++i;
            --j;
        }
    } while (j >= i);
    if (first < j) QuickSortDataSet(data, field, mode, first, j, direction);
    if (i < last) QuickSortDataSet(data, field, mode, i, last, direction);
}

void SortDataSet(fw::DataSet& data, std::string_view field, int mode, int direction) {
    if (data.RecordCount() < 2) return;
    fw::ControlsDisabledScope quiet(data);
    data.First();
    int first = data.RecNo();
    data.Last();
    int last = data.RecNo();
    QuickSortDataSet(data, field, mode, first, last, direction);
}

}  // namespace vantor
