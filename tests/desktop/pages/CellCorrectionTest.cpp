// A value the store refuses (a sum beyond the range of amounts, a row another
// program holds or changed) keeps its editor on its own cell with the typed
// text, whichever key closed it, in the budget grid and in the register: the
// correction is stored in the cell it was typed for, the text confirmed as it
// stands is stored or refused again in words (never an entry of a cell's
// list, never nothing without a word), Escape then abandons it quietly, and a
// budget cell Tab passes over without typing writes nothing. Amounts typed
// into the budget grid read as the web's budget page reads them, in German
// and US files alike.
#include "BoxAnswerer.h"
#include "MainFormFixture.h"

#include "desktop/pages/budget/Budget.h"
#include "desktop/pages/budget/BudgetPage.h"
#include "desktop/dialogs/splits/SplitEditor.h"
#include "desktop/pages/register/RegisterPage.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/shell/NavBar.h"
#include "desktop/widgets/DataSetModel.h"
#include "desktop/widgets/GroupedGrid.h"
#include "desktop/widgets/GroupingModel.h"

#include "Clock.h"
#include "PageTestText.h"
#include "SqlDataSet.h"
#include "data/FormReaders.h"
#include "data/Funcs.h"
#include "data/RegisterRows.h"
#include "data/WriteTries.h"
#include "interface/uInterface.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

using namespace kv::desktop;
using namespace kv::desktop::test;
using kv::Money;

namespace {

const QString kChecking = QStringLiteral("261001080000000001");
// An amount two of which (or one beside a budget of 100) leave the range.
const QString kHuge = QStringLiteral("922337203685477");

Money m(const char *text) { return *Money::parse(QString::fromLatin1(text)); }

// The keys a user types go to whatever has the focus.
QWidget *focusOr(QWidget *fallback) {
    QWidget *w = QApplication::focusWidget();
    return w ? w : fallback;
}

// The text of the editor open on a cell ("<none>" when none is).
QString openText(QTreeView *v, const QModelIndex &at) {
    QWidget *w = v->indexWidget(at);
    if (auto *e = qobject_cast<QLineEdit *>(w)) return e->text();
    if (auto *c = qobject_cast<QComboBox *>(w)) return c->currentText();
    if (auto *n = qobject_cast<QAbstractSpinBox *>(w)) return n->text();
    return QStringLiteral("<none>");
}

// Whether the keys go to the editor open on a cell.
bool typingInto(QTreeView *v, const QModelIndex &at) {
    QWidget *editor = v->indexWidget(at);
    QWidget *focus = QApplication::focusWidget();
    return editor && focus && (focus == editor || editor->isAncestorOf(focus));
}

// Opens the cell's editor by F2, types text over what it holds and closes it
// with the key given.
void typeAndClose(QTreeView *v, const QModelIndex &at, const QString &text, Qt::Key key, Qt::KeyboardModifiers mods = {}) {
    v->setFocus();
    const auto rows = v->selectionBehavior() == QAbstractItemView::SelectRows ? QItemSelectionModel::Rows : QItemSelectionModel::NoUpdate;
    v->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | rows);
    QTest::keyClick(v, Qt::Key_F2);
    QTest::keyClick(focusOr(v), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(focusOr(v), text);
    QTest::keyClick(focusOr(v), key, mods);
}

// How a case holds the row its edit writes: nothing, or another program's
// open transaction that changed it.
enum class THold { Range, Held };

struct TKey {
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
};
const TKey kKeys[] = {{"Tab", Qt::Key_Tab, {}}, {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier}, {"Return", Qt::Key_Return, {}}};

class BudgetCorrection : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        kv::Clock::setFixed(QDateTime(QDate(2024, 3, 15), QTime(12, 0)));
        db = kv::test::connectTo(demo + QStringLiteral("/DATA.FDB"));
        db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES "
                    "('BV1', 'Zeta', 'Envelope one', 'Expenses', 0)");
        db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES "
                    "('BV2', 'Zeta', 'Envelope two', 'Expenses', 0)");
        bud("BV1", QDate(2024, 3, 1), "100");
        bud("BV1", QDate(2024, 4, 1), "10");
    }
    void TearDown() override {
        form.reset();
        kv::Clock::reset();
    }
    // The main window on the file in the locale given, the Budget page open.
    void start(int lcid = 1033) {
        form.reset();
        {
            auto main = kv::test::connectTo(GetAppPath(QStringLiteral("DataMain\\DATAMAIN.FDB")));
            main->execute("UPDATE QSITE SET LOCALEID = ? WHERE NAME = 'demo'", {lcid});
        }
        form = startedForm(road);
        ASSERT_TRUE(form);
        ASSERT_EQ(form->Services().Formats().LocaleID, lcid);
        view = qobject_cast<TfrmBudget *>(qobject_cast<TBudgetPage *>(form->Page(QStringLiteral("TabBudget")))->Window());
        ASSERT_TRUE(view);
        form->NavBar()->SetGroupVisible(QStringLiteral("dxNavBar1GroupBudgets"), true);
        form->NavBar()->SetActiveGroup(2); // the Budget group: the page reloads the window
        QApplication::processEvents();
    }
    void bud(const char *catId, QDate month, const char *amount) {
        db->execute("INSERT INTO BUDGET (CATID, TRANSDATE, AMOUNT, FITID, DELETED) VALUES (?, ?, ?, ?, 0)",
                    {catId, QDateTime(month, QTime(0, 0)), QVariant::fromValue(m(amount)),
                     QStringLiteral("cc-%1-%2").arg(catId, month.toString(Qt::ISODate))});
    }
    // BUDGET of a category as "yyyy-mm:amount", in date order.
    QStringList budgets(const char *catId) {
        QStringList out;
        for (const auto &r : db->rows("SELECT TRANSDATE, AMOUNT FROM BUDGET WHERE CATID = ? ORDER BY TRANSDATE", {catId}))
            out << r.value(0).toDate().toString(QStringLiteral("yyyy-MM")) + u':' + r.value(1).value<Money>().toString();
        return out;
    }
    QModelIndex cell(const char *catId, int column) {
        kv::db::DataSet &t = form->DM.TableMem;
        for (int i = 0; i < t.recordCount(); ++i)
            if (t.rowAt(i).value(t.fieldIndex(QStringLiteral("CATID"))).toString() == QLatin1String(catId))
                return view->Grid->Grouping()->IndexOfSourceRow(i, column);
        return {};
    }
    // The window with the real message boxes of the main window, active.
    void realBoxes() {
        TMainForm *f = form.get();
        form->ErrorBox = [f](const QString &t) { ShowError(t, f); };
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    Road road;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<kv::db::Connection> db;
    TfrmBudget *view = nullptr;
};

} // namespace

TEST_F(BudgetCorrection, AStoreRefusalClosedByAnyKeyKeepsTheCorrectionInItsOwnMonth) {
    start();
    realBoxes();
    BoxAnswerer user;
    QTreeView *v = view->Grid->View();
    int boxes = 0;
    for (const THold hold : {THold::Range, THold::Held})
        for (const TKey &k : kKeys) {
            SCOPED_TRACE(std::string(hold == THold::Range ? "range, " : "held, ") + k.name);
            // April, the second month: BV1 holds 10 there.
            const QModelIndex april = cell("BV1", TfrmBudget::BudgetColumn(2));
            std::unique_ptr<kv::db::Connection> other;
            if (hold == THold::Held) {
                other = kv::test::connectTo(demo + QStringLiteral("/DATA.FDB"));
                other->startTransaction();
                ASSERT_EQ(other->execute("UPDATE BUDGET SET AMOUNT = 11 WHERE CATID = 'BV1' AND TRANSDATE = ?",
                                         {QDateTime(QDate(2024, 4, 1), QTime(0, 0))}),
                          1);
            }
            const QString typed = hold == THold::Range ? kHuge : QStringLiteral("135");
            typeAndClose(v, april, typed, k.key, k.mods);
            ASSERT_TRUE(user.waitFor(++boxes));
            if (hold == THold::Range) EXPECT_TRUE(user.texts.last().contains(QLatin1String("outside the range of amounts")))
                << user.texts.last().toStdString();
            else EXPECT_EQ(user.texts.last(), ConcurrentChangeMessage);
            if (other) other->rollback();
            form->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
            QApplication::processEvents();
            // The editor on April again, with the text refused, taking the keys.
            const QModelIndex at = cell("BV1", TfrmBudget::BudgetColumn(2));
            EXPECT_EQ(openText(v, at), typed);
            EXPECT_TRUE(typingInto(v, at));
            EXPECT_EQ(budgets("BV1"), (QStringList{"2024-03:100", "2024-04:10"}));
            QTest::keyClicks(focusOr(v), QStringLiteral("136"));
            QTest::keyClick(focusOr(v), Qt::Key_Return);
            QApplication::processEvents();
            EXPECT_EQ(budgets("BV1"), (QStringList{"2024-03:100", "2024-04:136"}));
            EXPECT_EQ(user.texts.size(), boxes);
            // As it was, for the next case.
            db->execute("UPDATE BUDGET SET AMOUNT = 10 WHERE CATID = 'BV1' AND TRANSDATE = ?", {QDateTime(QDate(2024, 4, 1), QTime(0, 0))});
            view->ReloadAfterSync();
            QApplication::processEvents();
        }

    // Escape on the editor brought back abandons the correction: nothing is
    // stored, nothing says "Aborted", the keys go on to the grid.
    typeAndClose(v, cell("BV1", TfrmBudget::BudgetColumn(2)), kHuge, Qt::Key_Tab);
    ASSERT_TRUE(user.waitFor(++boxes));
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QApplication::processEvents();
    ASSERT_TRUE(typingInto(v, cell("BV1", TfrmBudget::BudgetColumn(2))));
    QTest::keyClick(focusOr(v), Qt::Key_Escape);
    QTest::qWait(100);
    EXPECT_EQ(user.texts.size(), boxes);
    EXPECT_EQ(QApplication::focusWidget(), v);
    EXPECT_EQ(openText(v, cell("BV1", TfrmBudget::BudgetColumn(2))), "<none>");
    EXPECT_EQ(budgets("BV1"), (QStringList{"2024-03:100", "2024-04:10"}));
}

TEST_F(BudgetCorrection, TabbingOverCellsWithoutTypingWritesNothing) {
    start();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTreeView *v = view->Grid->View();
    const int rows = db->scalar("SELECT COUNT(*) FROM BUDGET").toInt();
    // Over empty cells (BV2 has no budget) and over ones that hold an amount
    // (BV1's March and April), forward and back.
    v->setFocus();
    v->selectionModel()->setCurrentIndex(cell("BV1", TfrmBudget::BudgetColumn(1)), QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(v, Qt::Key_F2);
    for (int i = 0; i < 9; ++i) QTest::keyClick(focusOr(v), Qt::Key_Tab);
    for (int i = 0; i < 4; ++i) QTest::keyClick(focusOr(v), Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(focusOr(v), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM BUDGET").toInt(), rows);
    EXPECT_EQ(budgets("BV1"), (QStringList{"2024-03:100", "2024-04:10"}));
    EXPECT_EQ(budgets("BV2"), QStringList());
    EXPECT_EQ(road.errors, QStringList());
    // A typed amount on the way is written, in its own month alone.
    v->selectionModel()->setCurrentIndex(cell("BV2", TfrmBudget::BudgetColumn(1)), QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(v, Qt::Key_F2);
    QTest::keyClick(focusOr(v), Qt::Key_Tab);
    QTest::keyClick(focusOr(v), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(focusOr(v), QStringLiteral("25"));
    QTest::keyClick(focusOr(v), Qt::Key_Tab);
    QTest::keyClick(focusOr(v), Qt::Key_Tab);
    QTest::keyClick(focusOr(v), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(budgets("BV2"), QStringList{"2024-04:25"});
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM BUDGET").toInt(), rows + 1);
}

// One text, one answer: an amount typed into the budget grid is stored as
// the web's budget page stores the same text in the same file, or refused in
// the same words; the grid's arithmetic reads each of its numbers alike.
TEST_F(BudgetCorrection, TypedAmountsGetTheWebPagesAnswerInGermanAndUsFiles) {
    const struct {
        int lcid;
        const char *typed;
        const char *stored; // nullptr: refused
    } cases[] = {
        {1033, "80.505", nullptr}, {1033, "1.200", "1.2"},     {1033, "1,200", "1200"},      {1033, "25.50", "25.5"},
        {1033, "abc", nullptr},    {1031, "80.505", nullptr},  {1031, "25.505", nullptr},    {1031, "1.200", nullptr},
        {1031, "80,50", "80.5"},   {1031, "1.234,50", "1234.5"}, {1031, "80,505", nullptr},
    };
    const QDateTime may(QDate(2024, 5, 1), QTime(0, 0));
    auto stored = [&]() -> QString {
        const QVariant v = db->scalar("SELECT AMOUNT FROM BUDGET WHERE CATID = 'BV2' AND TRANSDATE = ?", {may});
        return v.isNull() ? QStringLiteral("<none>") : v.value<Money>().toString();
    };
    for (const int lcid : {1033, 1031}) {
        start(lcid);
        QTreeView *v = view->Grid->View();
        for (const auto &c : cases) {
            if (c.lcid != lcid) continue;
            SCOPED_TRACE(std::to_string(c.lcid) + " " + c.typed);
            db->execute("DELETE FROM BUDGET WHERE CATID = 'BV2'");
            view->ReloadAfterSync();
            road.errors.clear();
            // May, the third month.
            typeAndClose(v, cell("BV2", TfrmBudget::BudgetColumn(3)), QString::fromLatin1(c.typed), Qt::Key_Return);
            QApplication::processEvents();
            QApplication::processEvents();
            const QString desk = stored();
            const QString deskTold = road.errors.value(0);
            if (QWidget *open = v->indexWidget(cell("BV2", TfrmBudget::BudgetColumn(3)))) QTest::keyClick(open, Qt::Key_Escape);
            // The web page's save of the same text.
            db->execute("DELETE FROM BUDGET WHERE CATID = 'BV2'");
            const QString webTold = TBudget().RunFramed(QString(), QStringLiteral("demo"), false, [&](::TDM &w) {
                return w.SaveBudgetFromVars(QString(), QString(), kv::pagetest::vars({QStringLiteral("1_BV2=") + QLatin1String(c.typed)}),
                                            2024, 5, false, QString());
            });
            const QString web = stored();
            EXPECT_EQ(desk, web);
            if (c.stored) {
                EXPECT_EQ(desk, QLatin1String(c.stored));
                EXPECT_EQ(deskTold, QString());
                EXPECT_EQ(webTold, QString());
            } else {
                EXPECT_EQ(desk, "<none>");
                ASSERT_FALSE(deskTold.isEmpty());
                EXPECT_TRUE(webTold.startsWith(deskTold)) << deskTold.toStdString() << " / " << webTold.toStdString();
            }
        }
        // The grid's own arithmetic: each number read as above.
        struct TSum {
            const char *typed, *stored;
        };
        const std::vector<TSum> sums = lcid == 1033 ? std::vector<TSum>{{"12.50+7.25", "19.75"}, {"100/3", "33.33"}, {"80.505+1", nullptr}}
                                                    : std::vector<TSum>{{"12,50+7,25", "19.75"}, {"100/3", "33.33"}, {"1.200+1", nullptr}};
        for (const TSum &s : sums) {
            SCOPED_TRACE(s.typed);
            db->execute("DELETE FROM BUDGET WHERE CATID = 'BV2'");
            view->ReloadAfterSync();
            road.errors.clear();
            typeAndClose(v, cell("BV2", TfrmBudget::BudgetColumn(3)), QString::fromLatin1(s.typed), Qt::Key_Return);
            QApplication::processEvents();
            QApplication::processEvents();
            EXPECT_EQ(stored(), s.stored ? QString::fromLatin1(s.stored) : QStringLiteral("<none>"));
            EXPECT_EQ(road.errors.isEmpty(), s.stored != nullptr);
            if (QWidget *open = v->indexWidget(cell("BV2", TfrmBudget::BudgetColumn(3)))) QTest::keyClick(open, Qt::Key_Escape);
        }
    }
}

namespace {

class RegisterCorrection : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        kv::Clock::setFixed(QDateTime(QDate(2026, 10, 20), QTime(9, 0)));
        form = startedForm(road);
        ASSERT_TRUE(form);
        form->SetActivePage(QStringLiteral("TabPersonal"));
        page = static_cast<TRegisterPage *>(form->Page(QStringLiteral("TabPersonal")));
        ASSERT_TRUE(page);
        page->SetPeriod(TRegisterPeriod::AllDates);
        ASSERT_EQ(page->CurrentAccountID(), kChecking);
        db = kv::test::connectTo(demo + QStringLiteral("/DATA.FDB"));
    }
    void TearDown() override {
        form.reset();
        kv::Clock::reset();
    }
    QTreeView *view() { return page->Grid()->View(); }
    QModelIndex cell(const QString &id, const char *caption) {
        return page->Grid()->Grouping()->IndexOfSourceRow(rowOf(id), page->Column(QString::fromLatin1(caption)));
    }
    QString transId(int sourceRow) {
        auto &q = page->Transactions();
        return q.rowAt(sourceRow).value(q.fieldIndex(QStringLiteral("TRANS_ID"))).toString();
    }
    int rowOf(const QString &id) {
        for (int r = 0; r < page->Model()->rowCount(); ++r)
            if (transId(r) == id) return r;
        return -1;
    }
    QVariant stored(const char *sql, const QVariantList &params) { return db->scalar(QString::fromLatin1(sql), params); }
    Money sumOf(const QString &account) {
        return stored("SELECT COALESCE(SUM(AMOUNT), 0) FROM PERSONAL WHERE ACCOUNTID = ? AND (DELETED IS NULL OR DELETED <> 1)",
                      {account})
            .value<Money>();
    }

    Road road;
    std::unique_ptr<TMainForm> form;
    TRegisterPage *page = nullptr;
    std::unique_ptr<kv::db::Connection> db;
};

} // namespace

TEST_F(RegisterCorrection, AStoreRefusalClosedByAnyKeyKeepsTheEditorOnItsCellAndTheCorrectionLandsThere) {
    TMainForm *f = form.get();
    form->ErrorBox = [f](const QString &t) { ShowError(t, f); };
    BoxAnswerer user;
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    const QString a = transId(1), id = transId(2);
    const QVariantList before = db->rows("SELECT AMOUNT, TRANSDATE, PAYEE, CATID, CATEGORY FROM PERSONAL WHERE TRANS_ID = ?", {a})[0];
    struct Case {
        THold hold;
        const char *column, *typed;
        TKey key;
        const char *correction;
        const char *sql;     // the corrected value as stored
        const char *expected;
    };
    const std::vector<Case> cases = {
        {THold::Range, "Deposit", "900000000000000", kKeys[0], "5", "SELECT AMOUNT FROM PERSONAL WHERE TRANS_ID = ?", "5"},
        {THold::Range, "Payment", "900000000000000", kKeys[1], "6", "SELECT AMOUNT FROM PERSONAL WHERE TRANS_ID = ?", "-6"},
        {THold::Range, "Deposit", "900000000000000", kKeys[2], "7", "SELECT AMOUNT FROM PERSONAL WHERE TRANS_ID = ?", "7"},
        // The payee typed again after the refusal is the payee, never a
        // category chosen by its first letters.
        {THold::Held, "Payee", "Car Wash", kKeys[0], "Car Wash Co", "SELECT PAYEE FROM PERSONAL WHERE TRANS_ID = ?", "Car Wash Co"},
        {THold::Held, "Payment", "12", kKeys[1], "13", "SELECT AMOUNT FROM PERSONAL WHERE TRANS_ID = ?", "-13"},
        {THold::Held, "Date", "12/18/2026", kKeys[2], "12/19/2026",
         "SELECT CAST(TRANSDATE AS DATE) FROM PERSONAL WHERE TRANS_ID = ?", "2026-12-19"},
    };
    const char *rest = "SELECT COALESCE(NUM, '') || '|' || COALESCE(CATID, '') || '|' || COALESCE(CATEGORY, '') || '|' || "
                       "COALESCE(MEMO, '') FROM PERSONAL WHERE TRANS_ID = ?";
    int boxes = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.column) + ", " + k.key.name);
        // A sum beyond the range: the other row holds as much, of the same sign.
        if (k.hold == THold::Range) {
            const Money huge = m(k.typed);
            const Money other = QLatin1String(k.column) == QLatin1String("Payment") ? -huge : huge;
            db->execute("UPDATE PERSONAL SET AMOUNT = ? WHERE TRANS_ID = ?", {QVariant::fromValue(other), a});
            page->Refresh();
            QApplication::processEvents();
        }
        std::unique_ptr<kv::db::Connection> other;
        if (k.hold == THold::Held) {
            other = kv::test::connectTo(demo + QStringLiteral("/DATA.FDB"));
            other->startTransaction();
            ASSERT_EQ(other->execute(QStringLiteral("UPDATE PERSONAL SET MEMO = MEMO WHERE TRANS_ID = ?"), {id}), 1);
        }
        const QString others = stored(rest, {id}).toString();
        const int rows = stored("SELECT COUNT(*) FROM PERSONAL", {}).toInt();
        typeAndClose(view(), cell(id, k.column), QString::fromLatin1(k.typed), k.key.key, k.key.mods);
        ASSERT_TRUE(user.waitFor(++boxes));
        EXPECT_EQ(user.texts.last(), k.hold == THold::Range ? BalanceOutOfRangeMessage() : ConcurrentChangeMessage);
        if (other) other->rollback();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        QApplication::processEvents();
        // After the box: the editor on its own cell, with the text refused.
        const QModelIndex at = cell(id, k.column);
        EXPECT_EQ(openText(view(), at), QString::fromLatin1(k.typed));
        EXPECT_TRUE(typingInto(view(), at));
        QTest::keyClicks(focusOr(view()), QString::fromLatin1(k.correction));
        QTest::keyClick(focusOr(view()), Qt::Key_Return);
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_EQ(kv::db::valueToString(stored(k.sql, {id})), QLatin1String(k.expected));
        // Nothing else of the row, no row more, no second box.
        EXPECT_EQ(stored(rest, {id}).toString(), others);
        EXPECT_EQ(stored("SELECT COUNT(*) FROM PERSONAL", {}).toInt(), rows);
        EXPECT_EQ(user.texts.size(), boxes);
        EXPECT_EQ(stored("SELECT ENDBALANCE FROM ACCOUNTS WHERE ACCOUNTID = ?", {kChecking}).value<Money>(), sumOf(kChecking));
        // As it was, for the next case.
        db->execute("UPDATE PERSONAL SET AMOUNT = ? WHERE TRANS_ID = ?", {before[0], a});
        page->Refresh();
        QApplication::processEvents();
    }
}

// ---- a refused text confirmed again as it stands -------------------------

namespace {

// How another program stands in the way of a cell's write: it changed the
// row since the window read it; it holds the row in an open transaction
// (released once the box was answered, or only after a second refusal); or
// the value itself is refused (a sum beyond the range, a number or date the
// cell cannot take), so that it is refused again.
enum class TRefusal { Stale, Held, HeldTwice, Value };

const char *refusalName(TRefusal r) {
    switch (r) {
    case TRefusal::Stale: return "stale";
    case TRefusal::Held: return "held";
    case TRefusal::HeldTwice: return "held twice";
    default: return "value";
    }
}

// The two orders of the keys: the one that closed the refused editor, then
// the one that confirms it again, without a keystroke between.
struct TKeyPair {
    const char *name;
    Qt::Key close, confirm;
};
const TKeyPair kKeyPairs[] = {{"Tab, then Return", Qt::Key_Tab, Qt::Key_Return}, {"Return, then Tab", Qt::Key_Return, Qt::Key_Tab}};

// As a user: the row made current, a click on the cell, the text typed over
// what the cell holds (its first key opens the editor), and the key that
// closes the editor.
void clickTypeAndClose(QTreeView *v, const QModelIndex &at, const QString &text, Qt::Key key) {
    v->setFocus();
    const auto rows = v->selectionBehavior() == QAbstractItemView::SelectRows ? QItemSelectionModel::Rows : QItemSelectionModel::NoUpdate;
    v->selectionModel()->setCurrentIndex(at.siblingAtColumn(0), QItemSelectionModel::ClearAndSelect | rows);
    v->scrollTo(at);
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(at).center());
    QTest::keyClicks(focusOr(v), text.left(1));
    QTest::keyClick(focusOr(v), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(focusOr(v), text);
    QTest::keyClick(focusOr(v), key);
}

// The window active again once a box closed, as a window manager makes it.
void backTo(QWidget *window) {
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QApplication::processEvents();
}

// Presses a key where the keys go, and lets the commit and what it left to
// tell run.
void press(QWidget *fallback, Qt::Key key) {
    QTest::keyClick(focusOr(fallback), key);
    QApplication::processEvents();
    QApplication::processEvents();
}

} // namespace

// An editor brought back after a refusal holds exactly the text typed, and
// Return or Tab, pressed at once, stores that text or refuses it again in
// words: never an entry of the cell's list (the "#" and "Payee" drop-downs),
// never nothing without a word. Every column that takes typed text, the
// register plain and grouped by category.
TEST_F(RegisterCorrection, ARefusedTextConfirmedAsItStandsIsStoredOrRefusedAgainInWords) {
    TMainForm *f = form.get();
    form->ErrorBox = [f](const QString &t) { ShowError(t, f); };
    BoxAnswerer user;
    backTo(form.get());
    // FreshMart on 12/9, uncleared, no number, no memo; the bonus beside it.
    const QString id = QStringLiteral("261209090000000001"), bonus = QStringLiteral("261215090000000001");
    const QVariantList before = db->rows("SELECT AMOUNT, TRANSDATE, NUM, PAYEE, MEMO, PAYTYPE, FLAG, DIRTY, MODIFIED "
                                         "FROM PERSONAL WHERE TRANS_ID = ?", {id})[0];
    const QVariant bonusAmount = stored("SELECT AMOUNT FROM PERSONAL WHERE TRANS_ID = ?", {bonus});
    // Each column as stored, as text.
    const QList<QPair<QString, QString>> columns = {
        {"Flag", "CAST(FLAG AS VARCHAR(9))"},   {"Date", "CAST(CAST(TRANSDATE AS DATE) AS VARCHAR(10))"},
        {"#", "COALESCE(NUM, '')"},             {"Payee", "COALESCE(PAYEE, '')"},
        {"Memo", "COALESCE(MEMO, '')"},         {"Clr", "CAST(PAYTYPE AS VARCHAR(9))"},
        {"Payment", "CAST(AMOUNT AS VARCHAR(24))"}, {"Deposit", "CAST(AMOUNT AS VARCHAR(24))"}};
    auto storedAs = [&](const QString &column) {
        for (const auto &[caption, sql] : columns)
            if (caption == column) return stored(qPrintable("SELECT " + sql + " FROM PERSONAL WHERE TRANS_ID = ?"), {id}).toString();
        return QStringLiteral("<no column>");
    };
    // The rest of the row: every field but the one edited (both amounts are
    // one field).
    auto rest = [&](const QString &column) {
        QString edited;
        for (const auto &[caption, sql] : columns)
            if (caption == column) edited = sql;
        QStringList out;
        for (const auto &[caption, sql] : columns)
            if (sql != edited) out << caption + u'=' + storedAs(caption);
        return out;
    };
    struct Case {
        bool grouped;
        const char *column;
        TRefusal refusal;
        const char *typed;
        const char *stored; // the column as stored after the confirm (a value refused: as it was)
        const char *told;   // a value refused: what the box says (part of it)
        // The key orders of kKeyPairs run (a held row waits seconds: one of
        // them where the other adds nothing).
        std::vector<int> pairs = {0, 1};
    };
    const std::vector<Case> cases = {
        // Changed by another program since it was read: every column.
        {false, "Flag", TRefusal::Stale, "3", "3", nullptr},
        {false, "Date", TRefusal::Stale, "12/19/2026", "2026-12-19", nullptr},
        {false, "#", TRefusal::Stale, "CHK 7", "CHK 7", nullptr},
        {false, "Payee", TRefusal::Stale, "FreshMart Y", "FreshMart Y", nullptr},
        {false, "Memo", TRefusal::Stale, "weekly shop", "weekly shop", nullptr},
        {false, "Clr", TRefusal::Stale, "1", "1", nullptr},
        {false, "Payment", TRefusal::Stale, "134.3", "-134.30", nullptr},
        {false, "Deposit", TRefusal::Stale, "20", "20.00", nullptr},
        {true, "Date", TRefusal::Stale, "12/19/2026", "2026-12-19", nullptr},
        {true, "#", TRefusal::Stale, "CHK 7", "CHK 7", nullptr},
        {true, "Payee", TRefusal::Stale, "FreshMart Y", "FreshMart Y", nullptr},
        {true, "Memo", TRefusal::Stale, "weekly shop", "weekly shop", nullptr},
        {true, "Payment", TRefusal::Stale, "134.3", "-134.30", nullptr},
        // Held by another program's open transaction.
        {false, "Payee", TRefusal::Held, "FreshMart Z", "FreshMart Z", nullptr},
        {false, "#", TRefusal::Held, "CHK 8", "CHK 8", nullptr, {1}},
        {false, "Deposit", TRefusal::Held, "21", "21.00", nullptr, {0}},
        {true, "Payee", TRefusal::HeldTwice, "FreshMart Z", "FreshMart Z", nullptr, {0}},
        {true, "Memo", TRefusal::Held, "held shop", "held shop", nullptr, {1}},
        // The value itself: refused again, as it stands.
        {false, "Payment", TRefusal::Value, "900000000000000", "-134.25", "outside the range of amounts"},
        {false, "Deposit", TRefusal::Value, "900000000000000", "-134.25", "outside the range of amounts"},
        {false, "Date", TRefusal::Value, "12/32/2026", "2026-12-09", "12/32/2026"},
        {false, "Clr", TRefusal::Value, "7", "0", "Clr is 0 (uncleared), 1 (cleared) or 2 (reconciling)"},
        {false, "Flag", TRefusal::Value, "9", "0", "A flag is 0 to 4"},
        {true, "Payment", TRefusal::Value, "900000000000000", "-134.25", "outside the range of amounts"},
    };
    int boxes = 0;
    for (const Case &k : cases)
        for (const int pair : k.pairs) {
            const TKeyPair &keys = kKeyPairs[pair];
            SCOPED_TRACE(std::string(k.grouped ? "grouped, " : "plain, ") + k.column + ", " + refusalName(k.refusal) + ", " + keys.name);
            // The row as the demo has it, read by the window.
            db->execute("UPDATE PERSONAL SET AMOUNT = ?, TRANSDATE = ?, NUM = ?, PAYEE = ?, MEMO = ?, PAYTYPE = ?, FLAG = ?, DIRTY = ?, "
                        "MODIFIED = ? WHERE TRANS_ID = ?",
                        before + QVariantList{id});
            // A sum beyond the range: the bonus holds as much, of the sign typed.
            const bool range = k.refusal == TRefusal::Value && (QLatin1String(k.column) == QLatin1String("Payment") ||
                                                                QLatin1String(k.column) == QLatin1String("Deposit"));
            db->execute("UPDATE PERSONAL SET AMOUNT = ? WHERE TRANS_ID = ?",
                        {range ? QVariant::fromValue(QLatin1String(k.column) == QLatin1String("Payment") ? -m(k.typed) : m(k.typed))
                               : bonusAmount,
                         bonus});
            page->SetView(k.grouped ? QStringLiteral("Sub Category") : QStringLiteral("Default"));
            page->Refresh();
            QApplication::processEvents();
            // Another program: the web's save of the amount, or an open
            // transaction that changed the row.
            std::unique_ptr<kv::db::Connection> other;
            if (k.refusal == TRefusal::Stale) {
                TBudget web;
                web.CallByName(QStringLiteral("SaveTransaction"),
                               {QStringLiteral("demo"), kv::pagetest::vars({"transid=" + id, QStringLiteral("AMOUNTOUT=134.26")})});
                ASSERT_EQ(stored("SELECT AMOUNT FROM PERSONAL WHERE TRANS_ID = ?", {id}).value<Money>(), m("-134.26"));
            }
            if (k.refusal == TRefusal::Held || k.refusal == TRefusal::HeldTwice) {
                other = kv::test::connectTo(demo + QStringLiteral("/DATA.FDB"));
                other->startTransaction();
                ASSERT_EQ(other->execute(QStringLiteral("UPDATE PERSONAL SET MEMO = MEMO WHERE TRANS_ID = ?"), {id}), 1);
            }
            const QString column = QString::fromLatin1(k.column);
            const QString was = storedAs(column);
            const int rows = stored("SELECT COUNT(*) FROM PERSONAL", {}).toInt();
            const QString told = k.refusal == TRefusal::Stale ? kv::db::RowChangedElsewhereMessage
                                 : k.told                     ? QString::fromLatin1(k.told)
                                                              : ConcurrentChangeMessage;
            clickTypeAndClose(view(), cell(id, k.column), QString::fromLatin1(k.typed), keys.close);
            ASSERT_TRUE(user.waitFor(++boxes));
            EXPECT_TRUE(user.texts.last().contains(told)) << user.texts.last().toStdString();
            EXPECT_EQ(storedAs(column), was);
            if (k.refusal == TRefusal::Held) other->rollback();
            backTo(form.get());
            // The editor on its own cell, with exactly the text typed.
            EXPECT_EQ(openText(view(), cell(id, k.column)), QString::fromLatin1(k.typed));
            EXPECT_TRUE(typingInto(view(), cell(id, k.column)));
            const QStringList others = rest(column);
            press(view(), keys.confirm);
            if (k.refusal == TRefusal::HeldTwice) {
                // Still held: refused again in words, the text kept; then free.
                ASSERT_TRUE(user.waitFor(++boxes));
                EXPECT_EQ(user.texts.last(), ConcurrentChangeMessage);
                other->rollback();
                backTo(form.get());
                EXPECT_EQ(openText(view(), cell(id, k.column)), QString::fromLatin1(k.typed));
                press(view(), keys.confirm);
            }
            if (k.refusal == TRefusal::Value) {
                // Refused again in words; the editor again on its cell with the text.
                ASSERT_TRUE(user.waitFor(++boxes));
                EXPECT_TRUE(user.texts.last().contains(told)) << user.texts.last().toStdString();
                backTo(form.get());
                EXPECT_EQ(openText(view(), cell(id, k.column)), QString::fromLatin1(k.typed));
            }
            EXPECT_EQ(storedAs(column), QLatin1String(k.stored));
            EXPECT_EQ(rest(column), others);
            EXPECT_EQ(stored("SELECT COUNT(*) FROM PERSONAL", {}).toInt(), rows);
            EXPECT_EQ(stored("SELECT ENDBALANCE FROM ACCOUNTS WHERE ACCOUNTID = ?", {kChecking}).value<Money>(), sumOf(kChecking));
            // No box more; an editor left open (the next stop's, or the refused one) closed.
            QTest::qWait(50);
            EXPECT_EQ(user.texts.size(), boxes);
            if (QWidget *open = view()->indexWidget(view()->currentIndex())) {
                QTest::keyClick(open, Qt::Key_Escape);
                QApplication::processEvents();
            }
            if (other && other->inTransaction()) other->rollback();
        }
    db->execute("UPDATE PERSONAL SET AMOUNT = ? WHERE TRANS_ID = ?", {bonusAmount, bonus});
}

// The lines of the split editor: a date or amount refused, confirmed again as
// it stands, is refused again in words with the editor kept on its cell and
// the line as it was; a line's payee, marked whole and confirmed, is kept.
TEST_F(RegisterCorrection, ASplitLinesRefusedTextConfirmedAsItStandsIsRefusedAgainInWords) {
    BoxAnswerer user;
    const QString id = QStringLiteral("261209090000000001");
    TfrmSplit editor(form->DM, form->Services(), kChecking, id, page);
    editor.show();
    backTo(&editor);
    editor.dxBarAddLineClick();
    QApplication::processEvents();
    QTreeView *v = editor.Grid()->View();
    auto line = [&](const char *caption) { return editor.Grid()->Grouping()->IndexOfSourceRow(0, editor.Column(QString::fromLatin1(caption))); };
    const QString lineAsRead = line("Date").data().toString() + u'|' + line("Balance").data().toString();
    const struct {
        const char *column, *typed, *told;
    } cases[] = {{"Date", "12/32/2026", "\"12/32/2026\" is not a date"},
                 {"Payment", "abc", "\"abc\" is not an amount"},
                 {"Deposit", "1+", "\"1+\" is not an amount"}};
    int boxes = 0;
    for (const auto &k : cases)
        for (const TKeyPair &keys : kKeyPairs) {
            SCOPED_TRACE(std::string(k.column) + ", " + keys.name);
            clickTypeAndClose(v, line(k.column), QString::fromLatin1(k.typed), keys.close);
            ASSERT_TRUE(user.waitFor(++boxes));
            EXPECT_TRUE(user.texts.last().startsWith(QLatin1String(k.told))) << user.texts.last().toStdString();
            backTo(&editor);
            EXPECT_EQ(openText(v, line(k.column)), QString::fromLatin1(k.typed));
            EXPECT_TRUE(typingInto(v, line(k.column)));
            press(v, keys.confirm);
            ASSERT_TRUE(user.waitFor(++boxes));
            EXPECT_TRUE(user.texts.last().startsWith(QLatin1String(k.told))) << user.texts.last().toStdString();
            backTo(&editor);
            EXPECT_EQ(openText(v, line(k.column)), QString::fromLatin1(k.typed));
            QTest::keyClick(focusOr(v), Qt::Key_Escape);
            QApplication::processEvents();
            EXPECT_EQ(line("Date").data().toString() + u'|' + line("Balance").data().toString(), lineAsRead);
        }
    // The line's payee list: a payee typed, then marked whole and confirmed.
    clickTypeAndClose(v, line("Payee"), QStringLiteral("SuperStore X"), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(line("Payee").data().toString(), "SuperStore X");
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Tab}) {
        v->setFocus();
        v->selectionModel()->setCurrentIndex(line("Payee"), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QTest::keyClick(v, Qt::Key_F2);
        QTest::keyClick(focusOr(v), Qt::Key_A, Qt::ControlModifier);
        press(v, key);
        EXPECT_EQ(line("Payee").data().toString(), "SuperStore X");
        if (QWidget *open = v->indexWidget(v->currentIndex())) QTest::keyClick(open, Qt::Key_Escape);
    }
    EXPECT_EQ(user.texts.size(), boxes);
}

// The "#" and "Payee" lists of the register: a text marked whole and
// confirmed is kept as it stands; a completion the list offered for what was
// typed is taken.
TEST_F(RegisterCorrection, AListCellKeepsAMarkedTextAndTakesOnlyTheCompletionOfWhatWasTyped) {
    backTo(form.get());
    const QString freshMart = QStringLiteral("261209090000000001"), power = QStringLiteral("261007090000000001");
    const struct {
        const QString &id;
        const char *column, *typed; // nullptr: the text as it is, marked whole
        Qt::Key key;
        const char *sql, *stored;
    } cases[] = {
        {freshMart, "Payee", nullptr, Qt::Key_Return, "SELECT PAYEE FROM PERSONAL WHERE TRANS_ID = ?", "FreshMart"},
        {power, "#", nullptr, Qt::Key_Return, "SELECT NUM FROM PERSONAL WHERE TRANS_ID = ?", "EFT"},
        {power, "Payee", nullptr, Qt::Key_Tab, "SELECT PAYEE FROM PERSONAL WHERE TRANS_ID = ?", "City Power"},
        {freshMart, "Payee", "Gre", Qt::Key_Return, "SELECT PAYEE FROM PERSONAL WHERE TRANS_ID = ?", "Greenfield Property Management"},
        {freshMart, "#", "TX", Qt::Key_Return, "SELECT NUM FROM PERSONAL WHERE TRANS_ID = ?", "TXFR"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(k.column) + " " + (k.typed ? k.typed : "marked"));
        QTreeView *v = view();
        v->setFocus();
        v->selectionModel()->setCurrentIndex(cell(k.id, k.column), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QTest::keyClick(v, Qt::Key_F2);
        QTest::keyClick(focusOr(v), Qt::Key_A, Qt::ControlModifier);
        if (k.typed) QTest::keyClicks(focusOr(v), QString::fromLatin1(k.typed));
        press(v, k.key);
        EXPECT_EQ(stored(k.sql, {k.id}).toString(), QLatin1String(k.stored));
        if (QWidget *open = v->indexWidget(v->currentIndex())) QTest::keyClick(open, Qt::Key_Escape);
        QApplication::processEvents();
    }
    EXPECT_EQ(road.errors, QStringList());
}

// The budget grid: an amount refused because another program held the
// month's row is stored when confirmed as it stands once the row is free (and
// refused again in words while it is not); one beyond the range is refused
// again in words, and nothing is stored.
TEST_F(BudgetCorrection, ARefusedAmountConfirmedAsItStandsIsStoredOrRefusedAgainInWords) {
    start();
    realBoxes();
    BoxAnswerer user;
    QTreeView *v = view->Grid->View();
    const QDateTime april(QDate(2024, 4, 1), QTime(0, 0));
    const struct {
        TRefusal refusal;
        QString typed;
        QStringList stored;
        std::vector<int> pairs;
    } cases[] = {
        {TRefusal::Held, "142", {"2024-03:100", "2024-04:142"}, {0, 1}},
        {TRefusal::HeldTwice, "143", {"2024-03:100", "2024-04:143"}, {1}},
        {TRefusal::Value, kHuge, {"2024-03:100", "2024-04:10"}, {0, 1}},
    };
    int boxes = 0;
    for (const auto &k : cases)
        for (const int pair : k.pairs) {
            const TKeyPair &keys = kKeyPairs[pair];
            SCOPED_TRACE(std::string(refusalName(k.refusal)) + ", " + keys.name);
            db->execute("UPDATE BUDGET SET AMOUNT = 10 WHERE CATID = 'BV1' AND TRANSDATE = ?", {april});
            view->ReloadAfterSync();
            QApplication::processEvents();
            std::unique_ptr<kv::db::Connection> other;
            if (k.refusal != TRefusal::Value) {
                other = kv::test::connectTo(demo + QStringLiteral("/DATA.FDB"));
                other->startTransaction();
                ASSERT_EQ(other->execute("UPDATE BUDGET SET AMOUNT = 11 WHERE CATID = 'BV1' AND TRANSDATE = ?", {april}), 1);
            }
            const QString told = k.refusal == TRefusal::Value ? QStringLiteral("outside the range of amounts") : ConcurrentChangeMessage;
            clickTypeAndClose(v, cell("BV1", TfrmBudget::BudgetColumn(2)), k.typed, keys.close);
            ASSERT_TRUE(user.waitFor(++boxes));
            EXPECT_TRUE(user.texts.last().contains(told)) << user.texts.last().toStdString();
            if (k.refusal == TRefusal::Held) other->rollback();
            backTo(form.get());
            EXPECT_EQ(openText(v, cell("BV1", TfrmBudget::BudgetColumn(2))), k.typed);
            EXPECT_TRUE(typingInto(v, cell("BV1", TfrmBudget::BudgetColumn(2))));
            press(v, keys.confirm);
            if (k.refusal != TRefusal::Held) {
                // Refused again in words, the editor kept with the text.
                ASSERT_TRUE(user.waitFor(++boxes));
                EXPECT_TRUE(user.texts.last().contains(told)) << user.texts.last().toStdString();
                backTo(form.get());
                EXPECT_EQ(openText(v, cell("BV1", TfrmBudget::BudgetColumn(2))), k.typed);
                if (k.refusal == TRefusal::HeldTwice) {
                    other->rollback();
                    press(v, keys.confirm);
                }
            }
            EXPECT_EQ(budgets("BV1"), k.stored);
            QTest::qWait(50);
            EXPECT_EQ(user.texts.size(), boxes);
            if (QWidget *open = v->indexWidget(v->currentIndex())) QTest::keyClick(open, Qt::Key_Escape);
            QApplication::processEvents();
            if (other && other->inTransaction()) other->rollback();
        }
}
