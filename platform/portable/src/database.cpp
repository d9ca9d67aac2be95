#include "fw/database.h"

namespace fw {

std::unique_ptr<DbStatement> Database::Run(std::string_view sql, std::initializer_list<DbValue> parameters) {
    auto statement = Prepare(sql);
    int index = 1;
    for (const DbValue& value : parameters) statement->Bind(index++, value);
    statement->Execute();
    return statement;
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
    open_ = false;
}

}  // namespace fw
