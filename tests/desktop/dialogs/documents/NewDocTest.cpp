// New documents from the desktop's templates: the types offered, the new
// file's name and content, and opening it with its program.
#include "desktop/platform/Dialogs.h"
#include "desktop/platform/Shell.h"
#include "desktop/dialogs/documents/UAddNewDoc.h"
#include "desktop/pages/register/RegisterAttachments.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <QTreeWidget>
#include <QtTest>
#include <gtest/gtest.h>

using namespace kv::desktop;

namespace {

// Exercises the new-document feature against a templates folder and an attachments folder made
// fresh inside a temporary directory for each test. The fixture fills the templates folder with
// files of several kinds, and the tests expect only the .txt and the .csv to be offered. The tests
// go through four layers: the type listing (NewDocumentTypes), the dialog built on it, the copy
// step (CreateNewDocument), and the whole command (NewDocument). The whole command reads its
// folder from an environment setting and hands the new file to a replaceable shell opener. On
// their normal path, tests that change the environment, the opener or the config folder put the
// old value back before they end.
void write(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    // ASSERT_TRUE inside a void helper only returns from the helper, so a failed open is recorded
    // as a failure but the calling test carries on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class NewDoc : public ::testing::Test {
protected:
    void SetUp() override {
        // Both folders live under the QTemporaryDir, so each test starts with empty folders that
        // are removed along with the fixture.
        templ = dir.path() + QStringLiteral("/templates");
        target = dir.path() + QStringLiteral("/attachments");
        QDir().mkpath(templ);
        QDir().mkpath(target);
        write(templ + QStringLiteral("/Note.txt"), "hello\n");
        write(templ + QStringLiteral("/Table.csv"), "a,b\n1,2\n");
        // Of the six templates, the tests expect only Table.csv and Note.txt to become rows; the
        // shortcut, the launcher entry, the content of no known type and the file without
        // extension are expected to be left out.
        write(templ + QStringLiteral("/Old.lnk"), "shortcut");
        write(templ + QStringLiteral("/Start.desktop"), "[Desktop Entry]\nType=Application\nName=x\nExec=x\n");
        write(templ + QStringLiteral("/Blob.zzqq"), QByteArray("\x00\x01\x02\x03\xff", 5)); // no known type
        write(templ + QStringLiteral("/README"), "no extension");
    }
    // The expected row text is the MIME database's comment for the detected type, so the check
    // follows the platform's own type names and language rather than a fixed string.
    QString description(const QString &file) {
        return QMimeDatabase().mimeTypeForFile(templ + u'/' + file).comment();
    }
    QTemporaryDir dir;
    QString templ, target;
};

} // namespace

TEST_F(NewDoc, OffersDescribedTemplatesInExtensionOrder) {
    TfrmAddNewDoc dlg(nullptr, templ);
    EXPECT_EQ(dlg.windowTitle(), "New document");
    ASSERT_EQ(dlg.Listview->topLevelItemCount(), 2);
    // Rows come sorted by extension, so .csv is row 0 and .txt is row 1.
    const struct {
        const char *extension, *file;
    } rows[] = {{".csv", "Table.csv"}, {".txt", "Note.txt"}};
    for (int i = 0; i < 2; ++i) {
        const QTreeWidgetItem *item = dlg.Listview->topLevelItem(i);
        EXPECT_EQ(item->text(1), rows[i].extension);
        EXPECT_EQ(item->text(0), description(QLatin1String(rows[i].file)));
        EXPECT_FALSE(item->text(0).isEmpty());
        EXPECT_FALSE(item->icon(0).isNull()); // its type's icon or the default picture
    }
    // QList::value returns a null QIcon for a missing index, so this also fails if the image list
    // is empty.
    EXPECT_FALSE(dlg.images.value(0).isNull());

    // A double click on a row closes the dialog with OK; the caller reads it.
    dlg.show();
    QTreeWidgetItem *txt = dlg.Listview->topLevelItem(1);
    const QRect r = dlg.Listview->visualItemRect(txt);
    // The single click makes the row current before the double click; both land on the row's
    // centre in viewport coordinates, which is what visualItemRect gives.
    QTest::mouseClick(dlg.Listview->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(dlg.Listview->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    ASSERT_TRUE(dlg.selected().has_value());
    EXPECT_EQ(dlg.selected()->Extension, ".txt");
    // TemplatePath is expected as an absolute path, so a relative templates folder must be
    // resolved before it is stored.
    EXPECT_EQ(dlg.selected()->TemplatePath, QFileInfo(templ + QStringLiteral("/Note.txt")).absoluteFilePath());
}

TEST_F(NewDoc, CreatesTheFirstFreeNameAsACopyOfTheTemplate) {
    const QList<TNewDocType> types = NewDocumentTypes(templ);
    ASSERT_EQ(types.size(), 2);
    // Index 1 is the .txt type, because the list is sorted by extension (.csv first, then .txt).
    const TNewDocType &txt = types[1];
    // Expected name is "New " + description + counter + extension; for a description D in an empty
    // target, that is "New D0.txt".
    const QString first = target + QStringLiteral("/New ") + txt.Description + QStringLiteral("0.txt");
    EXPECT_EQ(CreateNewDocument(target, txt), first);
    QFile f(first);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "hello\n");

    // Names taken are skipped, never replaced.
    write(target + QStringLiteral("/New ") + txt.Description + QStringLiteral("1.txt"), "mine");
    // The earlier call took 0 and the user's file holds 1, so the counter moves on to 2.
    EXPECT_TRUE(CreateNewDocument(target, txt).endsWith(QStringLiteral("2.txt")));
    QFile mine(target + QStringLiteral("/New ") + txt.Description + QStringLiteral("1.txt"));
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    EXPECT_EQ(mine.readAll(), "mine");

    // A description never leads out of the folder.
    TNewDocType odd = txt;
    // Joined raw, a description containing ".." and slashes would point to a sibling folder; the
    // new file must still be placed directly in target.
    odd.Description = QStringLiteral("../Up/Out");
    const QString made = CreateNewDocument(target, odd);
    // Comparing the file's absolutePath with target's absoluteFilePath checks the parent folder
    // itself, not merely a string prefix.
    EXPECT_EQ(QFileInfo(made).absolutePath(), QFileInfo(target).absoluteFilePath());
}

TEST_F(NewDoc, NewDocumentOpensTheFileWithItsProgram) {
    // NewDocument looks up its templates folder through this variable (the setting wins over the
    // user dirs, per the TemplatesFolder test), so the fixture's folder is used.
    qputenv("KESTROVA_TEMPLATESFOLDER", templ.toUtf8());
    QList<QUrl> opened;
    // The replacement opener records each URL and reports success, so no real program starts; old
    // is kept so the original can be restored at the end.
    const TShellOpener old = SetShellOpener([&](const QUrl &u) {
        opened << u;
        return true;
    });
    // NewDocument shows the dialog modally and returns only after it closes, so the choice is
    // queued on a zero timer that fires inside the dialog's own event loop.
    auto choose = [](int row, bool ok) {
        QTimer::singleShot(0, [=] {
            auto *dlg = qobject_cast<TfrmAddNewDoc *>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            dlg->Listview->setCurrentItem(dlg->Listview->topLevelItem(row));
            // Row 0 is the .csv type after sorting; accept or reject decides whether anything is
            // created.
            ok ? dlg->accept() : dlg->reject();
        });
    };
    choose(0, true);
    const QString path = NewDocument(target);
    // target is empty at this point, so the first free counter is 0.
    EXPECT_TRUE(path.endsWith(QStringLiteral("0.csv")));
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(path)});

    // Rejecting creates nothing: target still holds only the .csv from the first run, and the
    // opener was not called a second time.
    choose(0, false);
    EXPECT_TRUE(NewDocument(target).isEmpty());
    EXPECT_EQ(QDir(target).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(opened.size(), 1);
    SetShellOpener(old);
    qunsetenv("KESTROVA_TEMPLATESFOLDER");
}

TEST_F(NewDoc, OneRowPerTypeAndTheTypesOwnExtension) {
    // Added to Note.txt and Table.csv: a second .txt template, an empty file
    // of an unknown extension (only its content would call it an "empty
    // document"), an empty file of a known one, and a two-part extension.
    write(templ + QStringLiteral("/Another note.txt"), "other\n");
    write(templ + QStringLiteral("/Untitled.zzqq"), QByteArray());
    write(templ + QStringLiteral("/Empty.html"), QByteArray());
    write(templ + QStringLiteral("/Archive.tar.gz"), QByteArray("\x1f\x8b\x08\x00", 4));
    // The list is passed in with one null icon already in it; every IconIndex must fall inside the
    // list as it stands after the call.
    QList<QIcon> images{QIcon()};
    const QList<TNewDocType> types = NewDocumentTypes(templ, &images);
    QStringList extensions;
    for (const TNewDocType &t : types) extensions << t.Extension;
    // Plain string order of the extensions, with the two-part extension kept whole; neither .zzqq
    // file appears, whether empty or not.
    EXPECT_EQ(extensions, (QStringList{".csv", ".html", ".tar.gz", ".txt"}));
    // The first .txt template by name stands for its type.
    EXPECT_TRUE(types.value(3).TemplatePath.endsWith(QStringLiteral("/Another note.txt")));
    for (const TNewDocType &t : types) {
        EXPECT_GE(t.IconIndex, 0) << t.Extension.toStdString();
        EXPECT_LT(t.IconIndex, images.size()) << t.Extension.toStdString();
    }
    // The copy keeps the whole two-part extension after the counter, not just .gz.
    EXPECT_TRUE(CreateNewDocument(target, types.value(2)).endsWith(QStringLiteral("0.tar.gz")));
}

TEST_F(NewDoc, AMissingOrEmptyTemplatesFolderIsSaidAndTheProgramStays) {
    const QString missing = dir.path() + QStringLiteral("/missing");
    EXPECT_TRUE(NewDocumentTypes(missing).isEmpty()); // the usual case on a new account
    EXPECT_TRUE(NewDocumentTypes(QString()).isEmpty()); // templates turned off
    // Built on a missing folder, the dialog still constructs, just with no rows.
    TfrmAddNewDoc shown(nullptr, missing);
    EXPECT_EQ(shown.Listview->topLevelItemCount(), 0);

    // While scoped is alive, message boxes go to the scripted answers, so both commands run
    // without anyone answering.
    TScriptedDialogs answers;
    TScopedDialogs scoped(answers);
    const QString empty = dir.path() + QStringLiteral("/empty");
    QDir().mkpath(empty);
    // Both roads: the command of the register's attachment panel and the
    // plain command.
    TRegisterAttachments panel;
    panel.SetAttachPath(target);
    // Every case runs through both entry points, so the panel's command and the plain command must
    // report in the same way.
    const std::function<QString()> roads[] = {[&] { return panel.NewDocument(); }, [&] { return NewDocument(target); }};
    const struct {
        QString folder;
        const char *says;
    } cases[] = {{missing, "does not exist"}, {empty, "no document templates"}};
    for (const auto &c : cases)
        for (const auto &road : roads) {
            qputenv("KESTROVA_TEMPLATESFOLDER", c.folder.toUtf8());
            // asked is cleared for each run, so Messages() holds only this run's text.
            answers.asked.clear();
            QString made;
            EXPECT_NO_THROW(made = road()) << c.says;
            EXPECT_TRUE(made.isEmpty()); // never blocks: no dialog is shown
            ASSERT_EQ(answers.Messages().size(), 1) << c.says;
            EXPECT_TRUE(answers.Messages()[0].contains(QLatin1String(c.says))) << answers.Messages()[0].toStdString();
            // The folder appears in the message with the platform's native separators.
            EXPECT_TRUE(answers.Messages()[0].contains(QDir::toNativeSeparators(c.folder)));
        }
    qunsetenv("KESTROVA_TEMPLATESFOLDER");
    // No run in the loop left a file in target.
    EXPECT_TRUE(QDir(target).entryList(QDir::Files).isEmpty());
}

TEST(TemplatesFolder, SettingThenUserDirsThenHome) {
    QTemporaryDir config;
    // XDG_CONFIG_HOME is pointed at a temporary folder so that user-dirs.dirs is read from there;
    // after the loop the old value is restored, or the variable is unset if it was unset before.
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    const QString home = QDir::homePath();
    // Precedence checked case by case: a non-empty setting wins; next comes the user-dirs entry,
    // with $HOME expanded or an absolute path taken as is; with no file, the result is Templates
    // under home; an entry that is just $HOME/ gives an empty string.
    const struct {
        const char *setting, *userDirs;
        QString folder;
    } cases[] = {
        {"/srv/tpl", "XDG_TEMPLATES_DIR=\"$HOME/Vorlagen\"\n", QStringLiteral("/srv/tpl")},
        {"", "# comment\nXDG_TEMPLATES_DIR=\"$HOME/Vorlagen\"\n", home + QStringLiteral("/Vorlagen")},
        {"", "XDG_TEMPLATES_DIR=\"/abs/tpl\"\n", QStringLiteral("/abs/tpl")},
        {"", nullptr, home + QStringLiteral("/Templates")},
        {"", "XDG_TEMPLATES_DIR=\"$HOME/\"\n", QString()}, // turned off
    };
    for (const auto &c : cases) {
        // An empty value leaves the variable set but empty, which the expectations treat as no
        // setting.
        qputenv("KESTROVA_TEMPLATESFOLDER", c.setting);
        // Removing the file first stops one case's user-dirs file from carrying over into the next
        // case, which the nullptr case depends on.
        QFile::remove(config.path() + QStringLiteral("/user-dirs.dirs"));
        if (c.userDirs) write(config.path() + QStringLiteral("/user-dirs.dirs"), c.userDirs);
        EXPECT_EQ(TemplatesFolder(), c.folder) << c.setting << (c.userDirs ? c.userDirs : "");
    }
    qunsetenv("KESTROVA_TEMPLATESFOLDER");
    if (oldConfig.isNull()) qunsetenv("XDG_CONFIG_HOME");
    else qputenv("XDG_CONFIG_HOME", oldConfig);
}
