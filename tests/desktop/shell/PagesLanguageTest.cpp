// The windows beyond the first screen in German and French: the Budget page,
// the register's bar, menu and balance, the event editor, the Graph window
// and the month names of charts and report grids. Every program text a
// translated window shows comes from the catalogue; the user's data stays as
// typed. The register's columns are wide enough for their translated captions.
#include "MainFormFixture.h"

#include "desktop/dialogs/accounts/AccountStore.h"
#include "desktop/dialogs/accounts/EditAccount.h"
#include "desktop/dialogs/calculators/LoanCalculator.h"
#include "desktop/dialogs/calculators/MortgageCalculator.h"
#include "desktop/dialogs/calculators/VatCalculator.h"
#include "desktop/dialogs/events/EventEditor.h"
#include "desktop/dialogs/events/RecurrenceEditor.h"
#include "desktop/dialogs/export/UExport.h"
#include "desktop/dialogs/files/FileManager.h"
#include "desktop/dialogs/files/NewDataFile.h"
#include "desktop/dialogs/import/ImportCat.h"
#include "desktop/dialogs/import/ImportQIF.h"
#include "desktop/dialogs/import/ImportRule.h"
#include "desktop/dialogs/import/ImportRuleList.h"
#include "desktop/dialogs/splits/SplitEditor.h"
#include "desktop/dialogs/users/UAdmin.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/platform/Version.h"
#include "desktop/widgets/CellEditors.h"
#include "desktop/widgets/DateBox.h"
#include "desktop/pages/budget/Budget.h"
#include "desktop/pages/calendar/Scheduler.h"
#include "desktop/pages/home/HomePage.h"
#include "desktop/pages/budget/BudgetPage.h"
#include "desktop/pages/reports/Graphs.h"
#include "desktop/pages/reports/ReportsPage.h"
#include "desktop/pages/reports/ReportsWindow.h"
#include "desktop/pages/register/RegisterPage.h"
#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Translation.h"
#include "desktop/program/ProgramEntry.h"
#include "desktop/shell/NavBar.h"
#include "desktop/widgets/GroupedGrid.h"

#include "Clock.h"
#include "IniFile.h"
#include "KnownFolders.h"
#include "data/Datamod.h"
#include "data/FormatSettings.h"
#include "data/Funcs.h"
#include "data/RegisterRows.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QtEndian>
#include <QHeaderView>
#include <QScrollBar>
#include <QLabel>
#include <QToolButton>
#include <QTreeView>
#include <QTableView>
#include <QAbstractSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QValueAxis>
#include <functional>

using namespace kv::desktop;
using kv::desktop::test::MainFormTest;
using kv::desktop::test::Road;

namespace {

// The translations a catalogue file holds (its msgstr texts).
QSet<QString> translationsIn(const QString &moFile) {
    // An unreadable catalogue gives an empty set, so untranslated then reports every untranslated
    // text.
    QFile f(moFile);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray d = f.readAll();
    // word reads a 32-bit little-endian value at a byte offset and gives 0 past the end. A short
    // or damaged file therefore yields no entries instead of reading out of range.
    auto word = [&](qsizetype at) { return at + 4 <= d.size() ? qFromLittleEndian<quint32>(d.constData() + at) : 0u; };
    QSet<QString> values;
    // In the gettext MO header, offset 8 holds the number of strings and offset 16 the offset of
    // the translations table.
    const quint32 count = word(8), table = word(16);
    for (quint32 i = 0; i < count; ++i) {
        // Each table entry is 8 bytes: the string's length, then its offset in the file. An offset
        // beyond the data gives an empty string from mid.
        const quint32 len = word(table + i * 8), off = word(table + i * 8 + 4);
        values.insert(QString::fromUtf8(d.mid(off, len)));
    }
    return values;
}

// Texts of labels, buttons and actions under root that were left as written
// in the code: neither the catalogue's translation nor a text it translates.
QStringList untranslated(QObject *root) {
    // These source texts may appear unchanged in any language. They, and texts without letters,
    // are never reported.
    static const QStringList same = {"OK", "...", "#", "»", "Budget", "Date", "Type", "Total", "Expand"};
    const QSet<QString> translations = translationsIn(CatalogueFile(UsedLanguage()));
    QStringList left;
    auto check = [&](QObject *o) {
        // Only objects carrying the kvSource.text property, the source text the translation layer
        // recorded, are checked. Texts set without the translation layer are skipped.
        const QVariant source = o->property("kvSource.text");
        if (!source.isValid()) return;
        const QString s = source.toString();
        // A text counts as handled if it differs from its source, is in the allowed list, or is
        // itself a translation in the catalogue. Only a shown text equal to an unknown source is
        // kept.
        if (o->property("text").toString() != s || same.contains(s) || translations.contains(s)) return;
        bool letters = false;
        for (QChar c : s) letters = letters || c.isLetter();
        if (letters) left << s;
    };
    // The root is checked as well, because findChildren returns only descendants.
    check(root);
    for (QObject *o : root->findChildren<QObject *>()) check(o);
    // Duplicates are removed so the failure message names each text once.
    left.removeDuplicates();
    return left;
}

} // namespace

class PagesLanguageTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        // The clock is fixed at 15 March 2024, so month names and periods on the pages are the
        // same on every run.
        kv::Clock::setFixed(QDateTime(QDate(2024, 3, 15), QTime(12, 0)));
        RegisterTranslationExclusions();
        // This points the program at the catalogues built with the tests. The Datamain folder is
        // created so startIn can write its ini file there.
        qputenv("KESTROVA_LOCALEFOLDER", QByteArray(KV_DESKTOP_LOCALE));
        QDir().mkpath(GetAppPath("Datamain"));
    }
    void TearDown() override {
        // The language is reset first, so the next test starts in the program's default.
        ResetLanguage();
        qunsetenv("KESTROVA_LOCALEFOLDER");
        kv::Clock::reset();
    }
    std::unique_ptr<TMainForm> startIn(int language, Road &road) {
        // The language number is stored under this computer's name in the Languages section before
        // the form starts. The started form then comes up in that language.
        kv::platform::IniFile(GetAppPath("Datamain") + "/Kestrova.ini").WriteInteger("Languages", GetMyComputername(), language);
        return startedForm(road);
    }
};

TEST_F(PagesLanguageTest, EveryWindowShowsTheProgramsTextsInTheLanguage) {
    struct Case {
        int language;
        QString previousMonth, overspent, december, expenses, balance, expand, barDiagram, subject, minutes, march, accounts;
    };
    const Case cases[] = {
        {25, "Vorheriger Monat", "Überzogen", "Dez", "Ausgaben - ", "Saldo: ", "Erweitern", "Balkendiagramm", "Betreff:",
         "15 Minuten", "März", "Kontenübersicht"},
        {22, "Mois précédent", "Dépassement", "déc.", "Dépenses - ", "Solde : ", "Développer", "Diagramme à barres",
         "Objet :", "15 minutes", "mars", "Synthèse des comptes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        Road road;
        auto form = startIn(c.language, road);
        ASSERT_TRUE(form);

        // The Budget page: its bar, month box, panels and group rows.
        auto *budget = qobject_cast<TfrmBudget *>(qobject_cast<TBudgetPage *>(form->Page("TabBudget"))->Window());
        ASSERT_TRUE(budget);
        EXPECT_EQ(budget->btnLeft->text(), c.previousMonth);
        // Items are zero-based, so item 11 is December, in the short form each language uses.
        EXPECT_EQ(budget->BarMonth->itemText(11), c.december);
        EXPECT_EQ(budget->Panels[1].OverspentText->text(), c.overspent);
        // Panels[1]'s caption begins with March. The check ignores case, because the month's case
        // may differ from the caption's.
        EXPECT_TRUE(budget->Panels[1].Caption->text().startsWith(c.march, Qt::CaseInsensitive))
            << budget->Panels[1].Caption->text().toStdString();
        // The Budget group is made visible and active so its grid is filled with group rows before
        // they are read.
        form->NavBar()->SetGroupVisible(QStringLiteral("dxNavBar1GroupBudgets"), true);
        form->NavBar()->SetActiveGroup(2);
        QApplication::processEvents();
        QStringList groups;
        const QAbstractItemModel *bm = budget->Grid->View()->model();
        for (int r = 0; r < bm->rowCount(); ++r) groups << bm->index(r, 0).data().toString();
        // At least one group row must contain the translated "Expenses - " prefix.
        EXPECT_TRUE(std::any_of(groups.begin(), groups.end(), [&](const QString &g) { return g.contains(c.expenses); }))
            << groups.join(" | ").toStdString();
        EXPECT_EQ(untranslated(budget), QStringList());

        // The register: its bar, its "»" menu's sources, the balance label.
        QWidget *reg = form->Page("TabPersonal");
        EXPECT_EQ(reg->findChild<QToolButton *>("btnExpand")->text(), c.expand);
        // An empty balance label also passes. Otherwise it must start with the translated balance
        // prefix.
        EXPECT_TRUE(reg->findChild<QLabel *>("RegisterBalance")->text().isEmpty() ||
                    reg->findChild<QLabel *>("RegisterBalance")->text().startsWith(c.balance))
            << reg->findChild<QLabel *>("RegisterBalance")->text().toStdString();
        EXPECT_EQ(untranslated(reg), QStringList());
        // Each text column is as wide as its caption, also where another
        // language's widths were stored.
        form->SetActivePage("TabPersonal");
        QApplication::processEvents();
        const QTreeView *grid = reg->findChild<QTreeView *>("ViewTrans2");
        for (int s = 0; s < grid->header()->count(); ++s) {
            const QString caption = grid->model()->headerData(s, Qt::Horizontal).toString();
            // Hidden columns and sections narrower than 30 pixels are skipped. Every other column
            // must be at least as wide as its caption's text.
            if (grid->header()->sectionSize(s) < 30 || grid->isColumnHidden(s)) continue;
            EXPECT_GE(grid->header()->sectionSize(s), grid->header()->fontMetrics().horizontalAdvance(caption))
                << caption.toStdString();
        }

        // The event editor.
        TCalendarEvent event;
        // The event lasts 30 minutes with a 15-minute reminder, so the reminder box must offer the
        // translated "15 minutes".
        event.start = QDateTime(QDate(2024, 3, 15), QTime(9, 0));
        event.finish = event.start.addSecs(1800);
        event.reminderMinutes = 15;
        TfrmEventEditor editor(event);
        const auto labels = editor.findChildren<QLabel *>();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](QLabel *l) { return l->text() == c.subject; }));
        EXPECT_NE(editor.findChild<QComboBox *>("cbReminderMinutesBeforeStart")->findText(c.minutes), -1);
        EXPECT_EQ(untranslated(&editor), QStringList());

        // The Graph window's kinds, and the months of a monthly report and its chart.
        auto *reports = form->findChild<TReportsPage *>();
        ASSERT_TRUE(reports);
        // Report 0 is the accounts summary, whose chart title is checked. Report 6 fills the table
        // whose months are checked below.
        reports->HandleReportClick(0); // the accounts' summary: its chart's title
        EXPECT_EQ(reports->Reports->Chart->chart()->title(), c.accounts);
        reports->HandleReportClick(6); // Spending over Time
        TfrmGraphs *graphs = reports->ShowGraph();
        EXPECT_EQ(graphs->ComboReport->itemText(1), c.barDiagram);
        const QAbstractItemModel *rm = reports->Reports->Table->View()->model();
        QStringList months;
        for (int r = 0; r < rm->rowCount(); ++r) months << rm->index(r, 0).data().toString();
        ASSERT_FALSE(months.isEmpty());
        // Qt's own short standalone month names in the case's language are the reference.
        const QLocale language(c.language == 25 ? QLocale::German : QLocale::French);
        QStringList names;
        for (int m = 1; m <= 12; ++m) names << language.standaloneMonthName(m, QLocale::ShortFormat);
        for (const QString &month : months)
            EXPECT_TRUE(names.contains(month.section(u' ', 0, 0))) << month.toStdString();
        graphs->close();

        // The screenshots are saved for a person to look at; no check reads them.
        QDir().mkpath("pictures");
        form->SetActivePage("TabBudget");
        form->resize(1358, 728);
        QApplication::processEvents();
        form->grab().save(QStringLiteral("pictures/budget-page-%1.png").arg(c.language));
        // The form is destroyed before the language is reset, so the next case starts a fresh form
        // in its own language.
        form.reset();
        ResetLanguage();
    }
}

// The French register at the program's default size on a 1366x768 screen:
// its longer captions push no amount out of sight. Date to Balance lie inside
// the view; every amount cell is whole; every footer sum is whole or cut
// visibly with the whole sum as its tool tip.
TEST_F(PagesLanguageTest, TheFrenchRegisterShowsItsBalanceAndWholeAmountsAtTheDefaultSize) {
    Road road;
    auto form = startIn(22, road);
    ASSERT_TRUE(form);
    // The form is sized to 1200 by 728 before it is shown, and the register shows every date, so
    // all rows and footer sums are present.
    form->resize(1200, 728);
    form->show();
    form->SetActivePage("TabPersonal");
    QApplication::processEvents();
    auto *page = qobject_cast<TRegisterPage *>(form->Page("TabPersonal"));
    ASSERT_TRUE(page);
    page->SetPeriod(TRegisterPeriod::AllDates);
    QApplication::processEvents();
    QTreeView *view = page->findChild<QTreeView *>("ViewTrans2");
    QHeaderView *h = view->header();
    const int balance = page->Column(QStringLiteral("Balance"));
    // A zero scroll maximum means every visible column fits without horizontal scrolling.
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
    // The right edge of the Balance column lies within the viewport's width.
    EXPECT_LE(h->sectionViewportPosition(balance) + h->sectionSize(balance), view->viewport()->width());
    const QAbstractItemModel *m = view->model();
    ASSERT_GT(m->rowCount(), 0);
    for (const char *name : {"Payment", "Deposit", "Balance"}) {
        const int c = page->Column(QString::fromLatin1(name));
        ASSERT_FALSE(view->isColumnHidden(c)) << name;
        for (int r = 0; r < m->rowCount(); ++r) {
            const QString text = m->index(r, c).data().toString();
            // Each amount plus 8 pixels for the cell's margins must fit its column. So "1 234,56
            // €" needs its measured width plus 8.
            EXPECT_LE(view->fontMetrics().horizontalAdvance(text) + 8, h->sectionSize(c)) << name << ' ' << text.toStdString();
        }
    }
    int sums = 0;
    // Only visible footer labels count, and the test expects exactly one: the Balance sum.
    for (QLabel *cell : page->Grid()->Footer()->findChildren<QLabel *>()) {
        if (!cell->isVisible()) continue;
        ++sums;
        const QString whole = page->Grid()->FooterText(balance);
        // A sum shown whole must fit its label. A shortened one must end in "..." or U+2026 and
        // carry the whole sum as its tool tip.
        if (cell->text() == whole) {
            EXPECT_LE(cell->fontMetrics().horizontalAdvance(whole), cell->contentsRect().width()) << whole.toStdString();
        } else {
            EXPECT_TRUE(cell->text().endsWith(QStringLiteral("...")) || cell->text().endsWith(QChar(0x2026)))
                << cell->text().toStdString();
            EXPECT_EQ(cell->toolTip(), whole);
        }
        // The label must also lie inside the footer, so no part of the sum is placed out of sight.
        EXPECT_GE(cell->geometry().left(), 0);
        EXPECT_LE(cell->geometry().right(), page->Grid()->Footer()->width());
    }
    EXPECT_EQ(sums, 1);
    QDir().mkpath("pictures");
    form->grab().save(QStringLiteral("pictures/register-french-1200.png"));
}

namespace {

// A text as it reads: without its access key, "&&" as "&", HTML as its text.
QString readable(QString s) {
    // Rich text is reduced to its plain text before the access key is looked for.
    if (Qt::mightBeRichText(s)) s = QTextDocumentFragment::fromHtml(s).toPlainText();
    // AccessKeyAt gives the index of the key's marker. Removing that one character keeps the
    // letter after it.
    if (const int key = AccessKeyAt(s); key >= 0) s.remove(key, 1);
    // "&&" is collapsed after the key is removed, so "Save && &Close" reads "Save & Close".
    return s.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

// Every text window shows or holds for showing, line by line: titles,
// captions, tool tips, place holders, tabs, list and combo box items,
// column headers, spin box suffixes, a grid's empty text, menu items.
void addShown(QWidget *window, QSet<QString> &into) {
    // Texts are split at CR or LF and trimmed. Only lines with at least one letter are kept, so
    // numbers and symbols are never compared.
    auto add = [&](const QString &text) {
        for (const QString &line : readable(text).split(QRegularExpression(QStringLiteral("[\r\n]")))) {
            const QString t = line.trimmed();
            if (std::any_of(t.begin(), t.end(), [](QChar c) { return c.isLetter(); })) into.insert(t);
        }
    };
    // The window itself is put in the list, because findChildren returns only descendants.
    QList<QObject *> all{window};
    all += window->findChildren<QObject *>();
    for (QObject *o : all) {
        if (auto *w = qobject_cast<QWidget *>(o)) {
            // Titles are taken only from top-level windows; every widget gives its tool tip.
            if (w->isWindow()) add(w->windowTitle());
            add(w->toolTip());
        }
        if (auto *l = qobject_cast<QLabel *>(o)) add(l->text());
        if (auto *b = qobject_cast<QAbstractButton *>(o)) add(b->text());
        if (auto *g = qobject_cast<QGroupBox *>(o)) add(g->title());
        if (auto *e = qobject_cast<QLineEdit *>(o)) add(e->placeholderText());
        if (auto *t = qobject_cast<QTabBar *>(o))
            for (int i = 0; i < t->count(); ++i) add(t->tabText(i));
        if (auto *c = qobject_cast<QComboBox *>(o))
            for (int i = 0; i < c->count(); ++i) add(c->itemText(i));
        // List views are skipped because they show no column header. Hidden columns of table and
        // tree views are skipped as well.
        if (auto *v = qobject_cast<QAbstractItemView *>(o); v && v->model() && !qobject_cast<QListView *>(v)) {
            auto *table = qobject_cast<QTableView *>(v);
            auto *tree = qobject_cast<QTreeView *>(v);
            for (int c = 0; c < v->model()->columnCount(); ++c)
                if (!(table && table->isColumnHidden(c)) && !(tree && tree->isColumnHidden(c)))
                    add(v->model()->headerData(c, Qt::Horizontal).toString());
        }
        if (auto *l = qobject_cast<QListWidget *>(o))
            for (int i = 0; i < l->count(); ++i) add(l->item(i)->text());
        if (auto *s = qobject_cast<QAbstractSpinBox *>(o)) {
            // The prefix and suffix are read as properties because the spin box base class has no
            // accessors for them. A missing property gives an empty string, which adds nothing.
            add(s->property("prefix").toString());
            add(s->property("suffix").toString());
            add(s->specialValueText());
        }
        if (auto *a = qobject_cast<QAction *>(o)) add(a->text());
        if (auto *g = qobject_cast<TGroupedGrid *>(o)) add(g->EmptyText());
        // Charts add their title and every axis title.
        if (auto *v = qobject_cast<QChartView *>(o); v && v->chart()) {
            add(v->chart()->title());
            for (QAbstractAxis *axis : v->chart()->axes()) add(axis->titleText());
        }
    }
}

// What a catalogue keeps alike in its language: the texts it translates as
// themselves, and those that fit such a text with places (%1 to %9).
struct Alike {
    QSet<QString> texts;
    QList<QRegularExpression> patterns;
    explicit Alike(const QString &moFile) {
        QFile f(moFile);
        if (!f.open(QIODevice::ReadOnly)) return;
        const QByteArray d = f.readAll();
        auto word = [&](qsizetype at) { return at + 4 <= d.size() ? qFromLittleEndian<quint32>(d.constData() + at) : 0u; };
        // text reads the entry i of the table at the given offset: the length at +0 and the offset
        // at +4, as in translationsIn.
        auto text = [&](quint32 table, quint32 i) {
            return QString::fromUtf8(d.mid(word(table + i * 8 + 4), word(table + i * 8)));
        };
        static const QRegularExpression place(QStringLiteral("%[1-9]"));
        for (quint32 i = 0, count = word(8); i < count; ++i) {
            const QString id = text(word(12), i);
            // Offset 12 holds the originals table and offset 16 the translations table. The empty
            // original is the catalogue's header entry and is skipped. Only texts translated as
            // themselves are kept.
            if (id.isEmpty() || id != text(word(16), i)) continue;
            texts.insert(id);
            // A kept text with places becomes a pattern. For example, "%1 of %2" splits into "", "
            // of ", "", and becomes ^.* of .*$.
            if (id.contains(place)) {
                QStringList parts;
                for (const QString &part : id.split(place)) parts << QRegularExpression::escape(part);
                patterns << QRegularExpression(u'^' + parts.join(QStringLiteral(".*")) + u'$');
            }
        }
    }
    // A text is alike if it is kept whole, or if it fits any pattern built from a kept text with
    // places.
    bool contains(const QString &t) const {
        return texts.contains(t) || std::any_of(patterns.begin(), patterns.end(), [&](const QRegularExpression &p) {
                   return p.match(t).hasMatch();
               });
    }
};

// The texts of a case, and the message boxes it asked, as a box shows them.
struct Seen {
    QSet<QString> texts;
    void add(QWidget *window) { addShown(window, texts); }
    void addMessages(TScriptedDialogs &boxes) {
        for (const auto &asked : boxes.asked) {
            // Only boxes of kind "message" are shown; other questions add no texts.
            if (asked.what != u"message") continue;
            QMessageBox box;
            box.setWindowTitle(asked.title);
            // A real QMessageBox is built with the translated text, so its texts are collected the
            // same way as any window's.
            box.setText(TranslateMessage(asked.text));
            addShown(&box, texts);
        }
        // The asked list is cleared so the next case starts with no messages of its own.
        boxes.asked.clear();
    }
};

} // namespace

// The dialogs and the texts the program composes (message boxes, refusals,
// the register's empty text), in German and French: what each shows in
// English is shown translated, but for the data file's own texts and what
// the catalogue keeps alike in the language.
TEST_F(PagesLanguageTest, EveryDialogAndMessageIsInTheLanguage) {
    const QString checking = QStringLiteral("261001080000000001");
    QMap<int, QMap<QString, QSet<QString>>> seen; // language -> case -> texts
    // 17 is the English run, per the menu test's comment; it supplies the texts German (25) and
    // French (22) are compared with.
    for (int language : {17, 25, 22}) {
        SCOPED_TRACE(language);
        Road road;
        auto form = startIn(language, road);
        ASSERT_TRUE(form);
        TMainForm *f = form.get();
        TScriptedDialogs boxes;
        TScopedDialogs scoped(boxes);
        // The checking account's first transaction by date gives the split editor a row to open.
        const QString row = dataFile(f->DM)
                                .scalar(QStringLiteral("SELECT FIRST 1 TRANS_ID FROM PERSONAL WHERE ACCOUNTID = ? ORDER BY TRANSDATE"),
                                        {checking})
                                .toString();
        QTemporaryDir temp;
        // A window shown modally: its texts, then closed.
        auto modal = [](Seen &s, const std::function<void()> &open) {
            QTimer::singleShot(0, [&s] {
                if (QWidget *w = QApplication::activeModalWidget()) {
                    s.add(w);
                    if (auto *d = qobject_cast<QDialog *>(w)) d->reject();
                }
            });
            open();
        };
        // The refusal of a grid's column, as its editor tells it.
        auto refuse = [](QTreeView *grid, const char *caption, const QString &why) {
            for (int c = 0; c < grid->model()->columnCount(); ++c)
                if (grid->model()->headerData(c, Qt::Horizontal).toString() == Translate(QString::fromLatin1(caption))) {
                    auto *r = qobject_cast<TRefusingDelegate *>(grid->itemDelegateForColumn(c));
                    ASSERT_TRUE(r) << caption;
                    emit r->Refused(why);
                    return;
                }
            ADD_FAILURE() << caption;
        };
        QString dateWhy;
        // Reading "x" as a date fails and fills dateWhy with the refusal text the register case
        // shows.
        ReadFormDate(f->Services().Formats(), QStringLiteral("x"), QDate(2024, 3, 15), &dateWhy);
        const struct {
            const char *name;
            std::function<void(Seen &)> walk;
        } cases[] = {
            {"split editor",
             [&](Seen &s) {
                 TfrmSplit split(f->DM, f->Services(), checking, row, f);
                 s.add(&split);
                 refuse(split.findChild<QTreeView *>("ViewTrans2"), "Payment", QStringLiteral("12.50"));
                 QApplication::processEvents();
                 // AskSplitChange shows a modal question, which modal collects and closes.
                 modal(s, [&] { AskSplitChange(&split, QStringLiteral("$12.50"), QStringLiteral("$10.00")); });
             }},
            {"recurrence", [&](Seen &s) { TfrmRecurrenceEditor r(QDate(2024, 3, 15), std::nullopt, f); s.add(&r); }},
            {"event editor",
             [&](Seen &s) {
                 TCalendarEvent event;
                 event.start = QDateTime(QDate(2024, 3, 15), QTime(21, 0));
                 event.finish = event.start.addSecs(1800);
                 TfrmEventEditor editor(event, f, f->Services().Formats());
                 s.add(&editor);
                 // A default event is added too, so the texts of a new, empty event are collected
                 // as well.
                 TfrmEventEditor fresh(TCalendarEvent{}, f, f->Services().Formats());
                 s.add(&fresh);
                 // A new event of the Home page's calendar, its subject as offered.
                 TScheduler *calendar = qobject_cast<THomePage *>(form->Page(QStringLiteral("TabHome")))->Calendar();
                 // The hook takes the place of the dialog's exec. It collects the dialog's texts
                 // and the subject it offers, and returns Rejected so nothing is stored.
                 calendar->ExecEditor = [&s](TfrmEventEditor &d) {
                     s.add(&d);
                     s.texts.insert(d.findChild<QComboBox *>(QStringLiteral("Subject2"))->currentText());
                     return int(QDialog::Rejected);
                 };
                 calendar->CreateNewEvent(QString(), QDateTime(QDate(2024, 3, 15), QTime(21, 0)),
                                          QDateTime(QDate(2024, 3, 15), QTime(21, 30)), TCalendarEvent{});
             }},
            {"export",
             [&](Seen &s) {
                 TfrmExport w(dataFile(f->DM), f->Services().Formats(), f);
                 s.add(&w);
                 const QString file = temp.filePath(QStringLiteral("out.csv"));
                 // boxes.buttons gives the answers to the questions that follow, so the two
                 // exports are answered with Cancel.
                 boxes.buttons = {QMessageBox::Cancel};
                 w.ExportCSVFile(file); // "Export completed. Open file?"
                 w.ExportCSVFile(file); // "The file exists. Overwrite it?"
                 w.DateStart->setText(QStringLiteral("x"));
                 boxes.buttons = {QMessageBox::Ok};
                 // The export is tried with the invalid date "x", so its refusal message is
                 // collected.
                 w.ExportCSVFile(file); // the date refused
             }},
            {"users", [&](Seen &s) { TfrmAdmin w(dmUser.CBDataBase1, QStringLiteral("admin"), f); s.add(&w); }},
            {"new file",
             [&](Seen &s) {
                 TfrmOpenAddr manager(dmMain, dm);
                 s.add(&manager);
                 // Cancel answers the remove question, so nothing is removed.
                 boxes.buttons = {QMessageBox::Cancel};
                 manager.btnRemoveClick();
                 TfrmNewAddrBook book(manager);
                 s.add(&book);
                 // The folder lies inside the temporary directory and is never created when OK is
                 // clicked.
                 book.Folder = temp.filePath(QStringLiteral("none"));
                 book.Bookname->setText(QStringLiteral("Shop"));
                 book.btnOKClick();
                 TfrmAddrLinkBook link(manager);
                 s.add(&link);
             }},
            {"account wizard",
             [&](Seen &s) {
                 TfrmEditAccount w(f->DM, f->Services(), NewAccountEdit(), QStringLiteral("New Account"), f);
                 s.add(&w);
                 // What is stored stays as written, whatever the language shows.
                 w.cxDBComboBox1->setCurrentIndex(0);
                 w.cbLoanType->setCurrentIndex(2);
                 w.cbPeriod->setCurrentIndex(1);
                 const TAccountEdit e = w.Edit();
                 EXPECT_EQ(e.Text(QStringLiteral("TYPE")), AccountTypes().value(0));
                 EXPECT_EQ(e.Text(QStringLiteral("LOANTYPE")), QStringLiteral("Automobile loan"));
                 EXPECT_EQ(e.Text(QStringLiteral("LOANPERIOD")), QStringLiteral("Months"));
             }},
            {"delete question",
             [&](Seen &) {
                 // The question is asked twice with different first arguments, and the second time
                 // it is answered with Cancel.
                 ConfirmDeleteSelected(0, f);
                 boxes.buttons = {QMessageBox::Cancel};
                 ConfirmDeleteSelected(1, f);
             }},
            {"register",
             [&](Seen &s) {
                 form->SetActivePage(QStringLiteral("TabPersonal"));
                 QWidget *reg = form->Page(QStringLiteral("TabPersonal"));
                 auto *period = reg->findChild<QComboBox *>(QStringLiteral("ComboPeriod"));
                 // Each of its pages shown once, then a month without rows.
                 auto *pages = reg->findChild<QTabWidget *>(QStringLiteral("cxPageControl3"));
                 // The pages are shown from last to first, so each is built once and index 0 ends
                 // up current.
                 for (int i = pages->count() - 1; i >= 0; --i) {
                     pages->setCurrentIndex(i);
                     QApplication::processEvents();
                 }
                 // The last period item gives the month without rows the case expects, so the
                 // grid's empty text appears.
                 period->setCurrentIndex(period->count() - 1);
                 QApplication::processEvents();
                 s.add(reg);
                 QTreeView *grid = reg->findChild<QTreeView *>(QStringLiteral("ViewTrans2"));
                 refuse(grid, "Payment", QStringLiteral("12.50"));
                 refuse(grid, "Date", dateWhy);
                 QApplication::processEvents();
             }},
            {"budget",
             [&](Seen &) {
                 // Both errors are shown as message boxes. Their texts are collected only through
                 // addMessages.
                 ShowError(QString::fromUtf8(EBudgetOutOfRange(kv::Money::max()).what()), f);
                 ShowError(BalanceOutOfRangeMessage(), f);
             }},
            {"import", [&](Seen &s) { TfrmImportQIF w(f->DM, f->Services(), temp.path(), checking, f); s.add(&w); }},
            {"import rules", [&](Seen &s) { TfrmImportRules w(f->DM, f->Services(), f); s.add(&w); }},
            {"import rule", [&](Seen &s) { TfrmImportRule w(f->DM, f->Services(), f); s.add(&w); }},
            {"category import", [&](Seen &s) { TfrmImportCat w(f->DM, checking, f); s.add(&w); }},
            {"mortgage", [&](Seen &s) { TfrmMortgageCalculator w(f->Services(), f); s.add(&w); }},
            {"loan", [&](Seen &s) { TfrmLoanCalculator w(f->Services(), f); s.add(&w); }},
            {"savings", [&](Seen &s) { TfrmSavingsCalculator w(f->Services(), f); s.add(&w); }},
            {"vat", [&](Seen &s) { TfrmVatCalculator w(f->Services(), f); s.add(&w); }},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            Seen s;
            c.walk(s);
            // Queued work is let run before the messages are collected and the case's texts are
            // stored.
            QApplication::processEvents();
            s.addMessages(boxes);
            seen[language][QString::fromLatin1(c.name)] = s.texts;
        }
        form.reset();
        ResetLanguage();
    }
    // The program's name and the data's own texts are the same in every
    // language: accounts, categories, the data files and the locales named
    // (also as a question ends with them).
    QSet<QString> data{ProgramName()};
    // The demo data file is read through a connection of its own. The file list and the locales
    // are read from the main database below.
    auto c = kv::test::connectTo(demo + QStringLiteral("/DATA.FDB"));
    for (const char *sql : {"SELECT NAME FROM ACCOUNTS", "SELECT CATEGORY FROM CATEGORY",
                            "SELECT TRIM(TYPE) || ': ' || TRIM(CATEGORY) FROM CATEGORY"})
        for (const QVariantList &r : c->rows(QString::fromLatin1(sql))) data.insert(r.value(0).toString().trimmed());
    for (const char *sql : {"SELECT NAME FROM QSITE", "SELECT PATHNAME FROM QSITE", "SELECT LANGUAGE FROM LOCALE",
                            "SELECT COUNTRY FROM LOCALE",
                            "SELECT LOCALEID || ' - ' || TRIM(LANGUAGE) || ', ' || TRIM(COUNTRY) FROM LOCALE"})
        for (const QVariantList &r : dmMain.IBDatabase1.rows(QString::fromLatin1(sql))) data.insert(r.value(0).toString().trimmed());
    // Each data text is also kept with "?" appended, because a question may end with a name. The
    // loop runs over a copy because the set grows during it.
    for (const QString &d : QSet<QString>(data)) data.insert(d + u'?');
    // A German or French text is reported when the English run showed it in the same case, the
    // catalogue does not keep it alike, and it is not data.
    for (int language : {25, 22}) {
        // UseLanguage is switched only so that UsedLanguage points at that language's catalogue.
        // It is reset at the end.
        UseLanguage(LanguageName(language));
        const Alike alike(CatalogueFile(UsedLanguage()));
        for (auto it = seen[17].cbegin(); it != seen[17].cend(); ++it) {
            QStringList left;
            for (const QString &t : seen[language].value(it.key()))
                if (it.value().contains(t) && !alike.contains(t) && !data.contains(t)) left << t;
            left.sort();
            EXPECT_EQ(left, QStringList()) << LanguageName(language).toStdString() << ", " << it.key().toStdString();
        }
    }
    UseLanguage(QString());
}

// The menu bar and the register's row menu in English, German and French:
// each menu's items (and the menus themselves) have access keys of their
// own, a letter of the caption as shown.
TEST_F(PagesLanguageTest, EveryMenusAccessKeysAreItsOwnInEachLanguage) {
    for (int language : {17, 25, 22}) {
        SCOPED_TRACE(language);
        Road road;
        auto form = startIn(language, road);
        ASSERT_TRUE(form);
        auto *bar = form->findChild<QMenuBar *>(QStringLiteral("barMenu"));
        ASSERT_TRUE(bar);
        // check calls itself for submenus, so it is held in a std::function. Each call has its own
        // holders, so keys need only differ within one menu.
        std::function<void(const QList<QAction *> &, const QString &)> check = [&](const QList<QAction *> &items,
                                                                                  const QString &where) {
            QHash<QChar, QString> holders;
            for (QAction *a : items) {
                // Separators and disabled items are skipped; every other item must have an access
                // key.
                if (a->isSeparator() || !a->isEnabled()) continue;
                const QString caption = a->text();
                const int at = AccessKeyAt(caption);
                EXPECT_GE(at, 0) << where.toStdString() << ": " << caption.toStdString();
                if (at < 0) continue;
                // The key is the character after the marker, lowercased, so "&File" and "&forward"
                // clash.
                const QChar key = caption.at(at + 1).toLower();
                EXPECT_FALSE(holders.contains(key))
                    << where.toStdString() << ": " << caption.toStdString() << " and " << holders.value(key).toStdString();
                holders.insert(key, caption);
                // A menu's own caption is checked against its siblings first, then its items
                // against each other.
                if (a->menu()) check(a->menu()->actions(), caption);
            }
        };
        check(bar->actions(), QStringLiteral("menu bar"));
        // The register's row menu, as the right mouse button opens it.
        form->SetActivePage(QStringLiteral("TabPersonal"));
        QApplication::processEvents();
        auto *rows = form->Page(QStringLiteral("TabPersonal"))->findChild<QTreeView *>(QStringLiteral("ViewTrans2"));
        ASSERT_TRUE(rows);
        bool opened = false;
        // The timer fires once the menu's loop runs. It checks the open popup and closes it.
        QTimer::singleShot(0, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu) return;
            opened = true;
            check(menu->actions(), QStringLiteral("row menu"));
            menu->close();
        });
        // The check on opened passes only if the signal's handler runs the menu's loop before emit
        // returns.
        emit rows->customContextMenuRequested(QPoint(5, 5));
        EXPECT_TRUE(opened);
        // Each language gets a fresh form, and the language is reset before the next one starts.
        form.reset();
        ResetLanguage();
    }
}
