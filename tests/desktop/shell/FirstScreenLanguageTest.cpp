// The first screen in German and French with the shipped catalogues and the
// program's own translation exclusions: the account commands, the period
// boxes of the Home page and the register, the register's column headers,
// the calendars' day and month names, the event editor's date (the data
// file's own date text, whatever the language) and the logon window's title.
#include "MainFormFixture.h"

#include "desktop/dialogs/events/EventEditor.h"
#include "desktop/program/ProgramEntry.h"

#include "desktop/dialogs/users/UPassword.h"
#include "desktop/pages/calendar/Scheduler.h"
#include "desktop/pages/home/HomePage.h"
#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Translation.h"
#include "desktop/widgets/DateBox.h"

#include "IniFile.h"
#include "KnownFolders.h"
#include "data/Funcs.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QTreeView>
#include <QLabel>
#include <QToolButton>

using namespace kv::desktop;
using kv::desktop::test::MainFormTest;
using kv::desktop::test::Road;

TEST_F(MainFormTest, FirstScreenTextsAndNamesFollowTheLanguage) {
    struct Case {
        int language;
        QStringList texts; // New Account, Edit/Delete Account, the two period boxes, logon title
        const char *december, *monday;
        QStringList headers; // some of the register's column headers
    };
    const Case cases[] = {
        {25, {"Neues Konto", "Konto bearbeiten", "Alle Zeiträume", "Alle Zeiträume", "Anmeldung"}, "Dezember", "Montag",
         {"Datum", "Empfänger", "Zahlung", "Einzahlung", "Saldo"}},
        {22, {"Nouveau compte", "Modifier le compte", "Toutes les dates", "Toutes les dates", "Connexion"}, "décembre",
         "lundi", {"Date", "Bénéficiaire", "Paiement", "Dépôt", "Solde"}},
    };
    // As the program runs: combo boxes, item views and spin and date boxes
    // hold data, so only what the program marked as its own in them is
    // translated.
    RegisterTranslationExclusions();
    qputenv("KESTROVA_LOCALEFOLDER", QByteArray(KV_DESKTOP_LOCALE));
    QDir().mkpath(GetAppPath("Datamain"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.december);
        kv::platform::IniFile(GetAppPath("Datamain") + "/Kestrova.ini").WriteInteger("Languages", GetMyComputername(), c.language);
        Road road;
        auto form = startedForm(road);
        ASSERT_TRUE(form);
        auto *home = qobject_cast<THomePage *>(form->Page("TabHome"));
        ASSERT_TRUE(home);
        auto *registerPeriod = form->Page("TabPersonal")->findChild<QComboBox *>("ComboPeriod");
        ASSERT_TRUE(registerPeriod);
        TfrmPassword logon;
        EXPECT_EQ((QStringList{form->RibbonButton("btnNewAccount")->text(), form->RibbonButton("btnEditAccount")->text(),
                               home->findChild<QComboBox *>("cxComboBox1")->itemText(0), registerPeriod->itemText(0),
                               logon.windowTitle()}),
                  c.texts);
        QStringList headers;
        const QTreeView *grid = form->Page("TabPersonal")->findChild<QTreeView *>("ViewTrans2");
        ASSERT_TRUE(grid);
        for (int c = 0; c < grid->header()->count(); ++c) headers << grid->model()->headerData(c, Qt::Horizontal).toString();
        for (const QString &h : c.headers) EXPECT_TRUE(headers.contains(h)) << h.toStdString() << " in " << headers.join(", ").toStdString();
        // The event editor's date box shows the date as the data file writes
        // dates, to be typed over in that order; its captions are translated.
        TCalendarEvent event;
        event.start = QDateTime(QDate(2026, 12, 16), QTime(9, 0));
        event.finish = event.start.addSecs(1800);
        TfrmEventEditor editor(event, nullptr, form->Services().Formats());
        const auto *dateBox = editor.findChild<TDateBox *>("deStart");
        ASSERT_TRUE(dateBox);
        EXPECT_EQ(dateBox->text(), QDate(2026, 12, 16).toString(EditDateFormat(form->Services().Formats())));
        EXPECT_EQ(editor.RecurrenceText()->text(), Translate(QStringLiteral("Does not recur")));
        EXPECT_NE(editor.RecurrenceText()->text(), QStringLiteral("Does not recur"));
        // Day and month names from the language's locale.
        TScheduler *calendar = home->Calendar();
        EXPECT_EQ(calendar->Navigator()->locale().monthName(12), QString::fromUtf8(c.december));
        EXPECT_EQ(calendar->View()->locale().dayName(1), QString::fromUtf8(c.monday));
        calendar->ShowTab(QStringLiteral("Month"));
        calendar->Navigator()->setSelectedDate(QDate(2026, 12, 15));
        EXPECT_TRUE(calendar->findChild<QLabel *>("SchedulerTitle")->text().contains(QString::fromUtf8(c.december), Qt::CaseInsensitive))
            << calendar->findChild<QLabel *>("SchedulerTitle")->text().toStdString();
        // At the size of a 1366x768 screen the Home bar still holds the Theme selector.
        form->SetActivePage("TabHome");
        form->resize(1358, 728);
        QApplication::processEvents();
        EXPECT_TRUE(form->SkinCombo2()->isVisible());
        QDir().mkpath("pictures");
        form->grab().save(QStringLiteral("pictures/first-screen-%1.png").arg(c.language));
        form.reset();
        ResetLanguage();
    }
    qunsetenv("KESTROVA_LOCALEFOLDER");
}
