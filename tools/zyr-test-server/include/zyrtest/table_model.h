// A scripted data model of server tables for the test server: tables with columns, keys
// and records, served the way the market-data server serves them. Installed on a
// TestServer it answers the table list (ZYR_ADDTABLE per table), structures, keys, item
// requests (ZYR_ADDITEMGROUP), key changes (echoed), saved common options (kept, not
// answered), posted records (applied to the
// model and sent back as the server's record packets), deletions, record details and
// profile requests. Changes of the server's own go out with the push_* operations.
//
// Threads: the server's handler threads answer under the model's lock; the test thread
// may read and push at any time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zyr/packet_values.h"
#include "zyrtest/test_server.h"

namespace zyrtest {

// A column or key value of the model as text: numbers in decimal, texts as they are,
// times as seconds since 1970 in decimal.
struct ModelColumn {
    int type = ZYRTYPE_STRING;
    std::string name;
    int flags = 0;
    // An enumeration: codes and their labels (texts). The values are then 16-bit codes.
    std::vector<std::pair<int, std::string>> labels;
};

struct ModelKey {
    int id = 0;
    ModelColumn description;
    std::string value;
};

// Records a table gives as values rather than texts (ModelTable::select_values): items
// laid end to end in one block, as the record builders take them. Each value has its
// column's wire type and, until set, no data (0, the empty text): what the model makes
// of an empty text.
class ModelRecords {
public:
    explicit ModelRecords(const std::vector<ModelColumn>& columns);
    ~ModelRecords();
    ModelRecords(const ModelRecords&) = delete;
    ModelRecords& operator=(const ModelRecords&) = delete;

    void reserve(size_t records);
    // A new last record (ids ascending, as a group lists them); its values in column order
    // (values[k]), to set with the zyr_val_set_* setters, valid until the next add.
    ZYRValue* add(uint32_t id);
    size_t size() const { return count_; }
    // The records as the group builder takes them, valid until the next add.
    std::vector<const ZYRItem*> items() const;

private:
    size_t columns_;
    size_t stride_;
    size_t count_ = 0;
    std::vector<unsigned char> blank_;  // a record of values without data
    std::vector<unsigned char> block_;
};

struct ModelTable {
    int16_t id = 0;
    std::string table_class, name, caption;
    std::string params;
    std::vector<ModelColumn> columns;
    std::vector<ModelKey> keys;
    std::map<uint32_t, std::vector<std::string>> records;  // id -> one text per column
    std::map<uint32_t, std::string> details;               // id -> details text
    // When set, a record request is answered with what this gives instead of the
    // records (a table that answers by its keys); limit is the request's count. Runs
    // under the model's lock.
    std::function<std::vector<std::pair<uint32_t, std::vector<std::string>>>(const ModelTable& table, int limit)>
        select;
    // The same for tables whose answers are large, answering instead of select when set:
    // the records as values, each what the model would make of its texts, without them.
    std::function<void(const ModelTable& table, int limit, ModelRecords& records)> select_values;
    // When set, a record a client adds is stored as this gives (its id and values; an id
    // already there is updated), or refused (nullopt). Runs under the model's lock.
    std::function<std::optional<std::pair<uint32_t, std::vector<std::string>>>(const ModelTable& table,
                                                                               std::vector<std::string> values)>
        add;
};

class TableModel {
public:
    void add_table(ModelTable table);
    // Takes the table of that name out of the model (a server that does not offer it);
    // false when there is none.
    bool leave_out(const std::string& name);
    void set_common_options(std::string text);
    void set_profiles(std::vector<std::string> names);

    // Installs the answers of the table requests on the server (replacing its rules of
    // those kinds).
    void install(TestServer& server);

    // The model's state (copies).
    std::vector<std::string> record(int16_t table, uint32_t id) const;
    bool has_record(int16_t table, uint32_t id) const;
    std::string key_value(int16_t table, int key) const;
    // The common options text (table 0), as set or as a client last saved it.
    std::string common_options() const;
    std::vector<std::string> profiles() const;

    // Server-side changes sent to every logged-in client; each returns the clients reached.
    int push_record(TestServer& server, int16_t table, uint32_t id, const std::vector<std::string>& values,
                    bool update);
    int push_part(TestServer& server, int16_t table, uint32_t id, const std::vector<std::pair<int, std::string>>& changes);
    int push_delete(TestServer& server, int16_t table, uint32_t id);
    int push_delete_range(TestServer& server, int16_t table, uint32_t first, uint32_t last);

    // The model's answer to one table request (what install's rules send): a test's own
    // rule may send it for some requests and something else for others.
    std::vector<ZYRPacket*> answer(const ZYRPacket& request);
    // A group answering that record request with these records instead (id and one text
    // per column of its table); null when the request names no table of the model.
    ZYRPacket* group(const ZYRPacket& request, const std::vector<std::pair<uint32_t, std::vector<std::string>>>& records);

private:
    ModelTable* find(int16_t id);
    const ModelTable* find(int16_t id) const;

    mutable std::mutex mutex_;
    std::vector<ModelTable> tables_;
    std::string common_options_;
    std::vector<std::string> profiles_;
};

}  // namespace zyrtest
