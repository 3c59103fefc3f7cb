/*
 * Shows a dialog for choosing the locale of a named QSITE entry and writes the choice back.
 * LocaleList reads every LOCALE row sorted by country, language and id, and the constructor adds
 * combo items in that same order, so a combo index is also an index into locales_, which
 * LocaleChanged relies on. EditFile reads the current LOCALEID, runs the dialog and, on Save with
 * a locale selected, updates QSITE and refreshes its open dataset.
 */
#include "desktop/EditBudget.h"
#include "desktop/DeskFuncs.h"

#include "tamberlin/data/UDataModMain.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::desktop {

QList<LocaleInfo> LocaleList(TDMMain &dmMain) {
    QList<LocaleInfo> out;
    // Columns are read by position: 0 is the id, 1 the language, 2 the country.
    for (const auto &r : dmMain.IBDatabase1.rows(
             QStringLiteral("SELECT LOCALEID, LANGUAGE, COUNTRY FROM LOCALE ORDER BY COUNTRY, LANGUAGE, LOCALEID")))
        out.append({r.at(0).toInt(), r.at(1).toString(), r.at(2).toString()});
    return out;
}

// locales_ is filled in the initializer list because the body's loop builds the combo items from
// it.
TfrmEditBudget::TfrmEditBudget(TDMMain &dmMain, const QString &name, int localeId, QWidget *parent)
    : QDialog(parent), locales_(LocaleList(dmMain)) {
    setWindowTitle(QStringLiteral("Edit File"));
    auto *outer = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    Name = new QLineEdit(name);
    Name->setReadOnly(true);
    form->addRow(QStringLiteral("Name"), Name);
    Locale = new QComboBox;
    Locale->setMaxVisibleItems(25);
    for (const LocaleInfo &l : locales_)
        Locale->addItem(QString::number(l.localeId) + QStringLiteral("  ") + l.language + QStringLiteral("  ") + l.country,
                        l.localeId);
    form->addRow(QStringLiteral("Locale ID"), Locale);
    Country = new QLabel;
    Language = new QLabel;
    form->addRow(QStringLiteral("Country"), Country);
    form->addRow(QStringLiteral("Language"), Language);
    outer->addLayout(form);
    auto *buttons = new QHBoxLayout;
    auto *save = new QPushButton(QStringLiteral("Save"));
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    save->setDefault(true);
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    outer->addLayout(buttons);
    connect(save, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(Locale, &QComboBox::currentIndexChanged, this, [this] { LocaleChanged(); });
    SetLanguage(this);
    // findData gives -1 when localeId is not listed (for example 0 from a missing or NULL
    // LOCALEID), which leaves no item selected.
    Locale->setCurrentIndex(Locale->findData(localeId));
    // Called directly because setting the index it already has emits no signal: the first addItem
    // already selected index 0, so a locale at index 0 would otherwise leave both labels blank.
    LocaleChanged();
}

// Reads the id stored as item data; with no selection this gives 0.
int TfrmEditBudget::chosenLocale() const { return Locale->currentData().toInt(); }

void TfrmEditBudget::LocaleChanged() {
    const int i = Locale->currentIndex();
    // Index -1 means no selection, which clears both labels.
    Country->setText(i >= 0 ? locales_.at(i).country : QString());
    Language->setText(i >= 0 ? locales_.at(i).language : QString());
}

std::optional<int> EditFile(TDMMain &dmMain, const QString &name, QWidget *parent) {
    // FIRST 1 takes one row when several links share a name; a NULL or absent value turns into 0.
    const QVariant current =
        dmMain.IBDatabase1.scalar(QStringLiteral("SELECT FIRST 1 LOCALEID FROM QSITE WHERE NAME = ?"), {name});
    TfrmEditBudget dlg(dmMain, name, current.toInt(), parent);
    if (dlg.exec() != QDialog::Accepted || dlg.Locale->currentIndex() < 0) return std::nullopt;
    const int id = dlg.chosenLocale();
    // Updates every QSITE row with this name, not just the one whose locale was shown.
    dmMain.IBDatabase1.execute(QStringLiteral("UPDATE QSITE SET LOCALEID = ? WHERE NAME = ?"), {id, name});
    // Refreshed only when open, so the visible table shows the new locale.
    if (dmMain.TableQsite.active()) dmMain.TableQsite.refresh();
    return id;
}

} // namespace kv::desktop
