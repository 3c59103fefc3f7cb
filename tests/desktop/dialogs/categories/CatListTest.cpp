// The category list, the category dialog and the clean-up window on the demo
// data file: the tabs by stored type in a translated window, picks (also of
// a category another program removed), the list beside a modal dialog,
// editing (the name reaches the register's rows) and the clean-up.
#include "MainFormFixture.h"

#include "desktop/dialogs/categories/CatList.h"
#include "desktop/platform/ScreenPlace.h"
#include "desktop/dialogs/categories/DeleteCategories.h"
#include "desktop/dialogs/categories/MainCat.h"
#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QPointer>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace kv::desktop;
using kv::desktop::test::MainFormTest;
using kv::desktop::test::Road;

namespace {

QStringList column(kv::db::Connection &c, const QString &sql, const QVariantList &params = {}) {
    QStringList out;
    for (const QVariantList &r : c.rows(sql, params)) {
        QStringList cells;
        for (const QVariant &v : r) cells << (v.isNull() ? QStringLiteral("<null>") : v.toString());
        out << cells.join(u'|');
    }
    return out;
}

// A German catalogue with the tab captions, in force while it lives.
struct GermanTabs {
    explicit GermanTabs(const QString &root) {
        const QString dir = root + "/locale/German/LC_MESSAGES";
        QDir().mkpath(dir);
        QFile po(dir + "/default.po");
        po.open(QIODevice::WriteOnly);
        po.write("msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                 "msgid \"Expenses\"\nmsgstr \"Ausgaben\"\n\nmsgid \"Income\"\nmsgstr \"Einnahmen\"\n\n"
                 "msgid \"Transfers\"\nmsgstr \"Umbuchungen\"\n\nmsgid \"All Categories\"\nmsgstr \"Alle Kategorien\"\n");
        po.close();
        QProcess::execute(QStandardPaths::findExecutable("msgfmt"), {"-o", dir + "/default.mo", dir + "/default.po"});
        qputenv("KESTROVA_LOCALEFOLDER", (root + "/locale").toUtf8());
        ChangeLanguageI(25);
    }
    ~GermanTabs() {
        ResetLanguage();
        qunsetenv("KESTROVA_LOCALEFOLDER");
    }
};

} // namespace

class CatListTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        db = kv::test::connectTo(demo + "/DATA.FDB");
    }
    std::unique_ptr<TMainForm> form() {
        auto f = startedForm(road);
        EXPECT_TRUE(f && f->CatList());
        return f;
    }
    QStringList listed(TfrmCatList &list) {
        QStringList out;
        for (int i = 0; i < list.RowCount(); ++i) out << list.RowCatID(i);
        out.sort();
        return out;
    }
    QStringList stored(const QString &condition) {
        QStringList ids = column(*db, "SELECT CATID FROM CATEGORY WHERE (DELETED IS NULL OR DELETED <> 1) "
                                      "AND CATEGORY NOT STARTING WITH '--'" + condition);
        ids.sort();
        return ids;
    }
    int rowOf(TfrmCatList &list, const QString &catId) {
        for (int i = 0; i < list.RowCount(); ++i)
            if (list.RowCatID(i) == catId) return i;
        return -1;
    }

    Road road;
    std::unique_ptr<kv::db::Connection> db;
    TScriptedDialogs dialogs;
    TScopedDialogs scoped{dialogs};
};

TEST_F(CatListTest, TabsFilterByStoredTypeInATranslatedWindow) {
    auto f = form();
    GermanTabs german(root.path()); // after the start, which puts the computer's language in force
    TfrmCatList list(dm, f.get());
    EXPECT_EQ(list.Tabs->tabText(1), "Einnahmen");
    const struct { int tab; const char *typeMain; } tabs[] = {{0, "Expenses"}, {1, "Income"}, {2, "Transfers"}};
    for (const auto &t : tabs) {
        list.TabClick(t.tab);
        const QStringList want = stored(QStringLiteral(" AND TYPEMAIN = '%1'").arg(t.typeMain));
        EXPECT_FALSE(want.isEmpty()) << t.typeMain;
        EXPECT_EQ(listed(list), want) << t.typeMain;
    }
    // All: every live row but the coded ones, though a coded row and a deleted one exist.
    db->execute("UPDATE CATEGORY SET DELETED = 1 WHERE CATID = '240101000000000214'");
    list.TabClick(3);
    EXPECT_EQ(listed(list), stored(""));
    EXPECT_EQ(rowOf(list, "240101000000000214"), -1);
    EXPECT_FALSE(column(*db, "SELECT CATID FROM CATEGORY WHERE CATEGORY STARTING WITH '--'").isEmpty());
    // The register's popup selects the tab of the transaction's category.
    const QString income = stored(" AND TYPEMAIN = 'Income'").first();
    list.Popup(f.get(), QPoint(400, 300), income, {});
    EXPECT_EQ(list.Tabs->currentIndex(), 1);
    EXPECT_EQ(list.RowCatID(list.CurrentRow()), income);
    // The tabs filter by keyboard too.
    list.Tabs->setFocus();
    QTest::keyClick(list.Tabs, Qt::Key_Right);
    EXPECT_EQ(list.Tabs->currentIndex(), 2);
    EXPECT_EQ(listed(list), stored(" AND TYPEMAIN = 'Transfers'"));
    list.hide();
}

TEST_F(CatListTest, APickWritesTheStoredCategoryOrNothingWhenItVanished) {
    auto f = form();
    TfrmCatList &list = *f->CatList();
    const QString fuel = "240101000000000214";
    QStringList picked;
    auto target = [&](const QString &id, const QString &name) { picked << id + u'|' + name; };

    list.Popup(f.get(), QPoint(300, 300), fuel, target);
    ASSERT_TRUE(list.isVisible());
    // Renamed meanwhile by the other program: the pick writes the name as stored now.
    db->execute("UPDATE CATEGORY SET CATEGORY = 'Petrol' WHERE CATID = ?", {fuel});
    list.RowClick(rowOf(list, fuel));
    EXPECT_EQ(picked, QStringList{fuel + "|Petrol"});
    EXPECT_FALSE(list.isVisible());
    EXPECT_EQ(dm.TableCategory.fieldByName("CATID").asString(), fuel);

    // Vanished (deleted, or marked deleted) since the list was filled: nothing is written, the list is read again.
    for (const char *gone : {"DELETE FROM CATEGORY WHERE CATID = ?", "UPDATE CATEGORY SET DELETED = 1 WHERE CATID = ?"}) {
        picked.clear();
        dialogs.asked.clear();
        const QString victim = stored(" AND TYPEMAIN = 'Expenses' AND CATID <> '" + fuel + "'").first();
        list.Popup(f.get(), QPoint(300, 300), victim, target);
        const int row = rowOf(list, victim);
        ASSERT_GE(row, 0);
        db->execute(gone, {victim});
        list.RowClick(row);
        EXPECT_TRUE(picked.isEmpty()) << gone;
        ASSERT_EQ(dialogs.asked.size(), 1u);
        EXPECT_EQ(dialogs.asked[0].text, "This category no longer exists. The list has been read again.");
        EXPECT_EQ(rowOf(list, victim), -1);
        list.hide();
    }

    // The rule window borrowed the list: a pick writes nothing and keeps it open.
    int status = 0;
    QWidget rules;
    list.SetFormImportRule(&rules, [&] { ++status; });
    list.Popup(&rules, QPoint(300, 300), fuel, target);
    list.CalledFromRule = true;
    picked.clear();
    list.RowClick(rowOf(list, fuel));
    EXPECT_TRUE(picked.isEmpty());
    EXPECT_TRUE(list.isVisible());
    EXPECT_EQ(status, 1);
    list.hide();
    list.SetFormImportRule(nullptr, {});
}

TEST_F(CatListTest, TheListStaysUsableBesideAModalDialog) {
    auto f = form();
    TfrmCatList &list = *f->CatList();
    QDialog split(f.get());
    split.setObjectName("frmSplit");
    QStringList picked;
    bool checked = false;
    QTimer::singleShot(0, &split, [&] {
        list.Popup(&split, QPoint(500, 400), "240101000000000214", [&](const QString &id, const QString &) { picked << id; }, true);
        // Held by the dialog while shown, so that the modal dialog lets it take input.
        EXPECT_EQ(list.parentWidget(), &split);
        EXPECT_TRUE(list.bInSplit);
        QApplication::processEvents();
        EXPECT_TRUE(list.isVisible());
        QTest::mouseClick(list.Grid->viewport(), Qt::LeftButton, {}, list.Grid->visualRect(list.Grid->currentIndex()).center());
        checked = true;
        split.accept();
    });
    split.exec();
    EXPECT_TRUE(checked);
    EXPECT_EQ(picked, QStringList{"240101000000000214"});
    EXPECT_EQ(list.parentWidget(), f.get());

    // A dialog that closes while the list is up takes it along: the list goes back, not away.
    QPointer<TfrmCatList> kept(&list);
    {
        QDialog other(f.get());
        QTimer::singleShot(0, &other, [&] {
            list.Popup(&other, QPoint(500, 400), "", {});
            other.reject();
        });
        other.exec();
    }
    ASSERT_TRUE(kept);
    EXPECT_FALSE(list.isVisible());
    EXPECT_EQ(list.parentWidget(), f.get());
}

TEST_F(CatListTest, OkNeedsMainCategoryTypeAndSubCategory) {
    TfrmMainCat dlg({"Food", "Transport"});
    const struct { const char *main, *sub; bool ok; } cases[] = {
        {"Food", "", false}, {"Food", "   ", false}, {"", "Bread", false}, {" ", "Bread", false}, {"Food", "Bread", true}};
    for (const auto &c : cases) {
        dlg.cbMainCategory->setCurrentText(c.main);
        dlg.edtCategory->setText(c.sub);
        EXPECT_EQ(dlg.btnOK->isEnabled(), c.ok) << c.main << "/" << c.sub;
    }
    EXPECT_EQ(dlg.cbType->count(), 2);
}

TEST_F(CatListTest, AnEditReachesTheRegisterRowsAndTransfersAreNotEditable) {
    auto f = form();
    const QString catId = column(*db, "SELECT FIRST 1 P.CATID FROM PERSONAL P JOIN CATEGORY C ON C.CATID = P.CATID "
                                      "WHERE C.TYPEMAIN = 'Expenses' ORDER BY P.TRANS_ID").first();
    db->execute("INSERT INTO PERSONALSPLIT (ACCOUNTID, TRANS_ID, SPLITID, AMOUNT, CATID, CATEGORY, DELETED) "
                "VALUES ('261001080000000001', 'x1', 's1', -3, ?, 'old', 0)", {catId});
    f->ExecCatList = [&](TfrmCatList &list) {
        EXPECT_TRUE(list.bEditing);
        EXPECT_FALSE(list.btnSplit->isVisible());
        // A click in manage mode picks nothing; the edit renames with main category and type.
        list.RowClick(rowOf(list, catId));
        ASSERT_GE(list.LocateRow(catId), 0);
        f->ShowCategoryWindow = [](TMainForm &, kv::db::DataSet &row, const std::function<void()> &) {
            row.fieldByName("CATEGORY").setString("Eating out, fancy");
            row.fieldByName("TYPE").setString("Leisure");
            return true;
        };
        list.btnEditClick();
        EXPECT_EQ(list.RowCategory(list.CurrentRow()), "Eating out, fancy");
        // A transfer row is refused before the dialog shows.
        list.TabClick(2);
        ASSERT_GT(list.RowCount(), 0);
        list.LocateRow(list.RowCatID(0));
        bool shown = false;
        f->ShowCategoryWindow = [&](TMainForm &, kv::db::DataSet &, const std::function<void()> &) { return shown = true; };
        list.btnEditClick();
        EXPECT_FALSE(shown);
    };
    dm.TableCategory.setFilter("TYPEMAIN = 'Income'");
    dm.TableCategory.setFiltered(true);
    f->btnEditCategoriesClick();
    EXPECT_TRUE(dm.TableCategory.filtered());
    EXPECT_EQ(dm.TableCategory.filter(), "TYPEMAIN = 'Income'");
    auto reader = kv::test::connectTo(demo + "/DATA.FDB");
    EXPECT_EQ(column(*reader, "SELECT DISTINCT CATEGORY FROM PERSONAL WHERE CATID = ?", {catId}), QStringList{"Eating out, fancy"});
    EXPECT_EQ(column(*reader, "SELECT CATEGORY FROM PERSONALSPLIT WHERE CATID = ?", {catId}), QStringList{"Eating out, fancy"});
    EXPECT_EQ(column(*reader, "SELECT TYPE, TYPEMAIN FROM CATEGORY WHERE CATID = ?", {catId}), QStringList{"Leisure|Expenses"});
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].text, "Transfer categories belong to their accounts and cannot be edited.");
}

TEST_F(CatListTest, CleanUpOffersTheUnusedAndDeletesTheMarked) {
    auto f = form();
    // Used only by a split line, a budget, a rule; and two unused ones.
    const QStringList unused = stored(" AND TYPEMAIN <> 'Transfers'");
    auto add = [&](const char *id, const char *name) {
        db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES (?, 'Extra', ?, 'Expenses', 0)", {id, name});
    };
    add("991", "By split"), add("992", "By budget"), add("993", "By rule"), add("994", "Spare A"), add("995", "Spare B");
    db->execute("INSERT INTO PERSONALSPLIT (ACCOUNTID, TRANS_ID, SPLITID, AMOUNT, CATID, DELETED) VALUES ('a', 't', 's', -1, '991', 0)");
    db->execute("INSERT INTO BUDGET (CATID, TRANSDATE, AMOUNT, DELETED) VALUES ('992', TIMESTAMP '2026-10-01 00:00:00', 5, 0)");
    db->execute("INSERT INTO IMPORTRULES (RULEID, CATID, SEARCHSTR) VALUES ('r1', '993', 'X')");
    TfrmDeleteCategories clean(dm.IBDatabase1);
    QStringList offered;
    for (int i = 0; i < clean.RowCount(); ++i) {
        offered << clean.CatID(i);
        EXPECT_TRUE(clean.Marked(i));
    }
    EXPECT_TRUE(offered.contains("994") && offered.contains("995"));
    for (const char *kept : {"991", "992", "993", "--split--", "--uncategorized--"}) EXPECT_FALSE(offered.contains(kept)) << kept;
    for (const QString &id : offered) EXPECT_TRUE(column(*db, "SELECT TYPEMAIN FROM CATEGORY WHERE CATID = ?", {id}) != QStringList{"Transfers"});

    // Cancel deletes nothing; OK deletes the marked rows only.
    clean.btnClearAllClick();
    clean.SetMarked(int(offered.indexOf("994")), true);
    dialogs.buttons = {QMessageBox::Cancel, QMessageBox::Ok};
    clean.btnDeleteClick();
    EXPECT_EQ(column(*db, "SELECT COUNT(*) FROM CATEGORY WHERE CATID IN ('994', '995')"), QStringList{"2"});
    clean.btnDeleteClick();
    EXPECT_EQ(dialogs.asked[0].text, "Accepting this option will delete all marked categories\r\rDelete selected entries?\r\n");
    EXPECT_EQ(column(*db, "SELECT CATID FROM CATEGORY WHERE CATID IN ('994', '995')"), QStringList{"995"});
    EXPECT_EQ(clean.result(), QDialog::Accepted);
}

TEST(CatListPlaceTest, ADraggedListStaysInsideTheWorkArea) {
    const QRect work(0, 0, 1920, 1040);
    const struct { QRect moving, kept; } cases[] = {
        {{100, 100, 400, 500}, {100, 100, 400, 500}},   // inside: as it is
        {{-50, 100, 400, 500}, {0, 100, 400, 500}},     // left of it: shifted right
        {{100, -20, 400, 500}, {100, 0, 400, 500}},     // above: down
        {{1700, 100, 400, 500}, {1520, 100, 400, 500}}, // beyond the right edge: left
        {{100, 900, 400, 500}, {100, 540, 400, 500}},   // below: up
        {{-10, -10, 2000, 1200}, {-80, -160, 2000, 1200}}, // larger than the area: the last shifts win
    };
    for (const auto &c : cases) EXPECT_EQ(KeepInWorkArea(c.moving, work), c.kept) << c.moving.x() << "," << c.moving.y();
}

// A window placed by hand keeps its frame wholly on the free area of the
// screen, made smaller where it is larger than the area.
TEST(CatListPlaceTest, APlacedWindowStaysWhollyOnTheScreen) {
    const QRect area(0, 0, 1366, 728);
    const struct { QRect wanted, kept; } cases[] = {
        {{100, 100, 520, 560}, {100, 100, 520, 560}},
        {{400, -337, 520, 560}, {400, 0, 520, 560}},   // above the top
        {{1200, 500, 520, 560}, {846, 168, 520, 560}}, // beyond the right and the bottom
        {{-30, 700, 520, 900}, {0, 0, 520, 728}},      // taller than the area
    };
    for (const auto &c : cases) EXPECT_EQ(KeepOnScreen(c.wanted, area), c.kept) << c.wanted.x() << "," << c.wanted.y();
}

// The list pops up below the mouse, else above it, and always wholly on the
// screen: a mouse with room neither below nor above no longer puts the list's
// top (its Close and tabs) above the screen; a stored place off the screen
// is brought back onto it.
TEST_F(CatListTest, ThePopupIsWhollyOnTheScreen) {
    auto f = form();
    ASSERT_TRUE(f->CatList());
    TfrmCatList &list = *f->CatList();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    list.resize(520, 560);
    for (const QPoint mouse : {QPoint(400, area.top() + area.height() / 2), QPoint(area.right() - 5, area.bottom() - 5),
                               QPoint(area.left(), area.top() + 20)}) {
        list.Popup(f.get(), mouse, QString(), {});
        QApplication::processEvents();
        EXPECT_TRUE(area.contains(list.frameGeometry())) << mouse.x() << "," << mouse.y() << ": " << list.frameGeometry().x() << "," << list.frameGeometry().y() << " " << list.frameGeometry().width() << "x" << list.frameGeometry().height() << " in " << area.width() << "x" << area.height();
        list.hide();
    }
    TCatListPlace &p = CatListPlace();
    const TCatListPlace kept = p;
    p = TCatListPlace{area.right() + 500, area.top() - 400, 560};
    list.Reload();
    EXPECT_TRUE(area.contains(list.frameGeometry())) << list.frameGeometry().x() << "," << list.frameGeometry().y();
    p = kept;
}
