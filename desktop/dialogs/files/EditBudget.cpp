/*
 * Lets the user change the locale of a data file's entry in QSITE. LocaleList reads the LOCALE
 * table. NewLocaleLookup turns that list into a drop-down whose list is a three-column table.
 * TfrmEditBudget shows the entry's read-only name with that lookup, plus the chosen locale's
 * country and language. EditFile runs the dialog on the current QSITE row, or on a row found by
 * name; on Save it writes the locale through StoreSiteLocale and returns the new id, otherwise
 * nothing.
 */
#include "desktop/dialogs/files/EditBudget.h"
#include "desktop/platform/Translation.h"
#include "desktop/platform/DeskFuncs.h"

#include "DataSet.h"
#include "data/UDataModMain.h"

#include <QComboBox>
#include <QScreen>
#include <QHeaderView>
#include <QLayout>
#include <QStandardItemModel>
#include <QTableView>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::desktop {

// Rows come sorted by country, then language, then id. This order becomes the lookup's row order,
// and LocaleChanged reads locales_ by that index.
QList<LocaleInfo> LocaleList(TDMMain &dmMain) {
    QList<LocaleInfo> out;
    for (const auto &r : dmMain.IBDatabase1.rows(
             QStringLiteral("SELECT LOCALEID, LANGUAGE, COUNTRY FROM LOCALE ORDER BY COUNTRY, LANGUAGE, LOCALEID")))
        out.append({r.at(0).toInt(), r.at(1).toString(), r.at(2).toString()});
    return out;
}

namespace {
// A lookup whose list opens maxVisibleItems rows high. (The list's height
// QComboBox works out from the rows of its own column, which the list hides
// here, so that it would open one row high.)
class TLocaleLookup : public QComboBox {
public:
    using QComboBox::QComboBox;
    // Resizes the popup after the base class has placed it, so it holds up to maxVisibleItems rows
    // of the view's default height plus whatever the popup adds around the viewport. Example: 25
    // rows of 20 pixels with 30 pixels of header and frame give a 530-pixel popup.
    void showPopup() override {
        QComboBox::showPopup();
        auto *list = qobject_cast<QTableView *>(view());
        QWidget *popup = list ? list->window() : nullptr;
        // When the view has no popup window of its own, there is nothing to resize.
        if (!popup || popup == window() || !list->viewport()) return;
        const int rows = std::min(maxVisibleItems(), model()->rowCount());
        const int extra = popup->height() - list->viewport()->height(); // header, frame, margins
        QRect g = popup->geometry();
        g.setHeight(extra + rows * list->verticalHeader()->defaultSectionSize());
        // Kept on the screen: moved up as far as it must, cut only when the
        // screen is lower than the list.
        const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect();
        const auto place = [&] {
            if (screen.isValid()) {
                // A popup that runs past the screen's bottom is moved up; only if its top then
                // lies above the screen is it cut.
                if (g.bottom() > screen.bottom()) g.moveBottom(screen.bottom());
                if (g.top() < screen.top()) g.setTop(screen.top());
            }
            popup->setGeometry(g);
            if (popup->layout()) popup->layout()->activate();
        };
        place();
        // What the popup's own parts took beyond that height (its scroll arrows).
        if (const int missing = rows * list->verticalHeader()->defaultSectionSize() - list->viewport()->height(); missing > 0) {
            // Measured after the layout has run: the viewport came out short by this many pixels,
            // so the popup grows by that amount and is placed again.
            g.setHeight(g.height() + missing);
            place();
        }
        // Keeps the chosen row in view after the resize.
        if (list->currentIndex().isValid()) list->scrollTo(list->currentIndex());
    }
};
} // namespace

QComboBox *NewLocaleLookup(const QList<LocaleInfo> &locales, QWidget *parent) {
    auto *box = new TLocaleLookup(parent);
    // A fourth column, hidden in the list, is the text the closed box shows.
    auto *model = new QStandardItemModel(0, 4, box);
    model->setHorizontalHeaderLabels({Translate(QStringLiteral("LocaleID")), Translate(QStringLiteral("Language")),
                                      Translate(QStringLiteral("Country"))});
    for (const LocaleInfo &l : locales) {
        // Column 0 and the shown column 3 both carry the locale id in UserRole; with model column
        // 3, that is what currentData and findData see. A locale 7 with language Lang and country
        // Land shows as "7 - Lang, Land".
        auto *id = new QStandardItem(QString::number(l.localeId));
        id->setData(l.localeId, Qt::UserRole);
        auto *shown = new QStandardItem(QStringLiteral("%1 - %2, %3").arg(l.localeId).arg(l.language, l.country));
        shown->setData(l.localeId, Qt::UserRole);
        model->appendRow({id, new QStandardItem(l.language), new QStandardItem(l.country), shown});
    }
    auto *view = new QTableView;
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->verticalHeader()->hide();
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // the last column takes the width left
    // Rows of one line of text: 25 of them fit on a 768-pixel screen.
    view->verticalHeader()->setMinimumSectionSize(1);
    // With the minimum section size lowered to 1, the default row height is one line of text plus
    // 4 pixels.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    view->horizontalHeader()->setStretchLastSection(true);
    box->setModel(model);
    box->setView(view);
    box->setModelColumn(3);
    view->hideColumn(3);
    box->setMaxVisibleItems(25);
    view->setMinimumWidth(360);
    return box;
}

TfrmEditBudget::TfrmEditBudget(TDMMain &dmMain, const QString &name, int localeId, QWidget *parent)
    : QDialog(parent), locales_(LocaleList(dmMain)) {
    setWindowTitle(QStringLiteral("Edit File"));
    auto *outer = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    Name = new QLineEdit(name);
    Name->setReadOnly(true);
    form->addRow(QStringLiteral("Name"), Name);
    Locale = NewLocaleLookup(locales_);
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
    // findData gives -1 for an id not in the list, which leaves no locale chosen and the labels
    // empty. The explicit LocaleChanged call covers an index that did not change, because that
    // emits no signal.
    Locale->setCurrentIndex(Locale->findData(localeId));
    LocaleChanged();
}

// Gives 0 when no locale is chosen, since the data is then invalid.
int TfrmEditBudget::chosenLocale() const { return Locale->currentData().toInt(); }

void TfrmEditBudget::LocaleChanged() {
    const int i = Locale->currentIndex();
    // Row i of the lookup is locales_[i], because NewLocaleLookup appended the locales in list
    // order.
    Country->setText(i >= 0 ? locales_.at(i).country : QString());
    Language->setText(i >= 0 ? locales_.at(i).language : QString());
}

void StoreSiteLocale(TDMMain &dmMain, int localeId) {
    kv::db::Table &site = dmMain.TableQsite;
    // This row only: a post of the table would change every row of the name.
    const QString name = site.fieldByName(QStringLiteral("NAME")).asString();
    const QString path = site.fieldByName(QStringLiteral("PATHNAME")).asString();
    // IS NOT DISTINCT FROM also matches a null NAME or PATHNAME, and ROWS 1 limits the update to a
    // single row.
    dmMain.IBDatabase1.execute(QStringLiteral("UPDATE QSITE SET LOCALEID = ? WHERE NAME IS NOT DISTINCT FROM ? AND "
                                              "PATHNAME IS NOT DISTINCT FROM ? ROWS 1"),
                               {localeId, name, path});
    // The table is reread so it shows the new LOCALEID, then moved back to the same row.
    site.refresh();
    site.locate(QStringList{QStringLiteral("NAME"), QStringLiteral("PATHNAME")}, QVariantList{name, path});
}

std::optional<int> EditFile(TDMMain &dmMain, QWidget *parent) {
    kv::db::Table &site = dmMain.TableQsite;
    if (!site.active()) site.open();
    // With no current row, nothing is edited.
    if (site.eof()) return std::nullopt;
    const QString name = site.fieldByName(QStringLiteral("NAME")).asString();
    TfrmEditBudget dlg(dmMain, name, site.fieldByName(QStringLiteral("LOCALEID")).asInteger(), parent);
    // Cancel, or Save with no locale chosen, stores nothing.
    if (dlg.exec() != QDialog::Accepted || dlg.Locale->currentIndex() < 0) return std::nullopt;
    const int id = dlg.chosenLocale();
    StoreSiteLocale(dmMain, id);
    return id;
}

std::optional<int> EditFile(TDMMain &dmMain, const QString &name, QWidget *parent) {
    kv::db::Table &site = dmMain.TableQsite;
    if (!site.active()) site.open();
    site.refresh();
    // A row with that name becomes current, and the edit applies to that row.
    if (!site.locate(QStringLiteral("NAME"), name)) return std::nullopt;
    return EditFile(dmMain, parent);
}

} // namespace kv::desktop
