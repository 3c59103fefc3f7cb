#pragma once
// The category dialog "Category": one CATEGORY row's main category (TYPE,
// an editable drop-down), type (TYPEMAIN, "Expenses" or "Income") and sub
// category (CATEGORY). OK is enabled only while all three are filled in.
#include <QDialog>
#include <QHash>
#include <QStringList>
#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;
namespace kv::db { class DataSet; }


namespace kv::desktop {

class TDM;

class TfrmMainCat : public QDialog {
    Q_OBJECT
public:
    // mainCategories fill the "Main category" drop-down.
    TfrmMainCat(const QStringList &mainCategories, QWidget *parent = nullptr);
    // Shows the row's values; on OK they are written back into the row.
    void ReadFrom(kv::db::DataSet &category);
    void WriteTo(kv::db::DataSet &category) const;
    // Enables OK when the trimmed main category, type and sub category are
    // all non-empty.
    void UpdateOK();
    // The boxes take no more characters than their columns hold (column
    // name to width, kv::db::textColumnWidths).
    void SetWidths(const QHash<QString, int> &widths);
    // Run on OK, after the values are written into the row: a store that
    // raises is told in a box, and the dialog stays open with its text.
    std::function<void()> Store;

    QComboBox *cbMainCategory;
    QComboBox *cbType;
    QLineEdit *edtCategory;
    QPushButton *btnOK;
    QPushButton *btnCancel;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void OKClick();
    kv::db::DataSet *row_ = nullptr;
};

// Every distinct TYPE of the whole CATEGORY table, in table order.
QStringList MainCategories(TDM &dm);
// The widths of CATEGORY's text columns.
QHash<QString, int> CategoryWidths(TDM &dm);

// Shows the dialog on a CATEGORY row in insert or edit; true when the user
// pressed OK (the row then holds the three values) and store, when given,
// succeeded (a store that raises keeps the dialog open).
bool ShowMainCatWindow(QWidget *parent, kv::db::DataSet &category, const QStringList &mainCategories,
                       const QHash<QString, int> &widths = {}, const std::function<void()> &store = {});

} // namespace kv::desktop
