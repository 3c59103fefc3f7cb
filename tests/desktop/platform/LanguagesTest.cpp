// Language numbers, message catalogues and the language windows are translated with.
#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/program/ProgramEntry.h"
#include "desktop/platform/Translation.h"
#include "IniFile.h"

#include "TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QTimer>
#include <QDir>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

using namespace kv::desktop;

namespace {

// A data root whose locale folder holds German and French catalogues made by msgfmt.
class LanguagesTest : public ::testing::Test {
protected:
    // Resets the language first so a language chosen by an earlier test cannot carry over. The
    // locale folder must point at this root before any catalogue is looked up.
    void SetUp() override {
        ResetLanguage();
        qputenv("KESTROVA_LOCALEFOLDER", (root_.path() + "/locale").toUtf8());
        // German has four entries and French only one. No other language has a catalogue unless a
        // test makes one.
        makeCatalogue("German", {{"File", "Datei"}, {"Open budget", "Budget öffnen"}, {"&Yes", "&Ja"}, {"Exit", "Beenden"}});
        makeCatalogue("French", {{"File", "Fichier"}});
    }
    // Clears the chosen language and the locale folder so later tests start with no language and
    // the usual folder.
    void TearDown() override {
        ResetLanguage();
        qunsetenv("KESTROVA_LOCALEFOLDER");
    }

    // Writes a .po file with a UTF-8 header entry and compiles it with msgfmt into
    // LC_MESSAGES/default.mo for that language. Messages are pasted in unescaped, so they must not
    // hold double quotes or backslashes.
    void makeCatalogue(const QString &language, const QList<QPair<QString, QString>> &messages) {
        const QString dir = root_.path() + "/locale/" + language + "/LC_MESSAGES";
        ASSERT_TRUE(QDir().mkpath(dir));
        QString po = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
        for (const auto &m : messages) po += "msgid \"" + m.first + "\"\nmsgstr \"" + m.second + "\"\n\n";
        QFile f(dir + "/default.po");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(po.toUtf8());
        f.close();
        const QString msgfmt = QStandardPaths::findExecutable("msgfmt");
        // A missing msgfmt fails the test rather than skipping it.
        ASSERT_FALSE(msgfmt.isEmpty()) << "msgfmt (gettext) is needed";
        ASSERT_EQ(QProcess::execute(msgfmt, {"-o", dir + "/default.mo", dir + "/default.po"}), 0);
    }

    // As a member, the root exists before SetUp runs and lasts until after TearDown.
    kv::test::TempRoot root_;
};

} // namespace

// Numbers 0 to 70 name languages and 71 names none. ChangeLanguageI loads the catalogue of the
// language its number names.
TEST_F(LanguagesTest, NumbersNameTheirCatalogues) {
    EXPECT_EQ(LanguageName(0), "Afrikaans");
    EXPECT_EQ(LanguageName(17), "English");
    EXPECT_EQ(LanguageName(25), "German");
    EXPECT_EQ(LanguageName(28), "Haitian Creole");
    EXPECT_EQ(LanguageName(70), "Yiddish");
    EXPECT_EQ(LanguageName(71), "");

    ChangeLanguageI(25);
    EXPECT_EQ(CurrentLanguage(), "German");
    EXPECT_EQ(Translate("File"), "Datei");
    EXPECT_EQ(Translate("Open budget"), "Budget öffnen");
    EXPECT_EQ(Translate("Not in the catalogue"), "Not in the catalogue");
    // A number with no name changes nothing: the language and its catalogue both stay German.
    for (int outside : {71, -1}) {
        ChangeLanguageI(outside);
        EXPECT_EQ(CurrentLanguage(), "German");
        EXPECT_EQ(Translate("File"), "Datei");
    }
    // 22 names French, whose catalogue has only "File", so "Open budget" stays as written.
    ChangeLanguageI(22);
    EXPECT_EQ(Translate("File"), "Fichier");
    EXPECT_EQ(Translate("Open budget"), "Open budget");
    ChangeLanguageI(17); // no English catalogue: texts stay as written
    EXPECT_EQ(Translate("File"), "File");
}

TEST_F(LanguagesTest, CatalogueFileErrorsTranslateNothing) {
    TMoCatalogue c;
    // A missing file fails to load.
    EXPECT_FALSE(c.Load(root_.path() + "/locale/Welsh/LC_MESSAGES/default.mo"));
    QFile bad(root_.path() + "/bad.mo");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(QByteArray("\xde\x12\x04\x95", 4) + QByteArray(24, '\xff')); // tables far outside the file
    bad.close();
    // With no catalogue loaded successfully, Translate returns its text unchanged.
    EXPECT_FALSE(c.Load(bad.fileName()));
    EXPECT_EQ(c.Translate("File"), "File");
    EXPECT_TRUE(c.Load(CatalogueFile("German")));
    // Four counted entries from five in the .po file: the header entry with the empty msgid is not
    // counted.
    EXPECT_EQ(c.Count(), 4);
}

TEST_F(LanguagesTest, WindowsKeepTheChosenLanguage) {
    QWidget window;
    window.setWindowTitle("Open budget");
    auto *button = new QPushButton("File", &window);
    auto *label = new QLabel("Kept as is", &window);

    // With no number chosen, SetLanguage falls back to English, so the button keeps its text.
    SetLanguage(&window); // nothing chosen yet: English
    EXPECT_EQ(CurrentLanguage(), "English");
    EXPECT_EQ(button->text(), "File");

    ChangeLanguageI(25);
    SetLanguage(&window);
    EXPECT_EQ(CurrentLanguage(), "German");
    EXPECT_EQ(window.windowTitle(), "Budget öffnen");
    EXPECT_EQ(button->text(), "Datei");
    // A text that is not in the catalogue stays as it is.
    EXPECT_EQ(label->text(), "Kept as is");

    // A window made later is translated with the same language.
    QWidget later;
    auto *laterButton = new QPushButton("File", &later);
    // A window made later picks up the language already in force without another ChangeLanguageI.
    SetLanguage(&later);
    EXPECT_EQ(CurrentLanguage(), "German");
    EXPECT_EQ(laterButton->text(), "Datei");

    // Switching again starts from the texts as written.
    ChangeLanguageI(22);
    // French has no "Open budget" entry, yet the title goes back to English rather than keeping
    // the German. That shows translation starts from the texts as first written, not from the
    // current ones.
    TranslateComponent(&window);
    EXPECT_EQ(button->text(), "Fichier");
    EXPECT_EQ(window.windowTitle(), "Open budget");
}

// A caption with an access key finds the catalogue's entry without it, and
// its translation gets one: the same letter where it has it, else its first.
TEST_F(LanguagesTest, CaptionsWithAccessKeysFindTheirTranslations) {
    ChangeLanguageI(25);
    const struct {
        const char *caption, *shown;
    } cases[] = {
        {"&File", "&Datei"},    // F is not in "Datei": its first letter
        {"Op&en budget", "Budg&et öffnen"}, // no "e" starting a word: the first "e"
        {"E&xit", "&Beenden"},
        {"&Yes", "&Ja"},        // the catalogue's own access key
        {"&Unknown", "&Unknown"},
        {"Fish && &Chips", "Fish && &Chips"},
        {"File", "Datei"},
    };
    // Each case uses a new window, so no case starts from texts left by the one before.
    for (const auto &c : cases) {
        QWidget window;
        auto *button = new QPushButton(QString::fromUtf8(c.caption), &window);
        TranslateComponent(&window);
        EXPECT_EQ(button->text(), QString::fromUtf8(c.shown)) << c.caption;
    }
}

TEST_F(LanguagesTest, ExcludedClassesAndPropertiesStayAsWritten) {
    // The exclusions must be registered before TranslateComponent. Table views and combo boxes
    // keep their tooltips, and widgets inside a table view are skipped entirely, while an ordinary
    // button has both its text and its tooltip translated.
    RegisterTranslationExclusions();
    ChangeLanguageI(25);
    QWidget window;
    auto *button = new QPushButton("File", &window);
    button->setToolTip("File");
    auto *grid = new QTableView(&window);
    grid->setToolTip("File");
    auto *inGrid = new QPushButton("File", grid); // held by a grid: left alone too
    auto *combo = new QComboBox(&window);
    combo->setToolTip("File");
    TranslateComponent(&window);
    EXPECT_EQ(button->text(), "Datei");
    EXPECT_EQ(button->toolTip(), "Datei");
    EXPECT_EQ(grid->toolTip(), "File");
    EXPECT_EQ(inGrid->text(), "File");
    EXPECT_EQ(combo->toolTip(), "File");
}

// Tab texts and a toolbar's window title are translated too. A second pass does not translate the
// German again, and switching to French brings "Open budget" back as written.
TEST_F(LanguagesTest, TabsAndBarTitlesAreTranslatedOnce) {
    QWidget window;
    auto *tabs = new QTabWidget(&window);
    tabs->addTab(new QWidget, "File");
    auto *bar = new QTabBar(&window);
    bar->addTab("Open budget");
    auto *tools = new QToolBar("File", &window);
    ChangeLanguageI(25);
    TranslateComponent(&window);
    TranslateComponent(&window); // twice: still from the texts as written
    EXPECT_EQ(tabs->tabText(0), "Datei");
    EXPECT_EQ(bar->tabText(0), "Budget öffnen");
    EXPECT_EQ(tools->windowTitle(), "Datei");
    ChangeLanguageI(22);
    TranslateComponent(&window);
    EXPECT_EQ(tabs->tabText(0), "Fichier");
    EXPECT_EQ(bar->tabText(0), "Open budget");
}

TEST_F(LanguagesTest, NumberStoredPerComputer) {
    // 17 (English) is the default when no file holds a number for this computer.
    EXPECT_EQ(LoadLanguageMain(), 17); // no file
    kv::platform::IniFile ini(GetAppPath("Datamain/Kestrova.ini"));
    // The folder is made before the first write into the file.
    QDir().mkpath(GetAppPath("Datamain"));
    ini.WriteInteger("Languages", "SOMEOTHERPC", 3);
    EXPECT_EQ(LoadLanguageMain(), 17); // another computer's number
    ini.WriteInteger("Languages", GetMyComputername(), 25);
    EXPECT_EQ(LoadLanguageMain(), 25);
    EXPECT_EQ(LanguageNumber(), 25);

    // SaveLanguageMain writes the number in force under this computer's name and leaves the other
    // computers' keys alone.
    SetLanguageNumber(52);
    SaveLanguageMain();
    EXPECT_EQ(ini.ReadInteger("Languages", GetMyComputername(), 0), 52);
    EXPECT_EQ(ini.ReadInteger("Languages", "SOMEOTHERPC", 0), 3);
}

TEST_F(LanguagesTest, MessageBoxesSpeakTheLanguageInForce) {
    ChangeLanguageI(25);
    QStringList seen;
    // A zero-delay shot runs once the modal box's own event loop starts. It records the text and
    // both button captions, then answers No.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // With no modal box nothing is recorded, and the later comparison fails.
        if (!box) return;
        seen << box->text() << box->button(QMessageBox::Yes)->text() << box->button(QMessageBox::No)->text();
        box->done(QMessageBox::No);
    });
    TQtDialogs dialogs;
    EXPECT_EQ(dialogs.Message(nullptr, "Kes-Trova", "Open budget", TMsgKind::Question, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::Yes),
              QMessageBox::No);
    // Yes uses the catalogue's "&Ja" entry, while No has no entry and so keeps its caption.
    EXPECT_EQ(seen, QStringList({"Budget öffnen", "&Ja", "&No"}));
}

// A composed message finds the catalogue's text with places it fits, line
// by line; the places keep what they held, in the translation's order.
TEST_F(LanguagesTest, ComposedMessagesAreTranslatedLineByLine) {
    // Entries hold %1 and %2 places. "%1 %2" has places and no words, and is used to show that
    // such a pattern matches nothing.
    makeCatalogue("Welsh", {{"'%1' is not a valid amount", "„%1“ ist kein gültiger Betrag"},
                            {"%1 holds %2 rows", "%2 Zeilen in %1"},
                            {"Accepting this option will delete %1 entries", "Damit werden %1 Einträge gelöscht"},
                            {"Delete selected entries?", "Ausgewählte Einträge löschen?"},
                            {"%1 %2", "%2 %1"}});
    // Chooses a language by its catalogue name rather than by number.
    UseLanguage("Welsh");
    const struct {
        const char *shown, *translated;
    } cases[] = {
        {"'12.50' is not a valid amount", "„12.50“ ist kein gültiger Betrag"},
        {"'%2' is not a valid amount", "„%2“ ist kein gültiger Betrag"}, // what a place holds is not read again
        {"Checking holds 12 rows", "12 Zeilen in Checking"},
        {"Delete selected entries?", "Ausgewählte Einträge löschen?"},
        {"two words", "two words"}, // a text with places and no words fits nothing
        {"Accepting this option will delete 3 entries\rand more\r\rDelete selected entries?\r\n",
         "Damit werden 3 Einträge gelöscht\rand more\r\rAusgewählte Einträge löschen?\r\n"},
        {"Not in the catalogue", "Not in the catalogue"},
    };
    // Text matched by a place is put into the translation in that place's new position. Lines
    // split at \r are translated one by one, and the separators are kept.
    for (const auto &c : cases)
        EXPECT_EQ(TranslateMessage(QString::fromUtf8(c.shown)), QString::fromUtf8(c.translated)) << c.shown;

    // The box the program shows says it so.
    QString seen;
    QTimer::singleShot(0, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            seen = box->text();
            box->done(QMessageBox::Ok);
        }
    });
    // ShowError translates its message before the box is shown.
    ShowError("'x' is not a valid amount");
    EXPECT_EQ(seen, QString::fromUtf8("„x“ ist kein gültiger Betrag"));
    // An empty name leaves no language in force, so messages pass through unchanged.
    UseLanguage(QString());
    EXPECT_EQ(TranslateMessage("'12.50' is not a valid amount"), "'12.50' is not a valid amount");
}
