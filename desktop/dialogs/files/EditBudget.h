#pragma once
// The "Edit File" dialog: the locale of the current data file of the list.
#include <QDialog>
#include <QString>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class TDMMain;

namespace kv::desktop {

// A LOCALE row of the global database.
struct LocaleInfo {
    int localeId = 0;
    QString language, country;
};
// The LOCALE rows, sorted by country (then language).
QList<LocaleInfo> LocaleList(::TDMMain &dmMain);
// A lookup box over the rows, 25 rows at a time, its list with the columns
// "LocaleID", "Language" and "Country"; the box shows the LOCALEID with its
// language and country ("1033 - English, United States") and each entry's
// data is its LOCALEID.
QComboBox *NewLocaleLookup(const QList<LocaleInfo> &locales, QWidget *parent = nullptr);

class TfrmEditBudget : public QDialog {
public:
    // name: the data file (QSITE.NAME; shown read-only); localeId: its LOCALEID.
    TfrmEditBudget(::TDMMain &dmMain, const QString &name, int localeId, QWidget *parent = nullptr);
    int chosenLocale() const;
    QLineEdit *Name = nullptr;
    QComboBox *Locale = nullptr;
    QLabel *Country = nullptr;
    QLabel *Language = nullptr;

private:
    void LocaleChanged();
    QList<LocaleInfo> locales_;
};

// Writes localeId into the current row of TableQsite (and no other of its
// name); that row stays current.
void StoreSiteLocale(::TDMMain &dmMain, int localeId);

// Shows "Edit File" for the current row of TableQsite; on Save writes the
// chosen LOCALEID into that row (and no other of the same name) and returns it
// (the caller re-applies the locale); none on Cancel or without a current row.
std::optional<int> EditFile(::TDMMain &dmMain, QWidget *parent = nullptr);
// The same for the first QSITE row named name.
std::optional<int> EditFile(::TDMMain &dmMain, const QString &name, QWidget *parent = nullptr);

} // namespace kv::desktop
