// Data links: how a grid or a data-aware control follows a data set. A DataSource
// names the data set that controls show (several controls share one source, and the
// source can be pointed at another set); a DataLink attaches one control to a source
// and hears the set's changes; a FieldDataLink follows one field of the current record.
//
// Lifetimes (main thread only, like the data sets): a data set must outlive the
// sources that name it; a source may be destroyed before its links (they then show
// nothing), and a link detaches itself when destroyed.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "fw/dataset.h"

namespace fw {

class DataLink;

class DataSource {
public:
    DataSource() = default;
    explicit DataSource(DataSet* data_set) { SetDataSet(data_set); }
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;
    ~DataSource();

    DataSet* GetDataSet() const noexcept { return data_set_; }
    // Moves every link to the new set (null: none); they hear ActiveChanged.
    void SetDataSet(DataSet* data_set);
    // Whether a link's Edit may put a browsing data set into edit state.
    bool AutoEdit = true;
    DataSetState State() const { return data_set_ ? data_set_->State() : DataSetState::Inactive; }

private:
    friend class DataLink;
    DataSet* data_set_ = nullptr;
    std::vector<DataLink*> links_;
};

// Override the protected hooks to hear the data set; each runs on the data set's own
// notification (not while its controls are disabled).
class DataLink {
public:
    DataLink();
    DataLink(const DataLink&) = delete;
    DataLink& operator=(const DataLink&) = delete;
    virtual ~DataLink();

    void SetDataSource(DataSource* source);
    DataSource* GetDataSource() const noexcept { return source_; }
    DataSet* GetDataSet() const noexcept { return source_ ? source_->GetDataSet() : nullptr; }
    // The data set exists and is open.
    bool Active() const;
    bool Editing() const;  // in edit or insert state
    bool ReadOnly = false;
    // Puts the data set into edit state when it may (the link is not read-only and, for
    // a browsing set, the source allows automatic editing); true when the set is in
    // edit or insert state afterwards. A refusal of the set (an event raising) is false.
    virtual bool Edit();

protected:
    virtual void ActiveChanged() {}
    virtual void DataSetChanged() {}
    virtual void DataSetScrolled() {}
    virtual void RecordChanged(const Field* /*field*/) {}
    virtual void StateChanged() {}
    // The set is about to post: write what the control holds that the fields do not
    // have yet; raise to abandon the post.
    virtual void UpdateData() {}

private:
    friend class DataSource;
    class Listener : public DataSetObserver {
    public:
        explicit Listener(DataLink& link) : link_(link) {}
        void ActiveChanged(DataSet&) override { link_.ActiveChanged(); }
        void DataSetChanged(DataSet&) override { link_.DataSetChanged(); }
        void DataSetScrolled(DataSet&) override { link_.DataSetScrolled(); }
        void RecordChanged(DataSet&, const Field* field) override { link_.RecordChanged(field); }
        void StateChanged(DataSet&) override { link_.StateChanged(); }
        void UpdateRecord(DataSet&) override { link_.UpdateData(); }

    private:
        DataLink& link_;
    };
    void attach_to(DataSet* data_set);
    void source_gone() noexcept;

    DataSource* source_ = nullptr;
    DataSet* observed_ = nullptr;
    Listener listener_;
};

// One field of the current record, by name (looked up afresh on every use, so it
// follows the set's structure).
class FieldDataLink : public DataLink {
public:
    void SetFieldName(std::string name);
    const std::string& FieldName() const noexcept { return field_name_; }
    Field* GetField() const;
    // The link is active, not read-only, the field exists and is not read-only.
    bool CanModify() const;
    // As DataLink::Edit, but only when CanModify.
    bool Edit() override;
    // The control's text differs from the field's (set by the control as the user types).
    bool Modified() const noexcept { return modified_; }
    void SetModified() noexcept { modified_ = true; }
    // Shows the field's value again (OnDataChange) and forgets the control's changes.
    void Reset();
    // Writes a modified control's text into the field (OnUpdateData); a failure raises
    // and leaves the link modified.
    void UpdateRecord();

    std::function<void()> OnDataChange;     // the value to show changed (record, set or field)
    std::function<void()> OnEditingChange;  // Editing() changed
    std::function<void()> OnActiveChange;   // the set opened or closed
    std::function<void()> OnUpdateData;     // write the control's value into the field
    // The set's post wrote a modified control's value and the field (or OnUpdateData)
    // refused it: the control shows the error and takes the focus; the post is then
    // abandoned with the same error. Without a handler the error just propagates.
    std::function<void(const std::exception&)> OnUpdateFailed;

protected:
    void ActiveChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled() override;
    void RecordChanged(const Field* field) override;
    void StateChanged() override;
    void UpdateData() override;

private:
    void data_change();
    std::string field_name_;
    bool modified_ = false;
    bool editing_ = false;
};

// A control that shows one field of a data source: its link and the calls that bind it.
// The control's show step runs on every change of the value and of the set's state.
class FieldBound {
public:
    FieldBound(const FieldBound&) = delete;
    FieldBound& operator=(const FieldBound&) = delete;

    void SetDataSource(DataSource* source) { link_.SetDataSource(source); }
    DataSource* GetDataSource() const { return link_.GetDataSource(); }
    void SetDataField(std::string name) { link_.SetFieldName(std::move(name)); }
    const std::string& DataField() const { return link_.FieldName(); }
    FieldDataLink& link() noexcept { return link_; }

protected:
    explicit FieldBound(const std::function<void()>& show) {
        link_.OnDataChange = show;
        link_.OnActiveChange = show;
    }
    ~FieldBound() = default;

    FieldDataLink link_;
};

}  // namespace fw
