/*
 * Builds on the prepared statements of a database connection to run, insert and look up with bound
 * values, and guards a transaction by scope. Values are bound to ? marks, while table and field
 * names are quoted into the SQL.
 */
#include "fw/database.h"

namespace fw {

std::unique_ptr<DbStatement> Database::Run(std::string_view sql, std::initializer_list<DbValue> parameters) {
    auto statement = Prepare(sql);
    // Parameter numbers start at 1.
    int index = 1;
    for (const DbValue& value : parameters) statement->Bind(index++, value);
    statement->Execute();
    return statement;
}

void InsertRow(Database& db, std::string_view table, const DbFields& fields) {
    std::string names, marks;
    for (const auto& [name, value] : fields) {
        if (!names.empty()) {
            names += ", ";
            marks += ", ";
        }
        names += db.QuoteName(name);
        marks += "?";
    }
    auto statement = db.Prepare("INSERT INTO " + db.QuoteName(table) + " (" + names + ") VALUES (" + marks + ")");
    int index = 1;
    // Must follow the same order as the names above, since marks are matched by position.
    for (const auto& field : fields) statement->Bind(index++, field.second);
    statement->Execute();
}

bool HasRow(Database& db, std::string_view table, std::string_view field, const DbValue& value) {
    auto statement = db.Prepare("SELECT COUNT(*) FROM " + db.QuoteName(table) + " WHERE " + db.QuoteName(field) + " = ?");
    statement->Bind(1, value);
    statement->Execute();
    return statement->Fetch() && statement->Integer(1).value_or(0) > 0;
}

DbTransaction::~DbTransaction() {
    if (!open_) return;
    try {
        db_.Rollback();
    } catch (...) {
        // The connection is going; its driver ends the transaction without a commit.
    }
}

void DbTransaction::Commit() {
    db_.Commit();
    // Reached only if the commit succeeded; after an exception the destructor still rolls back.
    open_ = false;
}

}  // namespace fw
