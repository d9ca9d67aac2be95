/*
 * Connects a data set to the controls that show it, through a source that many links can share. A
 * link registers its listener with the source's current data set and moves it when either the
 * source or the data set changes. Both sides hold plain pointers to each other, so each destructor
 * must undo the connection. The field link adds the pending-edit flag and turns data set events
 * into callbacks.
 */
#include "fw/data_link.h"

#include <algorithm>

namespace fw {

DataSource::~DataSource() {
    for (DataLink* link : links_) link->source_gone();
}

void DataSource::SetDataSet(DataSet* data_set) {
    if (data_set == data_set_) return;
    data_set_ = data_set;
    // A link may detach itself from inside its handler: walk a copy.
    const std::vector<DataLink*> links = links_;
    for (DataLink* link : links) {
        // A link destroyed or detached by an earlier handler is no longer in the list; its copied
        // pointer is compared but not used.
        if (std::find(links_.begin(), links_.end(), link) == links_.end()) continue;
        link->attach_to(data_set);
        link->ActiveChanged();
    }
}

DataLink::DataLink() : listener_(*this) {}

DataLink::~DataLink() {
    attach_to(nullptr);
    if (source_) source_->links_.erase(std::remove(source_->links_.begin(), source_->links_.end(), this), source_->links_.end());
}

void DataLink::attach_to(DataSet* data_set) {
    if (observed_ == data_set) return;
    if (observed_) observed_->RemoveObserver(&listener_);
    observed_ = data_set;
    if (observed_) observed_->AddObserver(&listener_);
}

// Leaves the source's list alone, because the source's destructor is walking it.
void DataLink::source_gone() noexcept {
    attach_to(nullptr);
    source_ = nullptr;
}

void DataLink::SetDataSource(DataSource* source) {
    if (source == source_) return;
    if (source_) source_->links_.erase(std::remove(source_->links_.begin(), source_->links_.end(), this), source_->links_.end());
    source_ = source;
    if (source_) source_->links_.push_back(this);
    attach_to(GetDataSet());
    ActiveChanged();
}

bool DataLink::Active() const {
    const DataSet* set = GetDataSet();
    return set != nullptr && set->Active();
}

bool DataLink::Editing() const {
    const DataSet* set = GetDataSet();
    return set != nullptr && (set->State() == DataSetState::Edit || set->State() == DataSetState::Insert);
}

bool DataLink::Edit() {
    if (ReadOnly || !Active()) return false;
    if (Editing()) return true;
    // Reached only once Active() has passed, so source_ is used without a check. A data set
    // already in edit mode does not need AutoEdit.
    if (!source_->AutoEdit) return false;
    try {
        GetDataSet()->Edit();
    } catch (const std::exception&) {
        return false;
    }
    return Editing();
}

void FieldDataLink::SetFieldName(std::string name) {
    if (name == field_name_) return;
    field_name_ = std::move(name);
    data_change();
}

// Looked up afresh on each call, since a change of field definitions destroys the old Field
// objects.
Field* FieldDataLink::GetField() const {
    const DataSet* set = GetDataSet();
    if (set == nullptr || !set->Active() || field_name_.empty()) return nullptr;
    return set->FindField(field_name_);
}

bool FieldDataLink::CanModify() const {
    const Field* field = GetField();
    return !ReadOnly && field != nullptr && !field->ReadOnly;
}

bool FieldDataLink::Edit() { return CanModify() && DataLink::Edit(); }

void FieldDataLink::Reset() { data_change(); }

void FieldDataLink::UpdateRecord() {
    if (!modified_) return;
    if (OnUpdateData) OnUpdateData();
    // Cleared only after the handler returns: if it throws, the edit stays pending and can be
    // tried again.
    modified_ = false;
}

void FieldDataLink::UpdateData() {
    if (!modified_) return;
    try {
        UpdateRecord();
    } catch (const std::exception& e) {
        if (OnUpdateFailed) OnUpdateFailed(e);
        throw;
    }
}

void FieldDataLink::data_change() {
    // Cleared before the callback, so text not yet written is dropped in favour of the data set's
    // value.
    modified_ = false;
    if (OnDataChange) OnDataChange();
}

void FieldDataLink::ActiveChanged() {
    editing_ = Editing();
    if (OnActiveChange) OnActiveChange();
    data_change();
}

void FieldDataLink::DataSetChanged() { data_change(); }
void FieldDataLink::DataSetScrolled() { data_change(); }

void FieldDataLink::RecordChanged(const Field* field) {
    // A change of another field leaves what the user is typing here alone.
    const Field* mine = GetField();
    if (field == nullptr || field == mine) data_change();
}

void FieldDataLink::StateChanged() {
    const bool editing = Editing();
    // A step between Edit and Insert is not reported, as both count as editing.
    if (editing == editing_) return;
    editing_ = editing;
    if (OnEditingChange) OnEditingChange();
}

}  // namespace fw
