// The windows beyond the first screen in German and French: the Budget page,
// the register's bar, menu and balance, the event editor, the Graph window
// and the month names of charts and report grids. Every program text a
// translated window shows comes from the catalogue; the user's data stays as
// typed. The register's columns are wide enough for their translated captions.
#include "MainFormFixture.h"

#include "desktop/dialogs/events/EventEditor.h"
#include "desktop/pages/budget/Budget.h"
#include "desktop/pages/budget/BudgetPage.h"
#include "desktop/pages/reports/Graphs.h"
#include "desktop/pages/reports/ReportsPage.h"
#include "desktop/pages/reports/ReportsWindow.h"
#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Translation.h"
#include "desktop/program/ProgramEntry.h"
#include "desktop/shell/NavBar.h"
#include "desktop/widgets/GroupedGrid.h"

#include "Clock.h"
#include "IniFile.h"
#include "KnownFolders.h"
#include "data/Funcs.h"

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
#include <QLabel>
#include <QToolButton>
#include <QTreeView>

using namespace kv::desktop;
using kv::desktop::test::MainFormTest;
using kv::desktop::test::Road;

namespace {

// The translations a catalogue file holds (its msgstr texts).
QSet<QString> translationsIn(const QString &moFile) {
    QFile f(moFile);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray d = f.readAll();
    auto word = [&](qsizetype at) { return at + 4 <= d.size() ? qFromLittleEndian<quint32>(d.constData() + at) : 0u; };
    QSet<QString> values;
    const quint32 count = word(8), table = word(16);
    for (quint32 i = 0; i < count; ++i) {
        const quint32 len = word(table + i * 8), off = word(table + i * 8 + 4);
        values.insert(QString::fromUtf8(d.mid(off, len)));
    }
    return values;
}

// Texts of labels, buttons and actions under root that were left as written
// in the code: neither the catalogue's translation nor a text it translates.
QStringList untranslated(QObject *root) {
    static const QStringList same = {"OK", "...", "#", "»", "Budget", "Date", "Type", "Total", "Expand"};
    const QSet<QString> translations = translationsIn(CatalogueFile(UsedLanguage()));
    QStringList left;
    auto check = [&](QObject *o) {
        const QVariant source = o->property("kvSource.text");
        if (!source.isValid()) return;
        const QString s = source.toString();
        if (o->property("text").toString() != s || same.contains(s) || translations.contains(s)) return;
        bool letters = false;
        for (QChar c : s) letters = letters || c.isLetter();
        if (letters) left << s;
    };
    check(root);
    for (QObject *o : root->findChildren<QObject *>()) check(o);
    left.removeDuplicates();
    return left;
}

} // namespace

class PagesLanguageTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        kv::Clock::setFixed(QDateTime(QDate(2024, 3, 15), QTime(12, 0)));
        RegisterTranslationExclusions();
        qputenv("KESTROVA_LOCALEFOLDER", QByteArray(KV_DESKTOP_LOCALE));
        QDir().mkpath(GetAppPath("Datamain"));
    }
    void TearDown() override {
        ResetLanguage();
        qunsetenv("KESTROVA_LOCALEFOLDER");
        kv::Clock::reset();
    }
    std::unique_ptr<TMainForm> startIn(int language, Road &road) {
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
        EXPECT_EQ(budget->BarMonth->itemText(11), c.december);
        EXPECT_EQ(budget->Panels[1].OverspentText->text(), c.overspent);
        EXPECT_TRUE(budget->Panels[1].Caption->text().startsWith(c.march, Qt::CaseInsensitive))
            << budget->Panels[1].Caption->text().toStdString();
        form->NavBar()->SetGroupVisible(QStringLiteral("dxNavBar1GroupBudgets"), true);
        form->NavBar()->SetActiveGroup(2);
        QApplication::processEvents();
        QStringList groups;
        const QAbstractItemModel *bm = budget->Grid->View()->model();
        for (int r = 0; r < bm->rowCount(); ++r) groups << bm->index(r, 0).data().toString();
        EXPECT_TRUE(std::any_of(groups.begin(), groups.end(), [&](const QString &g) { return g.contains(c.expenses); }))
            << groups.join(" | ").toStdString();
        EXPECT_EQ(untranslated(budget), QStringList());

        // The register: its bar, its "»" menu's sources, the balance label.
        QWidget *reg = form->Page("TabPersonal");
        EXPECT_EQ(reg->findChild<QToolButton *>("btnExpand")->text(), c.expand);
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
            if (grid->header()->sectionSize(s) < 30 || grid->isColumnHidden(s)) continue;
            EXPECT_GE(grid->header()->sectionSize(s), grid->header()->fontMetrics().horizontalAdvance(caption))
                << caption.toStdString();
        }

        // The event editor.
        TCalendarEvent event;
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
        reports->HandleReportClick(0); // the accounts' summary: its chart's title
        EXPECT_EQ(reports->Reports->Chart->chart()->title(), c.accounts);
        reports->HandleReportClick(6); // Spending over Time
        TfrmGraphs *graphs = reports->ShowGraph();
        EXPECT_EQ(graphs->ComboReport->itemText(1), c.barDiagram);
        const QAbstractItemModel *rm = reports->Reports->Table->View()->model();
        QStringList months;
        for (int r = 0; r < rm->rowCount(); ++r) months << rm->index(r, 0).data().toString();
        ASSERT_FALSE(months.isEmpty());
        const QLocale language(c.language == 25 ? QLocale::German : QLocale::French);
        QStringList names;
        for (int m = 1; m <= 12; ++m) names << language.standaloneMonthName(m, QLocale::ShortFormat);
        for (const QString &month : months)
            EXPECT_TRUE(names.contains(month.section(u' ', 0, 0))) << month.toStdString();
        graphs->close();

        QDir().mkpath("pictures");
        form->SetActivePage("TabBudget");
        form->resize(1358, 728);
        QApplication::processEvents();
        form->grab().save(QStringLiteral("pictures/budget-page-%1.png").arg(c.language));
        form.reset();
        ResetLanguage();
    }
}
