// The program's own road to the first usable main window: the file manager
// chooses and opens the data file, the logon window logs the user on, both
// answered by code as a user would.
#include "MainFormFixture.h"

#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/dialogs/files/FileManager.h"
#include "desktop/program/StartSteps.h"
#include "desktop/dialogs/users/UPassword.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using namespace kv::desktop;
using kv::desktop::test::MainFormTest;
using kv::desktop::test::Road;

TEST_F(MainFormTest, StartRoadAppliesTheChosenFilesLocale) {
    // Another file listed before the demo one, with another locale: the window
    // must take the locale of the file opened, not of the list's first row.
    {
        auto main = kv::test::connectTo(GetAppPath(QStringLiteral("DataMain/DATAMAIN.FDB")));
        main->execute(QStringLiteral("DELETE FROM QSITE"));
        main->execute(QStringLiteral("INSERT INTO QSITE (NAME, PATHNAME, LOCALEID, CODE) VALUES ('Other', ?, 1033, 'US')"),
                      {demo + QStringLiteral("/")});
        main->execute(QStringLiteral("INSERT INTO QSITE (NAME, PATHNAME, LOCALEID, CODE) VALUES ('demo', ?, 1031, 'US')"),
                      {demo + QStringLiteral("/")});
    }
    ASSERT_NE(DataFileFormatSettings(1031).CurrencyString, DataFileFormatSettings(1033).CurrencyString);
    // The last file opened, as the settings store remembers it.
    SetRegString(QStringLiteral("Control"), QStringLiteral("CurrentAddrBook"), QStringLiteral("DEMO "));

    TScriptedDialogs boxes;
    TScopedDialogs scoped(boxes);
    QStringList seen;
    QTimer user;
    user.setInterval(5);
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || w->property("answered").toBool()) return;
        w->setProperty("answered", true);
        if (auto *files = dynamic_cast<TfrmOpenAddr *>(w)) {
            seen << QStringLiteral("files:") + files->currentName();
            // The main window's status bar counts the list.
            auto *main = dynamic_cast<TMainForm *>(files->parentWidget());
            if (main) seen << main->PanelStatus(2) + u'/' + main->PanelStatus(1);
            files->btnOpenClick();
        } else if (auto *logon = dynamic_cast<TfrmPassword *>(w)) {
            seen << QStringLiteral("logon");
            logon->TheUsername->setText(QStringLiteral("admin"));
            logon->ThePassword->setText(QStringLiteral("demo"));
            logon->btnOK->click();
        } else {
            seen << QStringLiteral("other:") + w->metaObject()->className();
            w->close();
        }
    });
    user.start();
    TMainForm form(dm, dmMain, dmUser, DesktopStartSteps());
    Road road;
    road.wire(form);
    const bool started = form.FormCreate();
    user.stop();
    ASSERT_TRUE(started) << seen.join(u' ').toStdString() << boxes.Messages().join(u'|').toStdString()
                         << road.errors.join(u'|').toStdString();
    EXPECT_EQ(seen, QStringList({QStringLiteral("files:demo"), QStringLiteral("Selected:1/Displayed:2"),
                                 QStringLiteral("logon")}));
    EXPECT_TRUE(boxes.Messages().isEmpty()) << boxes.Messages().join(u'|').toStdString();
    EXPECT_TRUE(road.errors.isEmpty()) << road.errors.join(u'|').toStdString();
    EXPECT_EQ(form.DataFileName, QStringLiteral("demo"));

    // The window's money formats are those of the opened file's locale.
    EXPECT_EQ(form.Services().FormatCurrency(1234.5), CurrToStrF(1234.5, 2, DataFileFormatSettings(1031)));
    EXPECT_EQ(form.Services().GetCurrencyFormat(false), CurrencyMask(DataFileFormatSettings(1031), false));
    // The settings store names the file opened, as the next start reads it.
    EXPECT_EQ(GetRegString(QStringLiteral("Control"), QStringLiteral("CurrentAddrBook"), QString()),
              QStringLiteral("demo"));
}
