#pragma once
// The new-transaction form (TfrmNewTrans): one labelled edit per column of a
// PERSONAL row that is being edited. The keys and change markers (TRANS_ID,
// FITID, DIRTY, DELETED) are shown read-only; "OK" writes the typed values
// into the row (the caller posts it), "Cancel" leaves it to the caller.
#include <QDialog>
#include <QHash>
#include <functional>

class QLineEdit;
namespace kv::db { class DataSet; }

namespace kv::desktop {

class TfrmNewTrans : public QDialog {
    Q_OBJECT
public:
    // The columns of the form, in their order.
    static const QStringList &FieldNames();
    // The columns shown but never written by the form.
    static const QStringList &ReadOnlyFields();

    TfrmNewTrans(kv::db::DataSet &row, QWidget *parent = nullptr);
    QLineEdit *Edit(const QString &field) const { return edits_.value(field); }
    // The category button ("..."): the caller's category choice for this row.
    std::function<void()> ChooseCategory;
    // Writes the typed values into the row; a value the column refuses is
    // told and the form stays open.
    void btnOKClick();
    // Shows the row's values again (after the category button).
    void ReadRow();

private:
    kv::db::DataSet &row_;
    QHash<QString, QLineEdit *> edits_;
};

} // namespace kv::desktop
