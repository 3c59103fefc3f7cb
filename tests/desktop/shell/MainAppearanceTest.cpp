// The main window's look and help services: the "Theme" selectors and the
// stored skin, FeedbackSkin.ini shared with other programs, the walkthrough
// menu and the page topics, and the hover help at the pointer.
#include "desktop/platform/Dialogs.h"
#include "desktop/platform/FeedbackSkin.h"
#include "desktop/platform/SharedIni.h"
#include "desktop/shell/FollowHelpPanel.h"
#include "desktop/widgets/HelpViewer.h"
#include "desktop/shell/Main.h"
#include "desktop/shell/NavBar.h"
#include "desktop/widgets/Skins.h"
#include "desktop/dialogs/files/FileManager.h"

#include "MainFormFixture.h"
#include "ColourContrast.h"

#include <QComboBox>
#include <QLabel>
#include <cmath>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
#include <QTableView>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <thread>

using namespace kv::desktop;
using namespace kv::desktop::test;

namespace {

// The program folder is the built program's, where its skins and walkthroughs lie.
class AppearanceTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        qputenv("KESTROVA_PROGRAM_DIR", built.toUtf8());
    }
    void TearDown() override {
        Skins().Paint(kSkinsOff, built);
        qunsetenv("KESTROVA_PROGRAM_DIR");
    }
    static int StoredSkin() { return TSharedIni(TFeedbackSkin::FileName()).ReadInteger("Skins", "CurrentSkin", -99); }
    const QString built = QFileInfo(QStringLiteral(KV_KESTROVA)).absolutePath();
};

void Choose(QComboBox *combo, int index) {
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

void Picture(QWidget *w, const QString &name) {
    QDir().mkpath(QStringLiteral("pictures"));
    w->grab().save(QStringLiteral("pictures/%1.png").arg(name));
}

} // namespace

TEST_F(AppearanceTest, ThemeSelectorsApplyAndStoreTheSkinNumber) {
    Road road;
    auto form = startedForm(road);
    ASSERT_TRUE(form);
    QComboBox *two = form->SkinCombo2(), *three = form->SkinCombo3();
    ASSERT_TRUE(two && three);
    // The start shows the stored skin (the default, London) in both.
    EXPECT_EQ(two->currentText(), "London");
    EXPECT_EQ(three->currentText(), "London");
    EXPECT_EQ(form->Services().SkinColors.LoadedSkin, "London");
    int changes = 0;
    QObject::connect(form.get(), &TMainForm::SkinChanged, [&changes] { ++changes; });
    auto *split = form->findChild<QSplitter *>("Splitter1");
    ASSERT_NE(split, nullptr);

    // selector, item -> stored number, skin loaded, the other selector's text
    const struct { int selector, item; const char *loaded, *other; } cases[] = {
        {2, 16, "Office2010Silver", "Office2007Silver"},
        {3, 27, "Office2010Silver", "Office 2010 Silver"},
        {2, 18, "Pumpkin", "Pumpkin"},
        {2, 31, "sharpplus", ""},
        {3, 0, "Black", "Black"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.item);
        Choose(c.selector == 2 ? two : three, c.item);
        EXPECT_EQ(StoredSkin(), c.item);
        EXPECT_EQ(form->Services().CurrentSkin, c.item);
        EXPECT_EQ(form->Services().SkinColors.LoadedSkin, c.loaded);
        EXPECT_EQ((c.selector == 2 ? three : two)->currentText(), c.other);
        EXPECT_TRUE(split->styleSheet().contains(form->Services().SkinColors.Border.name()));
        Picture(form.get(), QStringLiteral("skin-%1").arg(c.item));
    }
    EXPECT_EQ(changes, 5);
    // Pumpkin's grid colours reach the grids that take the window's look.
    form->PaintColor(18);
    QTableView grid;
    form->Services().SetGridDefaultColors(&grid);
    EXPECT_TRUE(grid.styleSheet().contains("#646464"));
    // Off, and numbers that load nothing, are stored all the same.
    for (int number : {37, 38, 45, -1}) {
        form->PaintColor(number);
        EXPECT_EQ(StoredSkin(), number);
        EXPECT_EQ(two->currentIndex(), -1);
        EXPECT_EQ(form->Services().SkinColors.SkinsOn, number > 38 || number < 0);
        EXPECT_EQ(form->Services().SkinColors.LoadedSkin, "Pumpkin"); // its colours stay
    }
    EXPECT_TRUE(road.errors.isEmpty());
}

TEST_F(AppearanceTest, ApplyingASkinKeepsWhatOtherProgramsWroteSinceTheStart) {
    Road road;
    auto form = startedForm(road);
    ASSERT_TRUE(form);
    TSharedIni ini(TFeedbackSkin::FileName());
    // The remote-access program writes its address after the start.
    ini.WriteString("Connection", "CurrentEMail", "remote@example.org");
    form->PaintColor(5);
    EXPECT_EQ(TFeedbackSkin::ReadCurrentEmail(), "remote@example.org");
    // While skins change, another writer goes on writing its key.
    std::thread writer([] {
        TSharedIni other(TFeedbackSkin::FileName());
        for (int i = 1; i <= 30; ++i) other.WriteString("Connection", "CurrentEMail", QStringLiteral("w%1@example.org").arg(i));
    });
    for (int i = 0; i < 30; ++i) form->PaintColor(i % 3 ? 1 : 13);
    writer.join();
    EXPECT_EQ(TFeedbackSkin::ReadCurrentEmail(), "w30@example.org");
    EXPECT_EQ(StoredSkin(), 1);
}

TEST_F(AppearanceTest, WalkthroughMenuAndPageTopicsFollowWhileFollowMeIsDown) {
    Road road;
    auto form = startedForm(road);
    ASSERT_TRUE(form);
    TFollowHelpPanel *panel = form->FollowHelpPanel();
    EXPECT_EQ(QDir(panel->FollowHelpFolder()), QDir(built + "/FollowHelp"));
    QToolButton *walks = form->RibbonButton("btnWalkthroughs");
    ASSERT_NE(walks, nullptr);
    auto *menu = form->findChild<QMenu *>("WalkthroughMenu");
    ASSERT_NE(menu, nullptr);
    const QList<QAction *> entries = menu->actions();
    ASSERT_EQ(entries.size(), 4);
    QToolButton *followMe = form->RibbonButton("btnFollowMe");
    followMe->setChecked(false);
    entries[0]->trigger();
    EXPECT_TRUE(panel->WalkSteps().isEmpty());
    followMe->click();
    ASSERT_TRUE(followMe->isChecked());
    // Every walkthrough of the menu is installed and starts on its first step.
    for (QAction *entry : entries) {
        SCOPED_TRACE(entry->objectName().toStdString());
        entry->trigger();
        EXPECT_EQ(panel->Heading(), entry->text());
        ASSERT_FALSE(panel->WalkSteps().isEmpty());
        EXPECT_EQ(panel->WalkSteps()[0], "Step1.htm");
        EXPECT_TRUE(panel->StepText().startsWith("Step 1 of "));
        EXPECT_FALSE(panel->Browser()->toPlainText().trimmed().isEmpty());
    }
    entries[0]->trigger();
    panel->NextButton()->click();
    panel->NextButton()->click();
    EXPECT_EQ(panel->WalkStep(), 3);
    Picture(form.get(), "walkthrough");
    // A navigation group turns the panel to its page's topic.
    const struct { int group; const char *heading; } topics[] = {{1, "All Accounts"}, {6, "Reports"}};
    for (const auto &t : topics) {
        form->NavBar()->SetActiveGroup(t.group);
        EXPECT_EQ(panel->Heading(), t.heading);
        EXPECT_FALSE(panel->WalkSteps().isEmpty()) << t.heading;
    }
    EXPECT_TRUE(road.errors.isEmpty());
}

TEST(HoverHelp, GoesLeftOfThePointerOrCentredWhenItWouldLeaveTheScreen) {
    const QRect screen(0, 0, 1920, 1080);
    // pointer, size -> place
    const struct { QPoint pointer; QSize size; QRect place; } cases[] = {
        {{1000, 100}, {800, 600}, {200, 100, 800, 600}},
        {{800, 480}, {800, 600}, {0, 480, 800, 600}},
        {{1900, 200}, {800, 600}, {560, 240, 800, 600}},  // near the right edge: centred
        {{700, 200}, {800, 600}, {560, 240, 800, 600}},   // left below 0: centred
        {{1000, 600}, {800, 600}, {560, 240, 800, 600}},  // bottom beyond the screen
        {{1000, -5}, {400, 300}, {760, 390, 400, 300}},   // top below 0
    };
    for (const auto &c : cases) EXPECT_EQ(HoverHelpRect(c.pointer, c.size, screen), c.place) << c.pointer.x();
    EXPECT_EQ(HoverHelpRect({2000, 100}, {800, 600}, QRect(1920, 0, 1280, 1024)), QRect(1920 + 240, 212, 800, 600));
}

TEST_F(AppearanceTest, HoverHelpShowsThePageAtThePointerCaptionedWithItsName) {
    TScriptedDialogs boxes;
    TScopedDialogs scoped(boxes);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint pointer = screen.topLeft() + QPoint(screen.width() / 2, 50);
    const QSize size(screen.width() / 3, 300);
    THelpViewer *v = ShowHoverHelpAt(nullptr, built, "Accounts.html", size, pointer);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->windowTitle(), "Accounts.html");
    EXPECT_EQ(v->frameGeometry().topLeft(), pointer - QPoint(size.width(), 0));
    EXPECT_EQ(v->size(), size);
    // The right screen edge with width 800: centred, and the one viewer reused.
    THelpViewer *again = ShowHoverHelpAt(nullptr, built, "Budget.htm", {800, 600}, screen.topRight() + QPoint(-1, 100));
    EXPECT_EQ(again, v);
    EXPECT_EQ(v->windowTitle(), "Budget.html");
    EXPECT_EQ(v->frameGeometry().topLeft(), HoverHelpRect({0, -1}, {800, 600}, screen).topLeft());
    v->close();
    // Asked for while a modal dialog runs, it becomes the dialog's child and stays usable.
    QDialog modal;
    QWidget *parent = nullptr;
    QTimer::singleShot(0, &modal, [&] {
        THelpViewer *shown = ShowHoverHelpAt(&modal, built, "Login.html", {400, 300}, screen.center());
        parent = shown ? shown->parentWidget() : nullptr;
        if (shown) shown->close();
        modal.reject();
    });
    modal.exec();
    EXPECT_EQ(parent, &modal);
    EXPECT_TRUE(boxes.asked.empty());
}

namespace {
using kv::test::Contrast;
// The contrast of a label as painted: its corner's colour against the pixel
// that differs most from it.
double PaintedContrast(QWidget *label) {
    const QImage img = label->grab().toImage();
    const QColor back = img.pixelColor(0, 0);
    double best = 1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) best = std::max(best, Contrast(back, img.pixelColor(x, y)));
    return best;
}
} // namespace

TEST_F(AppearanceTest, TheFileManagersTextsAreReadableInEverySkin) {
    Road road;
    auto form = startedForm(road);
    ASSERT_TRUE(form);
    for (const int skin : {28, 18}) { // London, Pumpkin (dark)
        SCOPED_TRACE(skin);
        form->PaintColor(skin);
        TfrmOpenAddr dlg(form->DMMain, form->DM, form.get(), {&form->Services(), &form->DMUser});
        dlg.show();
        QApplication::processEvents();
        Picture(&dlg, QStringLiteral("file-manager-%1").arg(skin));
        int seen = 0;
        for (QLabel *l : dlg.findChildren<QLabel *>()) {
            if (l->text() != "Manage Files" && l->text() != "Please select the file to open and click on Open") continue;
            ++seen;
            EXPECT_GE(PaintedContrast(l), 4.5) << l->text().toStdString();
        }
        EXPECT_EQ(seen, 2);
    }
}

// The file manager the start shows (the main window built and skinned, not
// yet shown) and the one opened later look the same in a dark skin: its
// texts and the grid's stand out from what lies under them.
TEST_F(AppearanceTest, TheFileManagerAtStartLooksAsOpenedLaterInADarkSkin) {
    TFeedbackSkin::StoreSkin(32); // darkside
    struct Seen {
        QColor window, windowText, base, text;
        QList<double> labels;
    };
    const auto look = [](TfrmOpenAddr &dlg, const QString &picture) {
        dlg.show();
        QApplication::processEvents();
        Picture(&dlg, picture);
        Seen s{dlg.palette().color(QPalette::Window), dlg.palette().color(QPalette::WindowText),
               dlg.palette().color(QPalette::Base), dlg.palette().color(QPalette::Text), {}};
        for (QLabel *l : dlg.findChildren<QLabel *>())
            if (l->text() == "Manage Files" || l->text() == "Please select the file to open and click on Open")
                s.labels << PaintedContrast(l);
        return s;
    };
    std::optional<Seen> atStart;
    Road road;
    TStartSteps steps = road.steps();
    steps.ChooseDataFile = [&](TMainForm &f) -> std::optional<QString> {
        EXPECT_FALSE(f.isVisible());
        TfrmOpenAddr dlg(f.DMMain, f.DM, &f, {&f.Services(), &f.DMUser});
        atStart = look(dlg, QStringLiteral("file-manager-at-start"));
        return road.file;
    };
    auto form = std::make_unique<TMainForm>(dm, dmMain, dmUser, steps);
    road.wire(*form);
    ASSERT_TRUE(form->FormCreate());
    form->show();
    QApplication::processEvents();
    ASSERT_TRUE(atStart);
    TfrmOpenAddr later(form->DMMain, form->DM, form.get(), {&form->Services(), &form->DMUser});
    const Seen opened = look(later, QStringLiteral("file-manager-later"));
    for (const Seen &s : {*atStart, opened}) {
        EXPECT_GE(Contrast(s.window, s.windowText), 4.5) << s.window.name().toStdString() << " " << s.windowText.name().toStdString();
        EXPECT_GE(Contrast(s.base, s.text), 4.5) << s.base.name().toStdString() << " " << s.text.name().toStdString();
        ASSERT_EQ(s.labels.size(), 2);
        for (double c : s.labels) EXPECT_GE(c, 4.5);
    }
    EXPECT_EQ(atStart->window, opened.window);
    EXPECT_EQ(atStart->windowText, opened.windowText);
    EXPECT_LT(opened.window.lightness(), 128); // the dark skin's
}
