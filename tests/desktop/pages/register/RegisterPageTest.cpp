// The register page on the demo data file: typing payments and deposits,
// the end balance, categories for several rows, splits, deletions and
// account switches, driven offscreen.
#include "desktop/dialogs/splits/NewTrans.h"
#include "desktop/dialogs/events/EventEditor.h"
#include "desktop/dialogs/internet/UConnect.h"
#include "desktop/dialogs/users/UEditUser.h"
#include "desktop/pages/budget/Budget.h"
#include "desktop/pages/budget/BudgetPage.h"
#include "desktop/pages/calendar/SchedulePage.h"
#include "desktop/pages/calendar/Scheduler.h"
#include "desktop/pages/calendar/EventModel.h"
#include "desktop/dialogs/splits/SplitEditor.h"
#include "desktop/dialogs/documents/UAddNewDoc.h"
#include "desktop/pages/register/RegisterAttachments.h"
#include "desktop/pages/register/RegisterPage.h"
#include "desktop/pages/accounts/AccountList.h"
#include "desktop/platform/Shell.h"
#include "desktop/platform/AccessKeys.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/widgets/GroupedGrid.h"
#include "desktop/widgets/RegisterMime.h"
#include "desktop/widgets/TextLimit.h"

#include "MainFormFixture.h"
#include "BoxAnswerer.h"
#include "desktop/dialogs/calculators/HomePayoff.h"
#include "desktop/dialogs/categories/CatList.h"
#include "desktop/dialogs/accounts/AccountStore.h"
#include "desktop/data/DeskBudget.h"
#include "data/WriteTries.h"

#include "Clock.h"
#include "ColumnWidths.h"
#include "data/FormatSettings.h"
#include "data/Funcs.h"
#include "data/RegisterRows.h"
#include "data/WriteTries.h"
#include "data/SplitLines.h"
#include "interface/uInterface.h"
#include "FieldValue.h"
#include "SqlDataSet.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QMenu>
#include <QMouseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QScrollBar>
#include <QLineEdit>
#include <QMimeData>
#include <QTabWidget>
#include <QTableView>
#include <QDialog>
#include <QToolButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace kv::desktop;
using namespace kv::desktop::test;
using kv::Money;

namespace {

const QString kChecking = QStringLiteral("261001080000000001");
const QString kSavings = QStringLiteral("261001080000000002");

class RegisterPageTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        // The clock is fixed before the form starts, so everything the form takes from today uses
        // this one day: the date a new row gets, and the periods such as This month. TearDown puts
        // the clock back after the form is gone.
        kv::Clock::setFixed(QDateTime(QDate(2026, 10, 20), QTime(9, 0)));
        // road collects the error texts the form reports. Several tests compare road.errors sizes
        // before and after an edit, so each refusal must add exactly one text there.
        form = startedForm(road);
        ASSERT_TRUE(form);
        form->SetActivePage(QStringLiteral("TabPersonal"));
        page = static_cast<TRegisterPage *>(form->Page(QStringLiteral("TabPersonal")));
        ASSERT_TRUE(page);
        // All dates, so every live row of the account is in the model. The small source row
        // numbers the tests use (1, 2, 3, 4, 5) then exist on the demo file.
        page->SetPeriod(TRegisterPeriod::AllDates);
        // The helpers liveSum and endBalance are called with kChecking for the page's rows. That
        // only matches the grid because the register opens on this account, which is asserted
        // here.
        ASSERT_EQ(page->CurrentAccountID(), kChecking); // the first account by name
        // A second connection of the test's own on the same data file. A read through it shows
        // what the page's writes left in the file, not what the grid's buffer holds. It is also
        // the connection that plays another program in the concurrency tests.
        db = kv::test::connectTo(demo + QStringLiteral("/DATA.FDB"));
    }
    void TearDown() override {
        // The form is destroyed first, while the fixed clock is still in place. The clock goes
        // back to real time afterwards.
        form.reset();
        kv::Clock::reset();
    }
    QTreeView *view() { return page->Grid()->View(); }
    TGroupingModel *grid() { return page->Grid()->Grouping(); }
    // Maps a source row of the page's model and a column caption to the index the view shows. It
    // goes through the grouping model, so the same call works in the plain register and in a
    // grouped view. page->Column turns the caption into the model's column.
    QModelIndex cell(int sourceRow, const char *caption) {
        return grid()->IndexOfSourceRow(sourceRow, page->Column(QString::fromLatin1(caption)));
    }
    // Reads TRANS_ID from the page's transaction data set at a source row. Source rows shift when
    // rows are added, deleted or read again, so tests keep IDs and find the row again with rowOf
    // right before each use.
    QString transId(int sourceRow) {
        auto &q = page->Transactions();
        return q.rowAt(sourceRow).value(q.fieldIndex(QStringLiteral("TRANS_ID"))).toString();
    }
    // A linear search over the rows the model has loaded. It gives -1 when the ID is not among
    // them, for example a row marked deleted, which the end balance test relies on.
    int rowOf(const QString &id) {
        for (int r = 0; r < page->Model()->rowCount(); ++r)
            if (transId(r) == id) return r;
        return -1;
    }
    // Types text into a cell by keyboard and presses Enter (or the key given).
    void typeInto(const QModelIndex &index, const QString &text, Qt::Key end = Qt::Key_Return) {
        // A refused text left open on the cell is typed over.
        if (QWidget *open = view()->indexWidget(index)) {
            // Ctrl+A selects the text left in the open editor, so the new text replaces it instead
            // of being appended to it.
            QTest::keyClick(open, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(open, text);
        } else {
            // The view takes the focus and the cell becomes current, so the first printable key
            // reaches the view, and the view then opens that cell's editor.
            view()->setFocus();
            view()->setCurrentIndex(index);
            // The first key opens the cell's editor; the others go to it.
            QTest::keyClicks(view(), text.left(1));
            // Lets the editor widget be created and shown before anything else is sent. Without it
            // indexWidget is still empty and the assertion fails.
            QApplication::processEvents();
            ASSERT_TRUE(view()->indexWidget(index)) << "no editor opened";
            // The first character already went into the new editor as its starting text. mid(1)
            // sends the rest, so a text such as "12.50+7.25" reaches the editor whole.
            QTest::keyClicks(view()->indexWidget(index), text.mid(1));
        }
        QWidget *editor = view()->indexWidget(index);
        // The end key defaults to Return. Passing Qt::Key_Tab leaves the cell the other way, which
        // the out-of-range case uses to check that leaving by Tab is refused just the same.
        QTest::keyClick(editor, end);
        // The commit, then what it left to tell.
        QApplication::processEvents();
        QApplication::processEvents();
    }
    // A single value read through the test's connection. Every helper below is built on it.
    QVariant stored(const QString &sql, const QVariantList &params) { return db->scalar(sql, params); }
    // AMOUNT as stored, as Money. Payments are stored negative and deposits positive, which the
    // first test checks sign by sign.
    Money amountOf(const QString &id) {
        return stored(QStringLiteral("SELECT AMOUNT FROM PERSONAL WHERE TRANS_ID = ?"), {id}).value<Money>();
    }
    // Sum of the account's rows that are not marked deleted. A NULL DELETED counts as live, and
    // COALESCE gives 0 for an account with no rows. The page's end balance, footer, balance label
    // and account list are all compared against this figure.
    Money liveSum(const QString &account) {
        return stored(QStringLiteral("SELECT COALESCE(SUM(AMOUNT), 0) FROM PERSONAL WHERE ACCOUNTID = ? AND (DELETED IS NULL OR DELETED <> 1)"),
                      {account}).value<Money>();
    }
    // The balance stored on the account row. The tests expect the page to bring it back to liveSum
    // after its own writes, and to correct it when it was off.
    Money endBalance(const QString &account) {
        return stored(QStringLiteral("SELECT ENDBALANCE FROM ACCOUNTS WHERE ACCOUNTID = ?"), {account}).value<Money>();
    }
    // A new row of the register, by Ctrl+N in the grid; its TRANS_ID.
    QString newRow() {
        // The row count before Ctrl+N, so the expectation below proves that exactly one model row
        // was added.
        const int before = page->Model()->rowCount();
        view()->setFocus();
        // Ctrl+N in the focused grid adds the row and makes it current. Its TRANS_ID is read from
        // the source row of the current index.
        QTest::keyClick(view(), Qt::Key_N, Qt::ControlModifier);
        QApplication::processEvents();
        EXPECT_EQ(page->Model()->rowCount(), before + 1);
        return transId(grid()->SourceRow(view()->currentIndex()));
    }
    void selectRows(const QList<int> &rows) {
        // Whole rows are selected by their Date cell. The current index is set last with NoUpdate,
        // so the selection stays as built and the last row in the list becomes the page's current
        // row. ReplaceCatList's "current row alone" case depends on that.
        view()->selectionModel()->clearSelection();
        for (int r : rows)
            view()->selectionModel()->select(cell(r, "Date"), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view()->selectionModel()->setCurrentIndex(cell(rows.last(), "Date"), QItemSelectionModel::NoUpdate);
    }

    Road road;
    // Owned by the fixture, so a test can reset the form and start a new one; the locale test
    // does.
    std::unique_ptr<TMainForm> form;
    // Owned by form and invalid once form is reset. The locale test assigns it again after
    // startedForm.
    TRegisterPage *page = nullptr;
    std::unique_ptr<kv::db::Connection> db;
};

// New rows from Ctrl+N, with amounts typed into Payment and Deposit. Money counts in units of
// 1/10000: 25 is 250000 units, 30.10 is 301000, and the deposit expression 12.50+7.25 = 19.75 is
// 197500.
TEST_F(RegisterPageTest, PaymentsAndDepositsTypedByKeyboardKeepTheirSignAndTheBalance) {
    // Two payments typed one right after the other, then a deposit as an expression.
    const QString first = newRow();
    typeInto(cell(rowOf(first), "Payment"), QStringLiteral("25"));
    const QString second = newRow();
    typeInto(cell(rowOf(second), "Payment"), QStringLiteral("30.10"));
    const QString third = newRow();
    typeInto(cell(rowOf(third), "Deposit"), QStringLiteral("12.50+7.25"));

    EXPECT_EQ(amountOf(first), Money::fromInt(-25));
    // 30.10 typed into Payment is stored as -30.10, which is -301000 units; the minus comes from
    // the column, not from the text.
    EXPECT_EQ(amountOf(second), Money::fromUnits(-301000));
    // The expression is evaluated before it is stored: 12.50 + 7.25 = 19.75, positive because it
    // is a deposit.
    EXPECT_EQ(amountOf(third), Money::fromUnits(197500));
    const TWindowServices &s = form->Services();
    // A payment's cell shows the absolute value, formatted without a currency sign, and the same
    // row's Deposit cell is empty.
    EXPECT_EQ(cell(rowOf(first), "Payment").data().toString(), s.FormatNoCurrency(Money::fromInt(25)));
    EXPECT_EQ(cell(rowOf(first), "Deposit").data().toString(), "");
    // An amount of zero is a deposit of 0.00.
    const QString zero = newRow();
    // A new row that was never typed into has amount zero, and the zero shows in Deposit formatted
    // as 0.00.
    EXPECT_EQ(cell(rowOf(zero), "Deposit").data().toString(), s.FormatNoCurrency(Money()));
    EXPECT_EQ(cell(rowOf(zero), "Payment").data().toString(), "");
    // The Payment editor starts from the positive amount; a changed payment stays a payment.
    typeInto(cell(rowOf(first), "Payment"), QStringLiteral("26"));
    // The Payment editor opens on 25, the positive text; 26 typed over it is stored as -26 and not
    // as a deposit of 26.
    EXPECT_EQ(amountOf(first), Money::fromInt(-26));
    // An expression that is none leaves the cell as it was.
    typeInto(cell(rowOf(first), "Payment"), QStringLiteral("12+"));
    // "12+" is refused: the amount keeps its -26, and the refusal is one entry in road.errors.
    EXPECT_EQ(amountOf(first), Money::fromInt(-26));
    EXPECT_FALSE(road.errors.isEmpty());

    // The end balance followed every change, exactly.
    EXPECT_EQ(endBalance(kChecking), liveSum(kChecking));
    // The grid's total of the Balance column is the account sum. Balance's money role carries each
    // row's own amount, as other tests read it.
    EXPECT_EQ(grid()->TotalOf(page->Column(QStringLiteral("Balance"))), liveSum(kChecking));
    // The rows went to the register's account.
    EXPECT_EQ(stored(QStringLiteral("SELECT COUNT(*) FROM PERSONAL WHERE ACCOUNTID = ? AND TRANS_ID IN (?, ?, ?, ?)"),
                     {kChecking, first, second, third, zero}).toInt(), 4);
}

// Keeps the warnings Qt gives about editors while it lives.
class EditorWarnings {
public:
    // Clears texts kept by an earlier instance, then installs a handler that keeps only Qt
    // warnings that mention an editor. Other messages are dropped while it is installed.
    EditorWarnings() {
        seen().clear();
        // qInstallMessageHandler returns the handler it replaces; it is kept in old_ and put back
        // by the destructor. The lambda captures nothing, as a plain function pointer requires.
        old_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type == QtWarningMsg && text.contains(QLatin1String("editor"))) seen() << text;
        });
    }
    ~EditorWarnings() { qInstallMessageHandler(old_); }
    // A function-local static, because the capture-less handler cannot reach an instance. There is
    // one list for all instances, which is why the constructor clears it.
    static QStringList &seen() {
        static QStringList texts;
        return texts;
    }

private:
    QtMessageHandler old_;
};

// As a user: a click on a cell of the row the view shows selected, a pause
// past a double click, Tab, a text, Ctrl+A, the text again and Return; every
// key goes to whatever has the focus.
void ClickTabAndType(QTreeView *v, const QModelIndex &at, const QString &text) {
    // The window must be active for the view and its editors to take and lose the focus as they do
    // for a user; the wait fails the helper otherwise.
    QWidget *window = v->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    v->setFocus();
    // The cell is scrolled into view first, so visualRect gives a point inside the viewport for
    // the click.
    v->scrollTo(at);
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(at).center());
    // Waits past the double-click interval, plus 300 ms of margin. Any delayed reaction the view
    // has to a click on an already selected row (Qt delays a selected-click edit by that interval)
    // happens before the keys arrive.
    QTest::qWait(QApplication::doubleClickInterval() + 300);
    // Each key goes to the widget that has the focus at that moment, falling back to the view.
    // Keys then follow editors as they open and close, as real keystrokes do.
    auto focused = [v] {
        QWidget *w = QApplication::focusWidget();
        return w ? w : v;
    };
    // By the register's Tab rule, shown in the Tab test, the first Tab on a cell with no editor
    // open opens that cell's editor instead of moving on.
    QTest::keyClick(focused(), Qt::Key_Tab);
    // A first letter, then Ctrl+A and the whole text. The stray letter is replaced, so the editor
    // ends with exactly text, provided Ctrl+A selected inside the editor and not rows of the grid.
    QTest::keyClicks(focused(), text.left(1));
    QTest::keyClick(focused(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(focused(), text);
    QTest::keyClick(focused(), Qt::Key_Return);
    // Two passes: one delivers the commit Return started, the other whatever that commit queued,
    // such as a box or a reread of the grid.
    QApplication::processEvents();
    QApplication::processEvents();
}

// Three failing edits run in turn. Each must show one real box, leave row b as stored, keep the
// current row on b, and give a second box when the view takes the focus back with the refused text
// still open. Edits to other rows must then still land where typed.
TEST_F(RegisterPageTest, AFailedOrRefusedCellWriteIsToldInARealBoxAndTheNextEditGoesToItsOwnRow) {
    // The real boxes of the main window, answered by a user.
    TMainForm *f = form.get();
    // The real message box, parented on the form, replaces the default error hook. BoxAnswerer
    // then meets it as a user would, and editors lose the focus to it.
    form->ErrorBox = [f](const QString &t) { ShowError(t, f); };
    // Answers boxes as they appear and records their texts in user.texts; waitFor takes the total
    // count expected so far.
    BoxAnswerer user;
    EditorWarnings warnings;
    // Active, so that editors take the focus and lose it as a user's do.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // Four neighbouring rows. a is the first of two huge amounts, b is the row each failing edit
    // targets, and c and d check that the following edits reach only their own rows.
    const QString a = transId(1), b = transId(2), c = transId(3), d = transId(4);
    const Money beforeA = amountOf(a), before = amountOf(b), beforeC = amountOf(c), beforeD = amountOf(d);
    struct Case {
        const char *what;
        std::function<void()> failingEdit;
        QString told;
    };
    // A value one row can hold, as the first case asserts for a, while two of them together take
    // the sum outside the range amounts can have. Only the second write is refused.
    const QString huge = QStringLiteral("900000000000000");
    const std::vector<Case> cases = {
        {"no expression", [&] { typeInto(cell(rowOf(b), "Deposit"), QStringLiteral("12+")); }, "\"12+\" is not an amount"},
        // The second of two deposits whose sum leaves the range of amounts.
        {"sum out of range",
         [&] {
             // The first huge deposit is accepted and stored exactly as typed.
             typeInto(cell(rowOf(a), "Deposit"), huge);
             EXPECT_EQ(amountOf(a), *Money::parse(huge));
             // The second is refused because the running sum would leave the range, not because
             // the value alone is too large.
             typeInto(cell(rowOf(b), "Deposit"), huge);
         },
         BalanceOutOfRangeMessage()},
        // Left by Tab: the editor stays on its cell, and the grid is read again under it.
        {"sum out of range, left by Tab",
         [&] {
             // Payments this time, so the sum leaves the range on the negative side.
             typeInto(cell(rowOf(a), "Payment"), huge);
             typeInto(cell(rowOf(b), "Payment"), huge, Qt::Key_Tab);
         },
         BalanceOutOfRangeMessage()},
    };
    // The number of boxes expected so far. waitFor is given the running total, so a stray extra
    // box shifts every later count.
    int boxes = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        k.failingEdit();
        // One box per refusal, and its text must contain the case's reason.
        ASSERT_TRUE(user.waitFor(++boxes));
        EXPECT_TRUE(user.texts.last().contains(k.told)) << user.texts.last().toStdString();
        // b keeps its original amount in every case, including those where a was changed first.
        EXPECT_EQ(amountOf(b), before);
        // The grid shows what the data file holds, on the row that was edited.
        EXPECT_EQ(grid()->SourceRow(view()->currentIndex()), rowOf(b));
        // The grid's Balance money role for b, which carries the row's own amount, matches the
        // stored one: the refused value is not left in the grid.
        EXPECT_EQ(cell(rowOf(b), "Balance").data(TDataSetModel::MoneyRole).value<Money>(), before);
        // The editor brought back with the refused text, left for the grid:
        // the text is written again, and refused again in words.
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        view()->setFocus();
        // The repeat box, raised when the editor kept on b with the refused text is committed
        // again as the view takes the focus.
        ASSERT_TRUE(user.waitFor(++boxes));
        EXPECT_TRUE(user.texts.last().contains(k.told)) << user.texts.last().toStdString();
        EXPECT_EQ(amountOf(b), before);
        // The next edits land in their own rows only.
        typeInto(cell(rowOf(c), "Deposit"), QStringLiteral("7"));
        typeInto(cell(rowOf(b), "Payment"), QStringLiteral("3"));
        EXPECT_EQ(amountOf(c), Money::fromInt(7));
        EXPECT_EQ(amountOf(b), Money::fromInt(-3));
        EXPECT_EQ(amountOf(d), beforeD);
        EXPECT_EQ(user.texts.size(), boxes);
        // As it was, for the next case.
        db->execute(QStringLiteral("UPDATE PERSONAL SET AMOUNT = ? WHERE TRANS_ID = ?"), {QVariant::fromValue(beforeA), a});
        db->execute(QStringLiteral("UPDATE PERSONAL SET AMOUNT = ? WHERE TRANS_ID = ?"), {QVariant::fromValue(before), b});
        db->execute(QStringLiteral("UPDATE PERSONAL SET AMOUNT = ? WHERE TRANS_ID = ?"), {QVariant::fromValue(beforeC), c});
        page->Refresh();
        QApplication::processEvents();
    }
    // No editor the view had let go was committed on the way.
    EXPECT_EQ(EditorWarnings::seen(), QStringList());
}

TEST_F(RegisterPageTest, AClickOnACellOfTheSelectedRowThenTabAndTypingEditsThatRow) {
    EditorWarnings warnings;
    // 7.01 typed, which is 70100 in Money's units of 1/10000. The clicked row and the first split
    // line must both end with it.
    const Money typed = Money::fromUnits(70100);
    struct Case {
        const char *what;
        bool grouped;
    };
    // Once in the plain register, and once grouped by sub category, where rows sit under group
    // rows and the row below the last one of a group is not a data row.
    for (const Case &k : {Case{"register", false}, Case{"grouped by Sub Category", true}}) {
        SCOPED_TRACE(k.what);
        page->SetView(k.grouped ? QStringLiteral("Sub Category") : QStringLiteral("Default"));
        QApplication::processEvents();
        // A row with another row (or, grouped, its group's footer) below it.
        int row = 1;
        if (k.grouped) {
            // The last plain row of the first group (a split's amount is its lines').
            const QModelIndex group = grid()->index(0, 0);
            // A child whose SourceRow is negative is not a data row and is passed over. If no
            // child qualifies, row stays 1.
            for (int c = 0; c < grid()->rowCount(group); ++c)
                if (const int r = grid()->SourceRow(grid()->index(c, 0, group));
                    r >= 0 && db->scalar("SELECT CATID FROM PERSONAL WHERE TRANS_ID = ?", {transId(r)}).toString() != "--split--")
                    row = r;
            // The first group must exist, be non-empty and begin with a data row, or the grouped
            // case would test nothing.
            ASSERT_TRUE(grid()->rowCount(group) > 0 && grid()->SourceRow(grid()->index(0, 0, group)) >= 0);
        }
        const QString clicked = transId(row);
        // belowRow is negative when the cell below is not a data row. Then belowId stays empty and
        // no neighbour is checked.
        const QModelIndex below = view()->indexBelow(cell(row, "Deposit"));
        const int belowRow = grid()->SourceRow(below);
        const QString belowId = belowRow >= 0 ? transId(belowRow) : QString();
        const Money belowBefore = belowId.isEmpty() ? Money() : amountOf(belowId);
        // The row is current and selected, as a click on its Payee leaves it.
        view()->selectionModel()->setCurrentIndex(cell(row, "Payee"),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        ClickTabAndType(view(), cell(row, "Deposit"), QStringLiteral("7.01"));
        // The clicked row now holds 7.01 as a deposit, stored positive.
        EXPECT_EQ(amountOf(clicked), typed);
        // The row below is untouched, so the typing did not spill onto the next row.
        if (!belowId.isEmpty()) EXPECT_EQ(amountOf(belowId), belowBefore);
        EXPECT_EQ(grid()->SourceRow(view()->currentIndex()), rowOf(clicked));
        // Ctrl+A went to the editor: the grid still selects the one row.
        EXPECT_EQ(page->Grid()->SelectedSourceRows(), QList<int>{rowOf(clicked)});
        // The typed deposit also reached the account's stored end balance.
        EXPECT_EQ(endBalance(kChecking), liveSum(kChecking));
    }

    // The split editor: line 1 takes the value, line 2 stays as it was.
    page->SetView(QStringLiteral("Default"));
    const QString id = transId(3);
    // The split editor is built directly on the demo transaction at source row 3, not through the
    // page's split button, and shown modelessly.
    TfrmSplit editor(form->DM, form->Services(), kChecking, id, page);
    editor.show();
    // Two empty lines added. Only the first is typed into; the second must keep a zero amount.
    editor.dxBarAddLineClick();
    editor.dxBarAddLineClick();
    QApplication::processEvents();
    TGroupingModel *lines = editor.Grid()->Grouping();
    QTreeView *v = editor.Grid()->View();
    const QModelIndex first = lines->IndexOfSourceRow(0, editor.Column(QStringLiteral("Deposit")));
    // The first split line is selected as a whole row with Payee current, the same start as in the
    // register case.
    v->selectionModel()->setCurrentIndex(lines->IndexOfSourceRow(0, editor.Column(QStringLiteral("Payee"))),
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ClickTabAndType(v, first, QStringLiteral("7.01"));
    // The first line's Balance role holds its amount, 7.01 as a deposit, and the second line's
    // holds zero.
    EXPECT_EQ(lines->IndexOfSourceRow(0, editor.Column(QStringLiteral("Balance"))).data(TDataSetModel::MoneyRole).value<Money>(), typed);
    EXPECT_EQ(lines->IndexOfSourceRow(1, editor.Column(QStringLiteral("Balance"))).data(TDataSetModel::MoneyRole).value<Money>(), Money());
    // Answers yes to the adjust question asked on OK when the lines do not add up to the
    // transaction. The transaction's amount then becomes the lines' sum.
    editor.AskAdjust = [](Money, Money) { return true; };
    editor.btnOKClick();
    // Both lines are stored, one of them with 7.01, and the transaction's amount is the lines'
    // sum: 7.01 + 0 = 7.01.
    EXPECT_EQ(stored(QStringLiteral("SELECT COUNT(*) FROM PERSONALSPLIT WHERE TRANS_ID = ?"), {id}).toInt(), 2);
    EXPECT_EQ(stored(QStringLiteral("SELECT COUNT(*) FROM PERSONALSPLIT WHERE TRANS_ID = ? AND AMOUNT = 7.01"), {id}).toInt(), 1);
    EXPECT_EQ(amountOf(id), typed);
    EXPECT_EQ(EditorWarnings::seen(), QStringList());
}

TEST_F(RegisterPageTest, ADateIsTypedAsTheDataFileShowsItAndAnyOtherTextIsRefused) {
    const QString id = transId(1);
    const QString date = QStringLiteral("SELECT TRANSDATE FROM PERSONAL WHERE TRANS_ID = ?");
    const TFormatSettings &fs = form->Services().Formats();
    // The demo file's format: month/day/year, as the grid shows it.
    ASSERT_EQ(QDate(2026, 11, 20).toString(EditDateFormat(fs)), QStringLiteral("11/20/2026"));
    // An invalid QDate in stored marks a text that must be refused.
    struct Case {
        const char *typed;
        QDate stored; // invalid: refused, the date stays
    };
    // Accepted texts are eight digits with no separators, a full date with slashes, single-digit
    // month and day, and dashes with a two-digit year. Refused texts are a day-first date, a day
    // past the month's end, a year alone and a month name.
    const Case cases[] = {
        {"11202026", QDate(2026, 11, 20)}, {"11/20/2026", QDate(2026, 11, 20)}, {"1/2/2026", QDate(2026, 1, 2)},
        {"12-24-26", QDate(2026, 12, 24)}, {"20/11/2026", {}}, {"11/31/2026", {}}, {"2026", {}}, {"Nov 20", {}},
    };
    // Starts at the stored date. Only accepted cases move it, so after a refusal the last accepted
    // date is still the one expected.
    QDate expected = stored(date, {id}).toDate();
    for (const Case &k : cases) {
        SCOPED_TRACE(k.typed);
        const int errors = road.errors.size();
        typeInto(cell(rowOf(id), "Date"), QString::fromLatin1(k.typed));
        if (k.stored.isValid()) {
            expected = k.stored;
            EXPECT_EQ(road.errors.size(), errors);
        } else {
            // Each refusal adds exactly one error, and it starts with the quoted text as typed.
            ASSERT_EQ(road.errors.size(), errors + 1);
            EXPECT_TRUE(road.errors.last().startsWith(QStringLiteral("\"%1\" is not a date").arg(QString::fromLatin1(k.typed))))
                << road.errors.last().toStdString();
        }
        EXPECT_EQ(stored(date, {id}).toDate(), expected);
        // The cell shows the stored date in the file's short date format, however it was typed.
        EXPECT_EQ(cell(rowOf(id), "Date").data().toString(), expected.toString(fs.ShortDateFormat));
    }
}

// "Clr" takes its three states typed in its box; another number is refused
// in words and nothing is stored (the next text typed goes to the same cell).
TEST_F(RegisterPageTest, ClrTypedTakesItsThreeStatesAndRefusesOtherNumbersInWords) {
    const QString id = transId(1);
    const QString clr = QStringLiteral("SELECT PAYTYPE FROM PERSONAL WHERE TRANS_ID = ?");
    const QString amount = QStringLiteral("SELECT AMOUNT FROM PERSONAL WHERE TRANS_ID = ?");
    // Clr edits must not touch AMOUNT; the stored amount is compared after every case.
    const QVariant before = stored(amount, {id});
    const struct {
        const char *typed;
        int stored; // -1: refused, the state stays
    } cases[] = {{"1", 1}, {"25", -1}, {"2", 2}, {"0", 0}, {"45.7", -1}};
    int expected = stored(clr, {id}).toInt();
    for (const auto &k : cases) {
        SCOPED_TRACE(k.typed);
        const int errors = road.errors.size();
        typeInto(cell(rowOf(id), "Clr"), QString::fromLatin1(k.typed));
        if (k.stored >= 0) {
            expected = k.stored;
            EXPECT_EQ(road.errors.size(), errors);
        } else {
            ASSERT_EQ(road.errors.size(), errors + 1);
            EXPECT_EQ(road.errors.last(), "Clr is 0 (uncleared), 1 (cleared) or 2 (reconciling); nothing was saved");
        }
        // PAYTYPE is the column that holds the Clr state.
        EXPECT_EQ(stored(clr, {id}).toInt(), expected);
        EXPECT_EQ(stored(amount, {id}), before);
    }
}

TEST_F(RegisterPageTest, TextEditorsTakeTheirColumnsWidthAndALongerValueIsRefusedInPlainWords) {
    const QString id = transId(1);
    const QString payee = QStringLiteral("SELECT PAYEE FROM PERSONAL WHERE TRANS_ID = ?");
    // The declared width of PERSONAL.PAYEE, read from the schema. The Payee editor must stop input
    // at that width.
    const int width = kv::db::textColumnWidths(*db, QStringLiteral("PERSONAL")).value(QStringLiteral("PAYEE"));
    ASSERT_GT(width, 0);
    // A thousand characters typed: the column's width is kept.
    typeInto(cell(rowOf(id), "Payee"), QString(1000, u'p'));
    const QString typed = stored(payee, {id}).toString();
    EXPECT_EQ(typed.size(), width);
    EXPECT_TRUE(typed.endsWith(u'p'));
    // Memo and # are checked by pasting instead of typing.
    for (const char *column : {"Memo", "#"}) {
        SCOPED_TRACE(column);
        const QModelIndex at = cell(rowOf(id), column);
        view()->setCurrentIndex(at);
        // edit() opens the editor directly, without a key reaching the view first.
        view()->edit(at);
        auto *line = qobject_cast<QLineEdit *>(view()->indexWidget(at));
        // The editor may be a QLineEdit itself or a widget that contains one.
        if (!line) line = view()->indexWidget(at)->findChild<QLineEdit *>();
        ASSERT_TRUE(line);
        // A paste longer than the column is cut, and the box says so.
        EXPECT_TRUE(TextCutNotice(line).isEmpty());
        // A 1000-character clipboard text pasted over a full selection replaces all of the
        // editor's text.
        QApplication::clipboard()->setText(QString(1000, u'c'));
        line->selectAll();
        line->paste();
        // Something was pasted, and it was cut below 1000 characters.
        EXPECT_GT(line->text().size(), 0);
        EXPECT_LT(line->text().size(), 1000);
        // The notice names how many characters were kept.
        EXPECT_TRUE(TextCutNotice(line).contains(QString::number(line->text().size()))) << TextCutNotice(line).toStdString();
        // Escape closes the editor without committing the pasted text.
        QTest::keyClick(line, Qt::Key_Escape);
    }
    // A value that still reaches the write too long: the web's plain words, nothing stored.
    page->Model()->setData(page->Model()->index(rowOf(id), page->Column(QStringLiteral("Memo"))), QString(1000, u'm'));
    QApplication::processEvents();
    ASSERT_FALSE(road.errors.isEmpty());
    EXPECT_EQ(road.errors.last(), ValueTooLongMessage);
    // MEMO stays shorter than the 1000 characters sent: the refused write stored none of them.
    EXPECT_EQ(stored(QStringLiteral("SELECT COALESCE(CHAR_LENGTH(MEMO), 0) FROM PERSONAL WHERE TRANS_ID = ?"), {id}).toInt() < 1000, true);
}

TEST_F(RegisterPageTest, ARowAnotherProgramHoldsIsToldInPlainWordsAndTheRegisterGoesOn) {
    TMainForm *f = form.get();
    form->ErrorBox = [f](const QString &t) { ShowError(t, f); };
    BoxAnswerer user;
    const QString a = transId(1), b = transId(2);
    const Money beforeA = amountOf(a);
    // Another program changes row a and keeps its transaction open.
    auto other = kv::test::connectTo(demo + QStringLiteral("/DATA.FDB"));
    // The other connection's transaction stays open with row a changed, so the page's write to a
    // meets a row another program holds.
    other->startTransaction();
    other->execute(QStringLiteral("UPDATE PERSONAL SET MEMO = 'held' WHERE TRANS_ID = ?"), {a});
    typeInto(cell(rowOf(a), "Deposit"), QStringLiteral("55"));
    // One box, with exactly ConcurrentChangeMessage.
    ASSERT_TRUE(user.waitFor(1));
    EXPECT_EQ(user.texts.last(), ConcurrentChangeMessage);
    // The rollback releases row a.
    other->rollback();
    // Neither the file nor the grid kept the 55 typed while the row was held.
    EXPECT_EQ(amountOf(a), beforeA);
    EXPECT_EQ(cell(rowOf(a), "Balance").data(TDataSetModel::MoneyRole).value<Money>(), beforeA);
    // Once it let go, the same edit and the next one are written.
    typeInto(cell(rowOf(a), "Deposit"), QStringLiteral("55"));
    typeInto(cell(rowOf(b), "Deposit"), QStringLiteral("12.34"));
    EXPECT_EQ(amountOf(a), Money::fromInt(55));
    // 12.34 is 123400 units.
    EXPECT_EQ(amountOf(b), Money::fromUnits(123400));
    // Still the single box from the held row; the later edits raised none.
    EXPECT_EQ(user.texts.size(), 1);
    EXPECT_EQ(endBalance(kChecking), liveSum(kChecking));
}

TEST_F(RegisterPageTest, EscapeOnTheWindowSaysAbortedAndCancelsAPendingEdit) {
    // Scripted dialogs take the place of message boxes while scoped lives, and their texts are in
    // Messages().
    TScriptedDialogs boxes;
    TScopedDialogs scoped(boxes);
    const QString id = transId(1);
    const Money before = amountOf(id);
    auto &q = page->Transactions();
    // An edit begun on the data set itself at row 1 (the same row as id), with an amount left
    // pending, not opened through a grid editor.
    ASSERT_TRUE(q.moveTo(1));
    q.edit();
    q.fieldByName(QStringLiteral("AMOUNT")).setCurrency(Money::fromInt(99));
    // Keys reach the window itself while none of its controls has the focus.
    if (QWidget *w = QApplication::focusWidget()) w->clearFocus();
    QTest::keyClick(form.get(), Qt::Key_Escape);
    // Escape on the window gives exactly one message, "Aborted".
    EXPECT_EQ(boxes.Messages(), QStringList{QStringLiteral("Aborted")});
    // The data set has left edit mode, and neither the file nor the grid has the 99.
    EXPECT_FALSE(q.editing());
    EXPECT_EQ(amountOf(id), before);
    EXPECT_EQ(cell(rowOf(id), "Balance").data(TDataSetModel::MoneyRole).value<Money>(), before) << transId(1).toStdString();
}

TEST_F(RegisterPageTest, DateToBalanceFitTheWindowWithoutScrollingAndSoDoTheSplitLines) {
    // Every column from Date to Balance lies inside the view.
    auto fits = [](QTreeView *v, int balance) {
        QHeaderView *h = v->header();
        return v->horizontalScrollBar()->maximum() == 0 && !h->isSectionHidden(balance) &&
               h->sectionViewportPosition(balance) + h->sectionSize(balance) <= v->viewport()->width();
    };
    // The program's default size on a 1366x768 screen, and that screen whole.
    QDir().mkpath(QStringLiteral("pictures"));
    for (const QSize size : {QSize(1200, 728), QSize(1366, 768)}) {
        form->resize(size);
        QApplication::processEvents();
        EXPECT_TRUE(fits(view(), page->Column(QStringLiteral("Balance")))) << size.width();
        // The main columns stay visible, so the fit is not reached by hiding them.
        for (const char *c : {"Date", "Payee", "Payment", "Deposit"})
            EXPECT_FALSE(view()->header()->isSectionHidden(page->Column(QString::fromLatin1(c)))) << c;
        form->grab().save(QStringLiteral("pictures/register-%1.png").arg(size.width()));
    }
    TfrmSplit editor(form->DM, form->Services(), kChecking, transId(3), page);
    editor.show();
    QApplication::processEvents();
    // The split editor's grid must fit in the same way at its own default size.
    EXPECT_TRUE(fits(editor.Grid()->View(), editor.Column(QStringLiteral("Balance"))));
    editor.grab().save(QStringLiteral("pictures/split-editor.png"));
}

TEST_F(RegisterPageTest, TheEndBalanceIsTheExactSumOfTheRegistersOwnLiveRows) {
    // A deleted row of the account, and balances that are off either way.
    db->execute(QStringLiteral("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, AMOUNT, DELETED, TRANSDATE) VALUES (?, 'DEL1', 1000, 1, '2026-10-02')"),
                {kChecking});
    // Savings' stored balance, which must not move while checking is brought in line.
    const Money savings = endBalance(kSavings);
    // The stored balance is set 0.01 above, 0.01 below and 1000 above the live sum. Each time
    // UpdateSummary must bring it back to the exact live sum.
    for (const char *off : {"0.01", "-0.01", "1000"}) {
        db->execute(QStringLiteral("UPDATE ACCOUNTS SET ENDBALANCE = ? WHERE ACCOUNTID = ?"),
                    {QVariant::fromValue(liveSum(kChecking) + *Money::parse(QString::fromLatin1(off))), kChecking});
        // Whatever row the account table stands on, the register's account is the one brought in line.
        form->DM.TableAccounts.locate(QStringLiteral("ACCOUNTID"), kSavings);
        // UpdateSummary returns the recalculated total; an empty optional would mean no total was
        // computed.
        const auto total = page->UpdateSummary();
        ASSERT_TRUE(total.has_value()) << off;
        EXPECT_EQ(*total, liveSum(kChecking)) << off;
        EXPECT_EQ(endBalance(kChecking), liveSum(kChecking)) << off;
        // Savings' balance is as it was before the loop.
        EXPECT_EQ(endBalance(kSavings), savings) << off;
    }
    // A deleted row never shows.
    EXPECT_EQ(rowOf(QStringLiteral("DEL1")), -1);
}

TEST_F(RegisterPageTest, ACategoryForSeveralRowsIsStoredForAllOfThemAtOnce) {
    // FIRST 1 takes a single matching row. The test needs a Groceries category to exist in the
    // demo file.
    const QString catId = stored(QStringLiteral("SELECT FIRST 1 CATID FROM CATEGORY WHERE CATEGORY = 'Groceries'"), {}).toString();
    ASSERT_FALSE(catId.isEmpty());
    // The chooser is replaced, so no list is shown; each call returns the Groceries choice.
    page->ChooseCategory = [&](QWidget *, const QString &) {
        return std::optional<TCategoryChoice>(TCategoryChoice{catId, QStringLiteral("Groceries")});
    };
    // Rows 1 to 3 selected. The multi-category button writes the choice to each selected row.
    const QList<int> rows{1, 2, 3};
    selectRows(rows);
    page->btnSelectMultiCategoryClick();
    // Seen at once from another connection: nothing waits for a later move.
    for (int r : rows)
        EXPECT_EQ(stored(QStringLiteral("SELECT CATID || '|' || CATEGORY FROM PERSONAL WHERE TRANS_ID = ?"), {transId(r)}).toString(),
                  catId + QStringLiteral("|Groceries"));
    // The Main Category cell shows the chosen category's TYPE.
    EXPECT_EQ(cell(2, "Main Category").data().toString(),
              stored(QStringLiteral("SELECT TYPE FROM CATEGORY WHERE CATID = ?"), {catId}).toString());

    // The current row alone when the list is asked for it (a live category:
    // the writer refuses any other).
    const QString before = stored(QStringLiteral("SELECT CATEGORY FROM PERSONAL WHERE TRANS_ID = ?"), {transId(5)}).toString();
    const QString other = stored(QStringLiteral("SELECT FIRST 1 CATID FROM CATEGORY WHERE CATEGORY = 'Dining Out'"), {}).toString();
    ASSERT_FALSE(other.isEmpty());
    // The chooser returns Dining Out's ID with the name "Other"; the row is expected to store the
    // name passed, "Other".
    page->ChooseCategory = [&](QWidget *, const QString &) {
        return std::optional<TCategoryChoice>(TCategoryChoice{other, QStringLiteral("Other")});
    };
    // Rows 4 and 5 selected, with row 5 current, since selectRows makes the last row current.
    selectRows({4, 5});
    // With true, only the current row is written; row 4, though selected, keeps its category.
    page->ReplaceCatList({other, QStringLiteral("Other")}, true);
    EXPECT_EQ(stored(QStringLiteral("SELECT CATEGORY FROM PERSONAL WHERE TRANS_ID = ?"), {transId(5)}).toString(), "Other");
    EXPECT_NE(stored(QStringLiteral("SELECT CATEGORY FROM PERSONAL WHERE TRANS_ID = ?"), {transId(4)}).toString(), "Other");
    (void)before;
}

TEST_F(RegisterPageTest, TheCategoryListPicksForTheRowsAndACloseOrEscapeWritesNothing) {
    const QString catId = stored(QStringLiteral("SELECT FIRST 1 CATID FROM CATEGORY WHERE CATEGORY = 'Groceries'"), {}).toString();
    ASSERT_FALSE(catId.isEmpty());
    TfrmCatList *list = form->CatList();
    ASSERT_TRUE(list);
    // The row's CATID and CATEGORY joined by "|", so one comparison checks both.
    auto category = [&](int r) {
        return stored(QStringLiteral("SELECT CATID || '|' || CATEGORY FROM PERSONAL WHERE TRANS_ID = ?"), {transId(r)}).toString();
    };
    // The list acts once it is shown; the register waits for it.
    auto whenShown = [&](std::function<void()> act) {
        // The zero-delay timer runs act from inside the event loop the page runs while it waits
        // for the list, after the list is up. With list as the context, the call is dropped if the
        // list is destroyed.
        QTimer::singleShot(0, list, [list, act] {
            EXPECT_TRUE(list->isVisible());
            act();
        });
    };
    whenShown([&] {
        // The search below runs on the list as TabClick(3) leaves it. The loop keeps the last row
        // whose CATID matches.
        list->TabClick(3);
        int row = -1;
        for (int r = 0; r < list->RowCount(); ++r)
            if (list->RowCatID(r) == catId) row = r;
        ASSERT_GE(row, 0);
        // Clicking the row picks it, which ends the page's wait.
        list->RowClick(row);
    });
    // Row 2 selected; the pick goes to it, and the list is hidden once PopupCatList returns.
    selectRows({2});
    page->PopupCatList();
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(category(2), catId + QStringLiteral("|Groceries"));

    // No pick: the rows stay as they are, and the register is not left waiting.
    selectRows({3, 4});
    const QString three = category(3), four = category(4);
    // Two ways out without a pick, the Close button and Escape. Each must hide the list, return
    // control to the page, and leave rows 3 and 4 as they were.
    for (const auto &close : std::vector<std::function<void()>>{[&] { list->btnCloseClick(); },
                                                                 [&] { QTest::keyClick(list, Qt::Key_Escape); }}) {
        whenShown(close);
        page->btnSelectMultiCategoryClick();
        EXPECT_FALSE(list->isVisible());
        EXPECT_EQ(category(3), three);
        EXPECT_EQ(category(4), four);
    }
    // The split editor's pick goes to split lines.
    TfrmSplit editor(form->DM, form->Services(), kChecking, transId(3), page);
    whenShown([&] {
        // bInSplit is set when the list is opened for the split editor.
        EXPECT_TRUE(list->bInSplit);
        list->btnCloseClick();
    });
    // Closing the list without a pick gives ChooseCategory an empty optional.
    EXPECT_FALSE(page->ChooseCategory(&editor, catId));
}

TEST_F(RegisterPageTest, ADraggedRowCarriesItsTransactionAndAccount) {
    EXPECT_TRUE(view()->dragEnabled());
    // Cells of a row can be dragged, and the model offers the register row MIME type.
    EXPECT_TRUE(grid()->flags(cell(2, "Payee")) & Qt::ItemIsDragEnabled);
    EXPECT_TRUE(grid()->mimeTypes().contains(RegisterRowMimeType));
    // The current row among the dragged ones.
    selectRows({1, 2});
    // Cells of rows 1 and 2, row 1 twice. RegisterRowOf reads back one row's IDs, those of row 2,
    // the current row, although row 1 comes first in the list.
    std::unique_ptr<QMimeData> mime(grid()->mimeData({cell(1, "Date"), cell(1, "Payee"), cell(2, "Date")}));
    const auto row = RegisterRowOf(mime.get());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->TransID, transId(2));
    EXPECT_EQ(row->AccountID, kChecking);
}

TEST_F(RegisterPageTest, TheLoanPageShowsTheMortgageOfTheRegister) {
    // A mortgage account inserted straight into the file: 100000 borrowed at 6.0 over 30. It is
    // not deleted, so GotoAccount can open it.
    db->execute(QStringLiteral("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, LOANPURCHASEPRICE, INTRATE, LOANLENGTH, STARTDATE, DELETED)"
                               " VALUES (?, ?, ?, ?, ?, ?, ?, 0)"),
                {"M1", "House", "Mortgage", QVariant::fromValue(Money::fromInt(100000)), 6.0, 30, QDate(2024, 1, 15)});
    page->GotoAccount(QStringLiteral("M1"));
    QTabWidget *pages = page->InnerPages();
    int loan = -1;
    // The Loan tab is found as the tab whose page contains the HomePayoff widget, not by its
    // position.
    for (int i = 0; i < pages->count(); ++i)
        if (pages->widget(i)->isAncestorOf(page->HomePayoff())) loan = i;
    ASSERT_GE(loan, 0);
    EXPECT_EQ(pages->tabText(loan), "Loan");
    EXPECT_TRUE(pages->isTabVisible(loan));
    pages->setCurrentIndex(loan);
    EXPECT_EQ(page->HomePayoff()->AccountID(), "M1");
    // 599.55 is what the usual fixed-rate formula gives for these values: r = 0.06 / 12 = 0.005 a
    // month and n = 30 × 12 = 360 payments, so P·r / (1 − (1+r)^−n) = 100000 × 0.005 / (1 −
    // 1.005^−360) ≈ 599.55.
    EXPECT_EQ(page->HomePayoff()->EdtPayment->text(), "599.55");
    // Not a loan: no Loan page.
    page->GotoAccount(kChecking);
    EXPECT_FALSE(pages->isTabVisible(loan));
}

TEST_F(RegisterPageTest, ASplitChangesTheTransactionOnlyWhenTheEditorSavesItsLines) {
    const QString id = newRow();
    // A new row with a payment of 40, stored as -40, the transaction every split below works on.
    typeInto(cell(rowOf(id), "Payment"), QStringLiteral("40"));
    const QString category = QStringLiteral("SELECT COALESCE(CATEGORY, '') FROM PERSONAL WHERE TRANS_ID = ?");
    const QString lines = QStringLiteral("SELECT COUNT(*) FROM PERSONALSPLIT WHERE TRANS_ID = ?");
    // Queues act for when the split editor is the active modal widget. dxBarSplitClick opens the
    // editor modally and returns only after act has closed it.
    auto inEditor = [](std::function<void(TfrmSplit &)> act) {
        QTimer::singleShot(0, [act] {
            auto *editor = qobject_cast<TfrmSplit *>(QApplication::activeModalWidget());
            ASSERT_TRUE(editor);
            act(*editor);
        });
    };

    // Cancel after typing lines: nothing written, the category as it was.
    view()->setCurrentIndex(cell(rowOf(id), "Date"));
    inEditor([](TfrmSplit &e) {
        e.dxBarAddLineClick();
        // The amount goes straight into the model of the first line; the editor's own text path is
        // not used here.
        e.Model()->setData(e.Model()->index(0, e.Column(QStringLiteral("Payment"))), QVariant::fromValue(Money::fromInt(10)));
        e.reject();
    });
    // Cancel after typing: no line in PERSONALSPLIT, no category, and the amount stays -40.
    page->dxBarSplitClick();
    EXPECT_EQ(stored(category, {id}).toString(), "");
    EXPECT_EQ(stored(lines, {id}).toInt(), 0);
    EXPECT_EQ(amountOf(id), Money::fromInt(-40));

    // "Adjust" with no lines leaves the amount.
    inEditor([](TfrmSplit &e) {
        e.AskAdjust = [](Money, Money) { return true; };
        e.btnOKClick();
    });
    page->dxBarSplitClick();
    EXPECT_EQ(amountOf(id), Money::fromInt(-40));
    EXPECT_EQ(stored(category, {id}).toString(), "");

    // Two lines and "Adjust": the lines, the category and the amount land together.
    inEditor([](TfrmSplit &e) {
        EXPECT_EQ(e.OrigTotal()->text(), QStringLiteral("(40.00)")); // the file's negative layout
        e.dxBarAddLineClick();
        e.dxBarAddLineClick();
        e.Model()->setData(e.Model()->index(0, e.Column(QStringLiteral("Payment"))), QVariant::fromValue(Money::fromInt(30)));
        // 20.50 is 205000 units; with 30.00 the payments come to 50.50.
        e.Model()->setData(e.Model()->index(1, e.Column(QStringLiteral("Payment"))), QVariant::fromValue(Money::fromUnits(205000)));
        EXPECT_EQ(e.Model()->index(0, e.Column(QStringLiteral("Payment"))).data().toString().trimmed(), "30.00");
        EXPECT_EQ(e.Model()->index(0, e.Column(QStringLiteral("Deposit"))).data().toString(), "");
        // "Continue editing" keeps the editor open and writes nothing.
        e.AskAdjust = [](Money, Money) { return false; };
        e.btnOKClick();
        EXPECT_TRUE(e.isVisible());
        // The question receives the transaction's total and the lines' sum: -40 against -(30.00 +
        // 20.50) = -50.50, which is -505000 units.
        e.AskAdjust = [](Money total, Money sum) {
            EXPECT_EQ(total, Money::fromInt(-40));
            EXPECT_EQ(sum, Money::fromUnits(-505000));
            return true;
        };
        e.btnOKClick();
    });
    page->dxBarSplitClick();
    // Category, lines and amount are written together. The transaction takes kSplitCategory, two
    // lines and the lines' sum, -50.50.
    EXPECT_EQ(stored(category, {id}).toString(), kSplitCategory);
    EXPECT_EQ(stored(lines, {id}).toInt(), 2);
    EXPECT_EQ(amountOf(id), Money::fromUnits(-505000));
    // The new amount reached the stored end balance.
    EXPECT_EQ(endBalance(kChecking), liveSum(kChecking));

    // A click on the category of a split transaction opens the split editor on its lines.
    bool opened = false;
    inEditor([&opened](TfrmSplit &e) {
        opened = true;
        EXPECT_EQ(e.Model()->rowCount(), 2);
        e.reject();
    });
    // On a split transaction's category cell, PopupCatList opens the split editor, with its two
    // lines, instead of the category list.
    view()->setCurrentIndex(cell(rowOf(id), "Sub Category"));
    page->PopupCatList();
    EXPECT_TRUE(opened);
}

// The split editor's OK over a change another program made while it was
// open (a line's amount, a line added): refused in words with nothing
// written, the other's change kept, and the editor then shows the lines as
// stored; an OK with nothing changed meanwhile asks nothing when the lines
// add up to the transaction, and saves.
TEST_F(RegisterPageTest, TheSplitEditorsOkNeverOverwritesAnotherProgramsChange) {
    TScriptedDialogs boxes;
    TScopedDialogs scoped(boxes);
    const QString catId = stored(QStringLiteral("SELECT FIRST 1 CATID FROM CATEGORY WHERE CATEGORY = 'Groceries'"), {}).toString();
    const QString id = newRow();
    // 145.60 typed as a payment is stored as -1456000 units, the total both split layouts below
    // must match.
    typeInto(cell(rowOf(id), "Payment"), QStringLiteral("145.60"));
    // A split line with only its date, category and amount set. -984000 units is -98.40 and
    // -472000 is -47.20, together -145.60.
    auto line = [&](int64_t units) {
        return TSplitEditLine{QString(), QDate(2026, 10, 20), QString(), QString(), catId, QStringLiteral("Groceries"), QString(),
                              Money::fromUnits(units)};
    };
    // The stored lines' amounts, smallest first.
    auto storedLines = [&] {
        QList<Money> out;
        for (const QVariantList &r : db->rows(QStringLiteral("SELECT AMOUNT FROM PERSONALSPLIT WHERE TRANS_ID = ? ORDER BY AMOUNT"), {id}))
            out << kv::db::money(r[0]);
        return out;
    };
    // Parses a comma-separated list such as "-99.4,-47.2" into Money values, in the order written.
    auto amounts = [](const char *list) {
        QList<Money> out;
        for (const QString &a : QString::fromLatin1(list).split(u',')) out << *Money::parse(a);
        return out;
    };
    // Each case is the other program's change, and the lines it must leave: a line moved from
    // -98.40 to -99.40, or a third line of -1 copied from the -98.40 line.
    const struct {
        const char *name, *sql;
        const char *after; // the lines' amounts once the other program wrote
    } cases[] = {
        {"a line's amount changed", "UPDATE PERSONALSPLIT SET AMOUNT = -99.40 WHERE TRANS_ID = ? AND AMOUNT = -98.40", "-99.4,-47.2"},
        {"a line added",
         "INSERT INTO PERSONALSPLIT (SPLITID, ACCOUNTID, TRANS_ID, CATID, CATEGORY, AMOUNT, DELETED) "
         "SELECT 'THEIRS', ACCOUNTID, TRANS_ID, CATID, CATEGORY, -1, 0 FROM PERSONALSPLIT WHERE TRANS_ID = ? AND AMOUNT = -98.40",
         "-98.4,-47.2,-1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The transaction's lines are reset to -98.40 and -47.20 before each case, so both cases
        // start from the same stored lines.
        db->execute(QStringLiteral("DELETE FROM PERSONALSPLIT WHERE TRANS_ID = ?"), {id});
        SaveSplitLines(form->DM, kChecking, id, {line(-984000), line(-472000)});
        boxes.asked.clear();
        // The editor reads its lines now, before the other program's change.
        TfrmSplit editor(form->DM, form->Services(), kChecking, id, page);
        int questions = 0;
        editor.AskAdjust = [&questions](Money, Money) {
            ++questions;
            return true;
        };
        ASSERT_EQ(editor.Lines().recordCount(), 2);
        // The user shares the amount out otherwise: 100.00 and 45.60.
        editor.Model()->setData(editor.Model()->index(0, editor.Column(QStringLiteral("Payment"))),
                                QVariant::fromValue(Money::fromInt(100)));
        editor.Model()->setData(editor.Model()->index(1, editor.Column(QStringLiteral("Payment"))),
                                QVariant::fromValue(Money::fromUnits(456000)));
        ASSERT_EQ(editor.LinesSum(), Money::fromUnits(-1456000));
        // The other program changes the lines after the editor read them.
        db->execute(QString::fromLatin1(c.sql), {id});
        editor.show();
        // OK is refused with RowChangedElsewhereMessage shown as an error, and the editor stays
        // open.
        editor.btnOKClick();
        EXPECT_EQ(boxes.Messages(), QStringList{kv::db::RowChangedElsewhereMessage});
        EXPECT_EQ(boxes.asked.back().kind, TMsgKind::Error);
        EXPECT_EQ(questions, 0); // the lines add up: nothing to ask
        EXPECT_TRUE(editor.isVisible());
        // The stored lines are the other program's, and the transaction keeps -145.60.
        EXPECT_EQ(storedLines(), amounts(c.after));
        EXPECT_EQ(amountOf(id), Money::fromUnits(-1456000));
        // The editor shows what is stored; OK now saves it as shown.
        QList<Money> shown;
        // The editor's lines are read back and sorted, since their order in the editor need not
        // match the query's.
        for (int r = 0; r < editor.Lines().recordCount(); ++r)
            shown << kv::db::money(editor.Lines().rowAt(r).value(editor.Lines().fieldIndex(QStringLiteral("AMOUNT"))));
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, amounts(c.after));
        // A second OK, with nothing changed since the reread, saves without a further box and
        // closes the editor.
        editor.btnOKClick();
        EXPECT_EQ(boxes.Messages().size(), 1);
        EXPECT_FALSE(editor.isVisible());
        EXPECT_EQ(storedLines(), amounts(c.after));
        EXPECT_EQ(endBalance(kChecking), liveSum(kChecking));
    }
}

TEST_F(RegisterPageTest, DeletingAsksFirstAndTheBalanceFollows) {
    TScriptedDialogs boxes;
    TScopedDialogs scoped(boxes);
    view()->selectionModel()->clearSelection();
    // With nothing selected, the delete command only says so.
    page->Deleteselectedentries1Click();
    ASSERT_EQ(boxes.Messages(), QStringList{QStringLiteral("There are no selected entries")});

    const int count = page->Model()->rowCount();
    const QString a = transId(1), b = transId(2);
    // A split line on a, to check that deleting a removes its lines with it.
    db->execute(QStringLiteral("INSERT INTO PERSONALSPLIT (SPLITID, ACCOUNTID, TRANS_ID, AMOUNT) VALUES ('SPL1', ?, ?, 1)"), {kChecking, a});
    selectRows({1, 2});
    // The first question is answered Cancel and the second Ok.
    boxes.buttons = {QMessageBox::Cancel, QMessageBox::Ok};
    page->Deleteselectedentries1Click();
    // Cancel leaves every row in the model.
    EXPECT_EQ(page->Model()->rowCount(), count);
    page->Deleteselectedentries1Click();
    // The question's exact text, with the number of selected entries, 2.
    EXPECT_EQ(boxes.Messages().last(), QStringLiteral("Accepting this option will delete 2 entries\rand all data associated with them\r\rDelete selected entries?\r\n"));
    EXPECT_EQ(page->Model()->rowCount(), count - 2);
    // The rows are gone from PERSONAL, not only marked deleted: the count has no DELETED filter.
    EXPECT_EQ(stored(QStringLiteral("SELECT COUNT(*) FROM PERSONAL WHERE TRANS_ID IN (?, ?)"), {a, b}).toInt(), 0);
    EXPECT_EQ(stored(QStringLiteral("SELECT COUNT(*) FROM PERSONALSPLIT WHERE TRANS_ID = ?"), {a}).toInt(), 0);
    EXPECT_EQ(endBalance(kChecking), liveSum(kChecking));
}

TEST_F(RegisterPageTest, AnAccountThatCannotBeReadLeavesAnEmptyRegisterThatTakesNoRows) {
    const int rows = stored(QStringLiteral("SELECT COUNT(*) FROM PERSONAL"), {}).toInt();
    // An ID with no account row in the file.
    page->GotoAccount(QStringLiteral("999999999999999999"));
    ASSERT_FALSE(road.errors.isEmpty());
    EXPECT_EQ(road.errors.last(), "The account no longer exists");
    EXPECT_EQ(page->CurrentAccountID(), "");
    EXPECT_EQ(page->Model()->rowCount(), 0);
    // A new transaction with no account open writes nothing; the total count of PERSONAL is
    // unchanged.
    page->ActionNewTransactionExecute();
    EXPECT_EQ(stored(QStringLiteral("SELECT COUNT(*) FROM PERSONAL"), {}).toInt(), rows);

    // Another account: its rows only, and the account list's row is not what decides.
    page->GotoAccount(kSavings);
    EXPECT_EQ(page->CurrentAccountID(), kSavings);
    // Savings shows exactly its live rows, as counted in the file.
    EXPECT_EQ(page->Model()->rowCount(),
              stored(QStringLiteral("SELECT COUNT(*) FROM PERSONAL WHERE ACCOUNTID = ? AND (DELETED IS NULL OR DELETED <> 1)"), {kSavings}).toInt());
    QDir().mkpath(QStringLiteral("pictures"));
    form->grab().save(QStringLiteral("pictures/register.png"));
}

TEST_F(RegisterPageTest, TheNewTransactionFormWritesItsRowButNeverItsKeys) {
    const QString count = QStringLiteral("SELECT COUNT(*) FROM PERSONAL WHERE ACCOUNTID = ?");
    const int before = stored(count, {kChecking}).toInt();
    QString id;
    // The hook receives the form in place of a modal run. It checks the form, fills it, clicks OK
    // and returns the dialog result.
    page->ShowNewTrans = [&](TfrmNewTrans &f) {
        // Every field is read-only exactly when it is one of ReadOnlyFields, which are the four
        // key and flag fields listed below.
        for (const QString &field : TfrmNewTrans::FieldNames())
            EXPECT_EQ(f.Edit(field)->isReadOnly(), TfrmNewTrans::ReadOnlyFields().contains(field)) << field.toStdString();
        EXPECT_EQ(TfrmNewTrans::ReadOnlyFields(), QStringList({"TRANS_ID", "DIRTY", "DELETED", "FITID"}));
        // The TRANS_ID the form proposes; the row must be stored under it.
        id = f.Edit(QStringLiteral("TRANS_ID"))->text();
        EXPECT_EQ(f.Edit(QStringLiteral("AUTOMATIC"))->text(), "0");
        f.Edit(QStringLiteral("PAYEE"))->setText(QStringLiteral("Form payee"));
        // Text with a thousands separator: "-1,234.50" is stored as -1234.50, which is -12345000
        // units.
        f.Edit(QStringLiteral("AMOUNT"))->setText(QStringLiteral("-1,234.50"));
        f.btnOKClick();
        return f.result();
    };
    page->btnNewTransClick();
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(stored(QStringLiteral("SELECT PAYEE FROM PERSONAL WHERE TRANS_ID = ? AND ACCOUNTID = ?"), {id, kChecking}).toString(),
              "Form payee");
    EXPECT_EQ(amountOf(id), Money::fromUnits(-12345000));
    EXPECT_EQ(endBalance(kChecking), liveSum(kChecking));
    // Cancel leaves no row behind.
    page->ShowNewTrans = [](TfrmNewTrans &) { return int(QDialog::Rejected); };
    page->btnNewTransClick();
    // Cancel added no row: the count is one more than at the start, the row from the first form.
    EXPECT_EQ(stored(count, {kChecking}).toInt(), before + 1);
}

TEST_F(RegisterPageTest, AttachmentsLiveBesideTheDataFileAndAreOnlyOpenedNewOrLinked) {
    page->SetAttachPath();
    TRegisterAttachments &panel = *page->Attachments();
    // The attachments root is the demo data file's folder.
    EXPECT_EQ(QFileInfo(panel.RootFolder()), QFileInfo(demo));
    EXPECT_TRUE(panel.Model()->isReadOnly());

    // Links to files chosen elsewhere; a name already there is kept and the link gets another.
    const QString target = root.file(QStringLiteral("elsewhere/receipt.pdf"));
    QDir().mkpath(QFileInfo(target).path());
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    TScriptedDialogs boxes;
    TScopedDialogs scoped(boxes);
    // The file picker is answered twice with the same file.
    boxes.fileLists = {{target}, {target}};
    const QStringList first = panel.AddShortcuts(), second = panel.AddShortcuts();
    ASSERT_EQ(first.size(), 1);
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(first[0], panel.CurrentFolder() + QStringLiteral("/receipt.pdf"));
    // A second link to the same name gets " (1)" before the extension, and the first link stays.
    EXPECT_EQ(second[0], panel.CurrentFolder() + QStringLiteral("/receipt (1).pdf"));
    // The new entry is a symbolic link to the chosen file, not a copy.
    EXPECT_EQ(QFileInfo(second[0]).symLinkTarget(), target);

    // A new document from a template, opened through the shell wrapper.
    const QString templ = root.file(QStringLiteral("Templates/Letter.txt"));
    QDir().mkpath(QFileInfo(templ).path());
    QFile t(templ);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("Dear");
    t.close();
    QList<QUrl> opened;
    // The shell opener is replaced so opening records the URL. SetShellOpener returns the one it
    // replaces, which is put back before any assertion can end the test.
    const TShellOpener previous = SetShellOpener([&](const QUrl &u) { opened << u; return true; });
    // The chooser returns a text document type whose template is the file just written.
    panel.ChooseDocumentType = [&](QWidget *) { return std::optional<TNewDocType>(TNewDocType{".txt", "Text", templ, 0}); };
    const QString made = panel.NewDocument();
    SetShellOpener(previous);
    // The new document is named from the type's text, in the current attachments folder.
    EXPECT_EQ(made, panel.CurrentFolder() + QStringLiteral("/New Text0.txt"));
    ASSERT_EQ(opened.size(), 1);
    // The document just made is the one handed to the shell opener, as a local file URL.
    EXPECT_EQ(opened[0].toLocalFile(), made);
}

TEST_F(RegisterPageTest, TheColumnLayoutComesFromAndGoesToTheMainWindowsStore) {
    // Looks a column up in page->Layout by kRegisterView plus its field name, and gives an empty
    // TStoredColumn when it is absent.
    auto stored = [&](const char *name) {
        for (const TStoredColumn &c : page->Layout)
            if (c.Name == kRegisterView + QString::fromLatin1(name)) return c;
        return TStoredColumn{};
    };
    QHeaderView *h = view()->header();
    // Memo's width in the header comes from the stored layout.
    EXPECT_EQ(h->sectionSize(page->Column(QStringLiteral("Memo"))), stored("MEMO").Value(QStringLiteral("Width")).toInt());
    EXPECT_TRUE(h->isSectionHidden(page->Column(QStringLiteral("Tag"))));
    EXPECT_FALSE(h->isSectionHidden(page->Column(QStringLiteral("Deposit"))));
    // Resizing a section writes the new width to Layout at once, as text.
    h->resizeSection(page->Column(QStringLiteral("Payee")), 321);
    EXPECT_EQ(stored("PAYEE").Value(QStringLiteral("Width")), "321");
}

TEST_F(RegisterPageTest, TheWebsRegisterAndAccountListShowWhatTheRegisterWrote) {
    const QString id = newRow();
    typeInto(cell(rowOf(id), "Payment"), QStringLiteral("17.35"));
    // The month of the fixed clock, which holds the new row.
    page->SetPeriod(TRegisterPeriod::ThisMonth); // October 2026
    const QString footer = page->Grid()->FooterText(page->Column(QStringLiteral("Balance")));
    const QString balance = form->Services().FormatSum(endBalance(kChecking));
    TBudget b;
    // The web side's transaction call for the account and that month. Its output must contain the
    // typed amount and the footer's sum, as the desktop formats it.
    const QString web = b.CallByName(QStringLiteral("PadGetTransactions"),
                                     {QStringLiteral("demo"), "b", kChecking, "10", "2026", "pad", "", "", "", ""});
    EXPECT_TRUE(web.contains(QStringLiteral("17.35"))) << web.toStdString();
    EXPECT_TRUE(web.contains(footer)) << footer.toStdString();
    // The web's account list must show the stored end balance in the desktop's format.
    const QString accounts = b.CallByName(QStringLiteral("PadGetAccounts"), {QStringLiteral("demo"), "b", "", "pc", "", "", "", ""});
    EXPECT_TRUE(accounts.contains(balance)) << balance.toStdString();
}

TEST_F(RegisterPageTest, AnEditAfterAnotherProgramsChangeShowsTheStoredRowAndEverySumItTouched) {
    QStringList told;
    // Error texts are collected instead of shown, so a refusal can be counted and compared.
    form->ErrorBox = [&told](const QString &t) { told << t; };
    auto *accounts = form->findChild<TAccountList *>();
    ASSERT_TRUE(accounts);
    const int balance = page->Column(QStringLiteral("Balance"));
    // The balance the account list shows for an account; -1 when the account is not listed.
    auto listed = [&](const QString &account) {
        const QAbstractItemModel *m = accounts->Grid()->Grouping()->SourceModel();
        for (int r = 0; r < m->rowCount(); ++r)
            if (accounts->AccountIdOf(r) == account)
                return m->index(r, TAccountList::ColBalance).data(TDataSetModel::MoneyRole).value<Money>();
        return Money::fromInt(-1);
    };
    // The row's amount in the data set, the grid total, the footer, the balance label, the stored
    // end balance and the account list must all agree with the file.
    auto showsWhatIsStored = [&](const QString &id) {
        auto &q = page->Transactions();
        EXPECT_EQ(q.rowAt(rowOf(id)).value(q.fieldIndex(QStringLiteral("AMOUNT"))).value<Money>(), amountOf(id));
        EXPECT_EQ(grid()->TotalOf(balance), liveSum(kChecking));
        EXPECT_EQ(page->Grid()->FooterText(balance), form->Services().FormatSum(liveSum(kChecking)));
        EXPECT_TRUE(page->BalanceLabel()->text().endsWith(form->Services().FormatSum(liveSum(kChecking))))
            << page->BalanceLabel()->text().toStdString();
        EXPECT_EQ(endBalance(kChecking), liveSum(kChecking));
        EXPECT_EQ(listed(kChecking), liveSum(kChecking));
    };
    const QString a = transId(1);
    // Another program changes the amount (as isql would: the balance left as it was).
    db->execute(QStringLiteral("UPDATE PERSONAL SET AMOUNT = AMOUNT + 4.9 WHERE TRANS_ID = ?"), {a});
    // A memo edit after that change is accepted, and the page reads the row and the sums again,
    // correcting the stored balance.
    typeInto(cell(rowOf(a), "Memo"), QStringLiteral("mine"));
    EXPECT_TRUE(told.isEmpty()) << told.join(u'|').toStdString();
    EXPECT_EQ(stored(QStringLiteral("SELECT MEMO FROM PERSONAL WHERE TRANS_ID = ?"), {a}).toString(), "mine");
    showsWhatIsStored(a);

    // Another program (as the web does: with the balance) changes the memo and
    // the amount: the desktop's memo is refused in the same words whatever the
    // table, and the row and every sum read again.
    db->startTransaction();
    db->execute(QStringLiteral("UPDATE PERSONAL SET MEMO = 'theirs', AMOUNT = AMOUNT - 1 WHERE TRANS_ID = ?"), {a});
    db->execute(QStringLiteral("UPDATE ACCOUNTS SET ENDBALANCE = ENDBALANCE - 1 WHERE ACCOUNTID = ?"), {kChecking});
    db->commit();
    typeInto(cell(rowOf(a), "Memo"), QStringLiteral("again"));
    // The memo edit is refused with one RowChangedElsewhereMessage.
    EXPECT_EQ(told, QStringList{kv::db::RowChangedElsewhereMessage});
    // The message does not name the table.
    EXPECT_FALSE(told.value(0).contains(QStringLiteral("PERSONAL")));
    // The other program's memo is stored, and the grid shows it.
    EXPECT_EQ(stored(QStringLiteral("SELECT MEMO FROM PERSONAL WHERE TRANS_ID = ?"), {a}).toString(), "theirs");
    EXPECT_EQ(cell(rowOf(a), "Memo").data().toString(), "theirs");
    showsWhatIsStored(a);
}

// Another program adds a row (as isql would: the balance left as it was):
// the register's next edit, and a look at another account and back, show
// every stored row, and the footer, the balance and the account list agree.
TEST_F(RegisterPageTest, AnotherProgramsInsertThenAnEditShowsEveryStoredRowAndEqualSums) {
    QStringList told;
    form->ErrorBox = [&told](const QString &t) { told << t; };
    auto *accounts = form->findChild<TAccountList *>();
    ASSERT_TRUE(accounts);
    const int balance = page->Column(QStringLiteral("Balance"));
    auto listed = [&](const QString &account) {
        const QAbstractItemModel *m = accounts->Grid()->Grouping()->SourceModel();
        for (int r = 0; r < m->rowCount(); ++r)
            if (accounts->AccountIdOf(r) == account)
                return m->index(r, TAccountList::ColBalance).data(TDataSetModel::MoneyRole).value<Money>();
        return Money::fromInt(-1);
    };
    // The count of live rows of checking in the file, compared with what the model holds after
    // FetchAll.
    auto storedRows = [&] {
        return stored(QStringLiteral("SELECT COUNT(*) FROM PERSONAL WHERE ACCOUNTID = ? AND (DELETED IS NULL OR DELETED <> 1)"),
                      {kChecking}).toInt();
    };
    // FetchAll reads any rows not yet read, so the row count and the sums are compared over the
    // whole account.
    auto showsEveryRow = [&](const char *when) {
        SCOPED_TRACE(when);
        QApplication::processEvents();
        page->Model()->FetchAll();
        EXPECT_EQ(page->Model()->rowCount(), storedRows());
        EXPECT_EQ(grid()->TotalOf(balance), liveSum(kChecking));
        EXPECT_EQ(page->Grid()->FooterText(balance), form->Services().FormatSum(liveSum(kChecking)));
        EXPECT_TRUE(page->BalanceLabel()->text().endsWith(form->Services().FormatSum(liveSum(kChecking))))
            << page->BalanceLabel()->text().toStdString();
        EXPECT_EQ(endBalance(kChecking), liveSum(kChecking));
        EXPECT_EQ(listed(kChecking), liveSum(kChecking));
    };
    const int first = page->Model()->rowCount();
    const QString a = transId(1);
    int n = 0;
    // Each call inserts a live row of 41.10 under a new TRANS_ID, with the counter appended, and
    // leaves ENDBALANCE 41.10 short.
    auto insert = [&] {
        db->execute(QStringLiteral("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, TRANSDATE, PAYEE, AMOUNT, DELETED) "
                                   "VALUES (?, ?, DATE '2026-10-02', 'Theirs', 41.1, 0)"),
                    {QStringLiteral("26101500000000009%1").arg(++n), kChecking});
    };
    insert();
    // The edit is to another row, a. The new row must still appear after it.
    typeInto(cell(rowOf(a), "Memo"), QStringLiteral("mine"));
    EXPECT_TRUE(told.isEmpty()) << told.join(u'|').toStdString();
    showsEveryRow("after an edit");
    // One row more than at the start, the inserted one.
    EXPECT_EQ(page->Model()->rowCount(), first + 1);
    EXPECT_EQ(cell(rowOf(a), "Memo").data().toString(), "mine");

    insert();
    // Opening another account and coming back also reads the second inserted row.
    form->MoveToRecord(kSavings);
    form->MoveToRecord(kChecking);
    showsEveryRow("after another account and back");
    EXPECT_EQ(page->Model()->rowCount(), first + 2);
}

TEST_F(RegisterPageTest, AnotherDataFileWithoutTheAccountOpensOnItsFirstAccountQuietly) {
    page->GotoAccount(kSavings);
    ASSERT_EQ(page->CurrentAccountID(), kSavings);
    // Savings is marked deleted, as another data file without that account would be.
    db->execute(QStringLiteral("UPDATE ACCOUNTS SET DELETED = 1 WHERE ACCOUNTID = ?"), {kSavings});
    const int errors = road.errors.size();
    page->DataFileChanged(); // the page is shown: it reads again now
    // Moving off the missing account raises no error.
    EXPECT_EQ(road.errors.size(), errors);
    // The page falls back to the first account, which SetUp asserted is kChecking.
    EXPECT_EQ(page->CurrentAccountID(), kChecking);
}

TEST_F(RegisterPageTest, APeriodReadsOnlyItsRowsAndTheFooterSumsThemAll) {
    // Rows on the edges of every period, a row without a date and one on day zero.
    const QList<QVariant> dates = {QDate(2025, 1, 1),  QDate(2025, 12, 31), QDate(2026, 1, 1),  QDate(2026, 9, 1),
                                   QDate(2026, 9, 30), QDate(2026, 10, 1),  QDate(2026, 10, 31), QDate(2026, 11, 1),
                                   QDate(2027, 2, 3),  QVariant(),          QDate(1899, 12, 30), QDate(1899, 12, 31)};
    // Each edge row gets amount i+1, so each one's part in the sum is distinct and a missing or
    // extra row changes the total.
    for (int i = 0; i < dates.size(); ++i)
        db->execute(QStringLiteral("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, AMOUNT, DELETED, TRANSDATE) VALUES (?, ?, ?, 0, ?)"),
                    {kChecking, QStringLiteral("EDGE%1").arg(i), QVariant::fromValue(Money::fromInt(i + 1)), dates[i]});
    // The stored balance is recalculated after the direct inserts.
    page->RecalculateBalance();
    // Three fixed days: a mid-month day, the first day of a year, and the first day of a month.
    for (const QDate today : {QDate(2026, 10, 20), QDate(2026, 1, 1), QDate(2026, 11, 1)}) {
        kv::Clock::setFixed(QDateTime(today, QTime(9, 0)));
        // Every period the page offers, by index into its captions.
        for (int p = 0; p < RegisterPeriodTexts().size(); ++p) {
            const auto period = TRegisterPeriod(p);
            SCOPED_TRACE(RegisterPeriodTexts()[p].toStdString() + " " + today.toString(Qt::ISODate).toStdString());
            page->SetPeriod(period);
            // The rows the rule passes, from every live row of the account.
            QStringList expected;
            Money sum;
            // The expected rows are those RegisterPeriodPasses lets through, checked over every
            // row of the account, deleted ones included. TRANSDATE, then TRANS_ID, gives the order
            // the page must show.
            for (const QVariantList &r : db->rows(QStringLiteral("SELECT TRANS_ID, TRANSDATE, DELETED, AMOUNT FROM PERSONAL WHERE ACCOUNTID = ?"
                                                                 " ORDER BY TRANSDATE, TRANS_ID"),
                                                  {kChecking}))
                if (RegisterPeriodPasses(period, r[1], r[2], today)) {
                    expected << r[0].toString();
                    sum += r[3].value<Money>();
                }
            // Reads all of the period's rows before the comparison.
            page->Model()->FetchAll();
            QStringList shown;
            for (int r = 0; r < page->Model()->rowCount(); ++r) shown << transId(r);
            // The page shows exactly those rows, in that order.
            EXPECT_EQ(shown, expected);
            // The footer is the sum of the rows shown.
            EXPECT_EQ(grid()->TotalOf(page->Column(QStringLiteral("Balance"))), sum);
        }
    }
}

TEST_F(RegisterPageTest, ALongRegisterIsReadAsItScrollsWithItsWholeSumInTheFooter) {
    // 700 rows of 1.00 in October 2026.
    db->startTransaction();
    // 700 rows of 1.00 in one transaction, committed together.
    for (int i = 0; i < 700; ++i)
        db->execute(QStringLiteral("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, AMOUNT, DELETED, TRANSDATE) VALUES (?, ?, 1, 0, ?)"),
                    {kChecking, QStringLiteral("LONG%1").arg(i, 4, 10, QLatin1Char('0')), QDate(2026, 10, 2)});
    db->commit();
    // Away and back, so the register reads the account from the start.
    page->GotoAccount(kSavings);
    page->GotoAccount(kChecking);
    const int all = stored(QStringLiteral("SELECT COUNT(*) FROM PERSONAL WHERE ACCOUNTID = ? AND (DELETED IS NULL OR DELETED <> 1)"),
                           {kChecking}).toInt();
    const int balance = page->Column(QStringLiteral("Balance"));
    // Not every row has been read yet...
    EXPECT_LT(page->Transactions().rowsRead(), all);
    // ...yet the footer already holds the whole account's sum.
    EXPECT_EQ(grid()->TotalOf(balance), liveSum(kChecking));
    EXPECT_EQ(page->Grid()->FooterText(balance), form->Services().FormatSum(liveSum(kChecking)));
    // An edit of a row read so far: the footer follows.
    typeInto(cell(1, "Deposit"), QStringLiteral("1000"));
    EXPECT_EQ(grid()->TotalOf(balance), liveSum(kChecking));
    // Scrolling to the end reads the rest.
    for (int i = 0; i < 50 && view()->model()->canFetchMore({}); ++i) {
        view()->scrollToBottom();
        QApplication::processEvents();
    }
    EXPECT_EQ(page->Model()->rowCount(), all);
    EXPECT_EQ(grid()->TotalOf(balance), liveSum(kChecking));
    // "Select all" selects every row of the period, read or not.
    page->GotoAccount(kSavings);
    page->GotoAccount(kChecking);
    page->findChild<QToolButton *>(QStringLiteral("btnSelectAll"))->click();
    // Select all selects the period's rows whether read or not.
    EXPECT_EQ(page->Grid()->SelectedSourceRows().size(), all);
    // The sub-category groups hold every row.
    page->GotoAccount(kSavings);
    page->GotoAccount(kChecking);
    page->SetView(QStringLiteral("Sub Category"));
    // The sub-category groups together hold every row, and their total is the whole sum.
    EXPECT_EQ(grid()->VisibleDataRows(), all);
    EXPECT_EQ(grid()->TotalOf(balance), liveSum(kChecking));
}

TEST(RegisterPeriod, DecidesByDateAsThePeriodSays) {
    const QDate today(2026, 1, 1), mid(2026, 10, 20);
    struct Case {
        TRegisterPeriod period;
        QDate today;
        QVariant date;
        QVariant deleted;
        bool passes;
    } cases[] = {
        {TRegisterPeriod::AllDates, mid, QDate(1990, 1, 1), 0, true},
        {TRegisterPeriod::AllDates, mid, QDate(2026, 10, 1), 1, false}, // deleted never shows
        {TRegisterPeriod::ThisMonth, mid, QDate(2026, 10, 1), QVariant(), true},
        {TRegisterPeriod::ThisMonth, mid, QDate(2025, 10, 1), 0, false},
        {TRegisterPeriod::ThisMonth, mid, QVariant(), 0, true},          // no date counts as today
        {TRegisterPeriod::ThisYear, today, QDate(2025, 12, 31), 0, false}, // first day: today and later only
        {TRegisterPeriod::ThisYear, today, QDate(2026, 1, 1), 0, true},
        {TRegisterPeriod::ThisYear, today, QDate(2027, 5, 1), 0, true},
        {TRegisterPeriod::ThisYear, mid, QDate(2026, 1, 1), 0, true},
        {TRegisterPeriod::LastYear, mid, QDate(2025, 6, 1), 0, true},
        {TRegisterPeriod::LastYear, mid, QDate(2026, 6, 1), 0, false},
        {TRegisterPeriod::LastMonth, today, QDate(2025, 12, 5), 0, true},
        {TRegisterPeriod::LastMonth, today, QDate(2026, 1, 1), 0, false},
        {TRegisterPeriod::LastMonth, mid, QDate(1899, 12, 30), 0, true}, // day zero
    };
    // RegisterPeriodPasses is checked on its own, with the day passed in, not taken from the
    // clock.
    for (const Case &c : cases)
        EXPECT_EQ(RegisterPeriodPasses(c.period, c.date, c.deleted, c.today), c.passes)
            << int(c.period) << ' ' << c.date.toString().toStdString();
    // With true the text gains a second sentence after "\r\n"; with false it ends after the two
    // spaces.
    EXPECT_EQ(RegisterEmptyText(TRegisterPeriod::ThisMonth, true),
              "There are no transactions to display for \"This month\".  \r\nSelect a different data range above to display transactions");
    EXPECT_EQ(RegisterEmptyText(TRegisterPeriod::AllDates, false), "There are no transactions to display for \"All Dates\".  ");
}

TEST_F(RegisterPageTest, EveryDesktopWriteOnARowAnotherProgramHoldsAnswersInPlainWordsSoonAndStoresNothing) {
    QStringList told;
    form->ErrorBox = [&told](const QString &t) { told << t; };
    TScriptedDialogs boxes;
    TScopedDialogs scoped(boxes);
    kv::desktop::TDM &dm = form->DM;
    const QString a = transId(1), b = transId(2);
    // A live expense category whose CATID does not start with "--", taken first by CATID, so the
    // choice does not depend on row order.
    const QString catId = stored(QStringLiteral("SELECT FIRST 1 CATID FROM CATEGORY WHERE TYPEMAIN = 'Expenses' AND CATID NOT STARTING WITH '--' "
                                                "AND (DELETED IS NULL OR DELETED <> 1) ORDER BY CATID"), {}).toString();
    const QString catName = stored(QStringLiteral("SELECT CATEGORY FROM CATEGORY WHERE CATID = ?"), {catId}).toString();
    const QDateTime month(QDate(2026, 10, 1), QTime(0, 0));
    // A budget row for the month, which the budget cases find through its FITID.
    db->execute(QStringLiteral("INSERT INTO BUDGET (CATID, TRANSDATE, AMOUNT, FITID, DELETED) VALUES (?, ?, 10, 'held-b', 0)"),
                {catId, month});
    const Money savingsSum = liveSum(kSavings);
    // An event of the user's, for the event editor's OK and Delete.
    TScheduler *calendar = static_cast<TSchedulePage *>(form->Page(QStringLiteral("TabSchedule")))->Calendar();
    ASSERT_TRUE(calendar);
    // The event editor's hook fills in the subject and clicks OK, so CreateNewEvent stores an
    // event with this caption.
    calendar->ExecEditor = [](TfrmEventEditor &e) {
        e.Subject()->setCurrentText(QStringLiteral("Held event"));
        e.OkButton()->click();
        return e.result();
    };
    const QDateTime at(QDate(2026, 10, 21), QTime(10, 0));
    ASSERT_TRUE(calendar->CreateNewEvent({}, at, at.addSecs(1800)));
    const QString eventId = stored(QStringLiteral("SELECT EVENTID FROM EVENTS WHERE CAPTION = 'Held event'"), {}).toString();
    ASSERT_FALSE(eventId.isEmpty());
    // The month's budget rows before the cases; the month's delete must leave the same count.
    const int octoberRows = stored(QStringLiteral("SELECT COUNT(*) FROM BUDGET WHERE TRANSDATE >= ? AND TRANSDATE < ?"),
                                   {month, month.addMonths(1)}).toInt();
    const QString adminId = stored(QStringLiteral("SELECT FIRST 1 USERID FROM USERS WHERE LOWER(USERNAME) = 'admin'"), {}).toString();
    // A balance that is wrong as stored, for the account opened below.
    db->execute(QStringLiteral("UPDATE ACCOUNTS SET ENDBALANCE = ENDBALANCE + 1 WHERE ACCOUNTID = ?"), {kSavings});

    // A writer's name, the other program's update with its row ID, the desktop write to try, the
    // check that nothing changed, and whether no message is expected at all.
    struct Case {
        const char *writer;
        const char *held; // the other program's update, left uncommitted
        QVariant heldId;
        std::function<void()> write;
        std::function<void()> unchanged;
        bool toldNothing = false;
    };
    // A writer that throws is treated like one that reports: the exception's text joins told.
    auto caught = [&told](const std::function<void()> &w) {
        try {
            w();
        } catch (const std::exception &e) {
            told << QString::fromUtf8(e.what());
        }
    };
    const QList<Case> cases{
        {"register delete", "UPDATE PERSONAL SET MEMO = 'held' WHERE TRANS_ID = ?", b,
         [&] {
             // a and b selected, b held, with the question answered Ok. Neither row may be
             // deleted.
             selectRows({rowOf(a), rowOf(b)});
             boxes.buttons = {QMessageBox::Ok};
             page->Deleteselectedentries1Click();
         },
         [&] {
             EXPECT_EQ(stored(QStringLiteral("SELECT COUNT(*) FROM PERSONAL WHERE TRANS_ID IN (?, ?)"), {a, b}).toInt(), 2);
             EXPECT_EQ(endBalance(kChecking), liveSum(kChecking));
         }},
        {"split save", "UPDATE PERSONAL SET MEMO = 'held' WHERE TRANS_ID = ?", a,
         [&] {
             view()->setCurrentIndex(cell(rowOf(a), "Date"));
             // From inside the split editor's modal loop: a line of 10, OK with the adjust
             // answered yes, then the editor is closed, since the refused OK leaves it open.
             QTimer::singleShot(0, [&] {
                 auto *e = qobject_cast<TfrmSplit *>(QApplication::activeModalWidget());
                 ASSERT_TRUE(e);
                 e->AskAdjust = [](Money, Money) { return true; };
                 e->dxBarAddLineClick();
                 e->Model()->setData(e->Model()->index(0, e->Column(QStringLiteral("Payment"))),
                                     QVariant::fromValue(Money::fromInt(10)));
                 e->btnOKClick();
                 // The editor stays open on its lines.
                 EXPECT_TRUE(e->isVisible());
                 e->reject();
             });
             page->dxBarSplitClick();
         },
         [&] { EXPECT_EQ(stored(QStringLiteral("SELECT COUNT(*) FROM PERSONALSPLIT WHERE TRANS_ID = ?"), {a}).toInt(), 0); }},
        {"account store", "UPDATE ACCOUNTS SET BANK = 'held' WHERE ACCOUNTID = ?", kChecking,
         [&] {
             caught([&] {
                 // The account is loaded and saved through the store functions, with its name
                 // changed.
                 TAccountEdit edit = LoadAccountEdit(dm, kChecking);
                 edit.Set(QStringLiteral("NAME"), QStringLiteral("Everyday"));
                 SaveAccount(dm, edit);
             });
         },
         [&] {
             EXPECT_NE(stored(QStringLiteral("SELECT NAME FROM ACCOUNTS WHERE ACCOUNTID = ?"), {kChecking}).toString(), "Everyday");
             // No transfer category named after the new account name appears either.
             EXPECT_EQ(stored(QStringLiteral("SELECT COUNT(*) FROM CATEGORY WHERE TYPE = '[Everyday]'"), {}).toInt(), 0);
         }},
        {"budget cell", "UPDATE BUDGET SET AMOUNT = 11 WHERE FITID = ?", QStringLiteral("held-b"),
         [&] {
             // The month's budget grid is reopened and filled, and the held category's row is
             // found in it.
             TableMemReopen(dm);
             FillBudget2(dm, 2026, 10, QStringLiteral("Expenses"));
             ASSERT_TRUE(dm.TableMem.locate(QStringLiteral("CATID"), catId));
             caught([&] {
                 // The budget cell is edited through the data set. A throw is turned into a
                 // message by caught, and a post left pending is cancelled.
                 dm.TableMem.edit();
                 dm.TableMem.fieldByName(QStringLiteral("BUDGET1")).setCurrency(Money::fromInt(250));
                 dm.TableMem.post();
             });
             if (dm.TableMem.editing()) dm.TableMem.cancel();
         },
         [&] {
             EXPECT_EQ(stored(QStringLiteral("SELECT SUM(AMOUNT) FROM BUDGET WHERE CATID = ? AND TRANSDATE = ?"), {catId, month})
                           .value<Money>(),
                       Money::fromInt(10));
         }},
        {"category store", "UPDATE CATEGORY SET TYPE = TYPE WHERE CATID = ?", catId,
         [&] {
             // The category list's modal run is replaced. It finds the held category, and a
             // scripted category window renames it and calls store.
             form->ExecCatList = [&](TfrmCatList &list) {
                 ASSERT_GE(list.LocateRow(catId), 0);
                 form->ShowCategoryWindow = [&](TMainForm &, kv::db::DataSet &row, const std::function<void()> &store) {
                     row.fieldByName("CATEGORY").setString("Renamed meanwhile");
                     caught(store); // as the dialog's OK, which then stays open
                     return false;
                 };
                 list.btnEditClick();
             };
             form->btnEditCategoriesClick();
         },
         [&] { EXPECT_EQ(stored(QStringLiteral("SELECT CATEGORY FROM CATEGORY WHERE CATID = ?"), {catId}).toString(), catName); }},
        {"the month's budget delete", "UPDATE BUDGET SET AMOUNT = 11 WHERE FITID = ?", QStringLiteral("held-b"),
         [&] {
             // The budget window behind the budget page, reloaded, then searched for the month
             // among the six it shows.
             auto *budget = qobject_cast<TfrmBudget *>(qobject_cast<TBudgetPage *>(form->Page(QStringLiteral("TabBudget")))->Window());
             ASSERT_TRUE(budget);
             budget->Reload();
             int k = 1;
             while (k <= 6 && budget->Month(k) != month.date()) ++k;
             ASSERT_LE(k, 6) << "October is not shown";
             boxes.buttons = {QMessageBox::Ok};
             // The month's delete is refused while a row of that month is held.
             EXPECT_FALSE(budget->DeleteMonthBudget(k));
         },
         [&] {
             EXPECT_EQ(stored(QStringLiteral("SELECT COUNT(*) FROM BUDGET WHERE TRANSDATE >= ? AND TRANSDATE < ?"),
                              {month, month.addMonths(1)}).toInt(),
                       octoberRows);
         }},
        {"the event editor's OK", "UPDATE EVENTS SET CAPTION = CAPTION WHERE EVENTID = ?", eventId,
         [&] {
             // The event editor's OK is refused with the dialog kept open and the new subject
             // still in it; the hook then closes it.
             calendar->ExecEditor = [](TfrmEventEditor &e) {
                 e.Subject()->setCurrentText(QStringLiteral("Renamed event"));
                 e.OkButton()->click();
                 EXPECT_EQ(e.result(), 0); // kept open with what was typed
                 EXPECT_EQ(e.Subject()->currentText(), "Renamed event");
                 return int(QDialog::Rejected);
             };
             // EditEvent reports the refused save.
             EXPECT_FALSE(calendar->EditEvent(eventId));
         },
         [&] { EXPECT_EQ(stored(QStringLiteral("SELECT CAPTION FROM EVENTS WHERE EVENTID = ?"), {eventId}).toString(), "Held event"); }},
        {"the event delete", "UPDATE EVENTS SET CAPTION = CAPTION WHERE EVENTID = ?", eventId,
         [&] {
             // The event looked up through the form's events, then deleted with the question
             // answered Yes.
             const auto event = form->Events().Event(eventId);
             ASSERT_TRUE(event);
             boxes.buttons = {QMessageBox::Yes};
             EXPECT_FALSE(calendar->DeleteEvent(*event));
         },
         [&] { EXPECT_EQ(stored(QStringLiteral("SELECT COUNT(*) FROM EVENTS WHERE EVENTID = ?"), {eventId}).toInt(), 1); }},
        {"Connect to bank Website", "UPDATE ACCOUNTS SET BANK = 'held' WHERE ACCOUNTID = ?", kChecking,
         [&] {
             // The bank connection window is given a new address for the held account; its button
             // reports the refused save.
             TfrmConnect w(dm, kChecking, form.get());
             w.edInstitution->setText(QStringLiteral("https://bank.example/held"));
             EXPECT_FALSE(w.cxButton1Click());
         },
         [&] {
             EXPECT_NE(stored(QStringLiteral("SELECT HOMEPAGE FROM ACCOUNTS WHERE ACCOUNTID = ?"), {kChecking}).toString(),
                       "https://bank.example/held");
         }},
        {"the user editor", "UPDATE USERS SET USERNAME = USERNAME WHERE USERID = ?", adminId,
         [&] {
             // The user editor on the admin user, renamed, with OK clicked.
             TfrmEditUser w(form->DMUser.CBDataBase1, adminId, adminId, form.get());
             w.edUserName->setText(QStringLiteral("admin-renamed"));
             w.btnOKClick();
         },
         [&] {
             // No user was renamed.
             EXPECT_EQ(stored(QStringLiteral("SELECT COUNT(*) FROM USERS WHERE USERNAME = 'admin-renamed'"), {}).toInt(), 0);
         }},
        {"opening an account", "UPDATE ACCOUNTS SET BANK = 'held' WHERE ACCOUNTID = ?", kSavings,
         [&] { page->GotoAccount(kSavings); },
         [&] {
             // The right balance all the same, and the wrong one left as stored.
             EXPECT_TRUE(page->BalanceLabel()->text().endsWith(form->Services().FormatSum(savingsSum)))
                 << page->BalanceLabel()->text().toStdString();
             // The balance label shows the live sum while the stored balance keeps its extra 1,
             // since the account row is held.
             EXPECT_EQ(endBalance(kSavings), savingsSum + Money::fromInt(1));
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.writer);
        told.clear();
        const int shown = boxes.Messages().size();
        // A new connection for each case plays the other program and keeps its update uncommitted.
        auto other = kv::test::connectTo(demo + QStringLiteral("/DATA.FDB"));
        other->startTransaction();
        // The update must touch exactly one row, so the held ID exists in the file.
        ASSERT_EQ(other->execute(QString::fromLatin1(c.held), {c.heldId}), 1);
        // Times the desktop write, which must return within the bound below instead of waiting for
        // the other transaction.
        QElapsedTimer clock;
        clock.start();
        c.write();
        QApplication::processEvents();
        // A few seconds at most; the bound leaves room for a loaded machine.
        EXPECT_LT(clock.elapsed(), 15000);
        // Texts from both channels, the error hook and the scripted boxes, counting only boxes
        // shown since this case began.
        QStringList all = told + boxes.Messages().mid(shown);
        // The questions asked before the write.
        all.removeIf([](const QString &t) {
            return t.startsWith(QLatin1String("Accepting this option")) || t.startsWith(QLatin1String("Delete the event"));
        });
        if (c.toldNothing) EXPECT_TRUE(all.isEmpty()) << all.join(u'|').toStdString();
        else EXPECT_EQ(all, QStringList{ConcurrentChangeMessage});
        // The rollback releases the row before the check, so the next case starts with nothing
        // held.
        other->rollback();
        c.unchanged();
    }
}

// The keys a user types go to whatever has the focus.
QWidget *focusOr(QWidget *fallback) {
    // The widget with the focus, or the given fallback when there is none.
    QWidget *w = QApplication::focusWidget();
    return w ? w : fallback;
}

// What a refused value's own cell holds open: its editor's text (a
// "<none>" when no editor is open there).
QString openText(QTreeView *v, const QModelIndex &at) {
    auto *e = qobject_cast<QLineEdit *>(v->indexWidget(at));
    return e ? e->text() : QStringLiteral("<none>");
}

TEST_F(RegisterPageTest, ARefusedValueClosedByAKeyStaysOnItsCellAndTheCorrectionIsStoredThere) {
    // The real boxes, answered by a user; the window active, so that the box
    // takes the focus from the editor as it does on a desktop.
    TMainForm *f = form.get();
    form->ErrorBox = [f](const QString &t) { ShowError(t, f); };
    BoxAnswerer user;
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // Row 2 takes every case, including the grouped one.
    const QString id = transId(2);
    struct Case {
        const char *what;
        bool grouped;
        const char *column, *refused;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char *correction;
        std::function<void()> check;
    };
    // Row 2's other text fields joined, to prove the refusals and corrections touched nothing else
    // of the row.
    const QString row = QStringLiteral("SELECT COALESCE(NUM, '') || '|' || COALESCE(PAYEE, '') || '|' || COALESCE(MEMO, '') "
                                       "FROM PERSONAL WHERE TRANS_ID = ?");
    // Each case is a refused text, the key that closes the editor (Tab, Shift+Tab, Return), and a
    // correction typed into the same editor. "12/32/2026" is refused for its day.
    const std::vector<Case> cases = {
        {"Payment, Tab", false, "Payment", "abc", Qt::Key_Tab, {}, "5", [&] { EXPECT_EQ(amountOf(id), Money::fromInt(-5)); }},
        {"Payment, Shift+Tab", false, "Payment", "abc", Qt::Key_Backtab, Qt::ShiftModifier, "6",
         [&] { EXPECT_EQ(amountOf(id), Money::fromInt(-6)); }},
        {"Deposit, Return", false, "Deposit", "1+", Qt::Key_Return, {}, "7", [&] { EXPECT_EQ(amountOf(id), Money::fromInt(7)); }},
        {"Date, Tab", false, "Date", "12/32/2026", Qt::Key_Tab, {}, "12/18/2026",
         [&] { EXPECT_EQ(stored(QStringLiteral("SELECT TRANSDATE FROM PERSONAL WHERE TRANS_ID = ?"), {id}).toDate(), QDate(2026, 12, 18)); }},
        {"grouped, Payment, Tab", true, "Payment", "abc", Qt::Key_Tab, {}, "8", [&] { EXPECT_EQ(amountOf(id), Money::fromInt(-8)); }},
    };
    int boxes = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        page->SetView(k.grouped ? QStringLiteral("Sub Category") : QStringLiteral("Default"));
        QApplication::processEvents();
        // The row's other fields and the table's row count before the case.
        const QString others = stored(row, {id}).toString();
        const int rows = stored(QStringLiteral("SELECT COUNT(*) FROM PERSONAL"), {}).toInt();
        view()->setFocus();
        view()->selectionModel()->setCurrentIndex(cell(rowOf(id), k.column),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // F2 opens the current cell's editor, and Ctrl+A selects its text before the refused text
        // is typed.
        QTest::keyClick(view(), Qt::Key_F2);
        QTest::keyClick(focusOr(view()), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(focusOr(view()), QString::fromLatin1(k.refused));
        QTest::keyClick(focusOr(view()), k.key, k.mods);
        // One box per case. The box takes the focus from the editor.
        ASSERT_TRUE(user.waitFor(++boxes));
        // The window manager gives the window back its activation.
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        QApplication::processEvents();
        // After the box: the editor on its own cell, with the text refused,
        // taking the keys.
        const QModelIndex at = cell(rowOf(id), k.column);
        // Once the box is closed, the refused text is back in an editor on the same cell, and that
        // editor has the focus.
        EXPECT_EQ(openText(view(), at), QString::fromLatin1(k.refused));
        EXPECT_EQ(QApplication::focusWidget(), view()->indexWidget(at));
        // The correction replaces the refused text: the checks expect the correction alone, for
        // example -5 for "5".
        QTest::keyClicks(focusOr(view()), QString::fromLatin1(k.correction));
        QTest::keyClick(focusOr(view()), Qt::Key_Return);
        QApplication::processEvents();
        QApplication::processEvents();
        k.check();
        // Nothing else of the row, nor a row more, and no second box.
        EXPECT_EQ(stored(row, {id}).toString(), others);
        EXPECT_EQ(stored(QStringLiteral("SELECT COUNT(*) FROM PERSONAL"), {}).toInt(), rows);
        EXPECT_EQ(user.texts.size(), boxes);
        EXPECT_EQ(endBalance(kChecking), liveSum(kChecking));
    }
    // The first box names the refused text.
    EXPECT_TRUE(user.texts.first().contains(QStringLiteral("\"abc\" is not an amount")));

    // The split editor: line 1 takes the correction.
    page->SetView(QStringLiteral("Default"));
    TfrmSplit editor(form->DM, form->Services(), kChecking, id, page);
    editor.show();
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    // One empty line, whose Payment is typed into.
    editor.dxBarAddLineClick();
    QApplication::processEvents();
    QTreeView *v = editor.Grid()->View();
    TGroupingModel *lines = editor.Grid()->Grouping();
    const int payment = editor.Column(QStringLiteral("Payment"));
    v->setFocus();
    v->selectionModel()->setCurrentIndex(lines->IndexOfSourceRow(0, payment), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::keyClick(v, Qt::Key_F2);
    QTest::keyClicks(focusOr(v), QStringLiteral("abc"));
    QTest::keyClick(focusOr(v), Qt::Key_Tab);
    ASSERT_TRUE(user.waitFor(++boxes));
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    QApplication::processEvents();
    // The refused text is back on the first line's Payment cell, with the focus in its editor.
    EXPECT_EQ(openText(v, lines->IndexOfSourceRow(0, payment)), "abc");
    EXPECT_EQ(QApplication::focusWidget(), v->indexWidget(lines->IndexOfSourceRow(0, payment)));
    QTest::keyClicks(focusOr(v), QStringLiteral("5"));
    QTest::keyClick(focusOr(v), Qt::Key_Return);
    QApplication::processEvents();
    // "5" in Payment gives the line -5.
    EXPECT_EQ(lines->IndexOfSourceRow(0, editor.Column(QStringLiteral("Balance"))).data(TDataSetModel::MoneyRole).value<Money>(),
              Money::fromInt(-5));
    editor.AskAdjust = [](Money, Money) { return true; };
    editor.btnOKClick();
    // The stored lines sum to -5.
    EXPECT_EQ(stored(QStringLiteral("SELECT SUM(AMOUNT) FROM PERSONALSPLIT WHERE TRANS_ID = ?"), {id}).value<Money>(), Money::fromInt(-5));
    EXPECT_EQ(user.texts.size(), boxes);
}

// Tab, as a user presses it, to whatever has the focus.
void Tab(QWidget *fallback, Qt::KeyboardModifiers mods = {}) {
    // Shift+Tab is sent as Backtab with Shift, the key Qt delivers for it.
    QTest::keyClick(focusOr(fallback), mods & Qt::ShiftModifier ? Qt::Key_Backtab : Qt::Key_Tab, mods);
    QApplication::processEvents();
}

TEST_F(RegisterPageTest, TabGoesAlongTheRowsStopsAndOnToTheNextRowNeverTrapped) {
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // The caption of the current column.
    auto at = [&] { return view()->model()->headerData(view()->currentIndex().column(), Qt::Horizontal).toString(); };
    auto atRow = [&] { return grid()->SourceRow(view()->currentIndex()); };
    view()->setFocus();
    // Row 1's Date is current, with no editor open.
    view()->selectionModel()->setCurrentIndex(cell(1, "Date"), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The first Tab opens the current cell's editor; each Tab on goes to the
    // next stop: the category cells are stops, "Clr" is none.
    QStringList seen;
    // Nine Tabs, each logged as "row:caption", with "*" when an editor is open on the current
    // cell.
    for (int i = 0; i < 9; ++i) {
        Tab(view());
        seen << QStringLiteral("%1:%2%3").arg(atRow()).arg(at(), view()->indexWidget(view()->currentIndex()) ? "*" : "");
    }
    // The first Tab opens Date's editor. The category cells are stops with no editor, Clr is
    // skipped, and after Deposit the next Tab goes to the next row's Date.
    EXPECT_EQ(seen, (QStringList{"1:Date*", "1:#*", "1:Payee*", "1:Main Category", "1:Sub Category", "1:Memo*", "1:Payment*",
                                 "1:Deposit*", "2:Date*"}));
    // Shift+Tab goes back over the row's end.
    Tab(view(), Qt::ShiftModifier);
    EXPECT_EQ(QStringLiteral("%1:%2").arg(atRow()).arg(at()), "1:Deposit");
    // Nothing was written by going along.
    EXPECT_EQ(endBalance(kChecking), liveSum(kChecking));
    // Past the grid's last stop the focus leaves the grid.
    QTest::keyClick(focusOr(view()), Qt::Key_Escape);
    // Walks down with indexBelow from source row 0, keeping the Deposit column, to the last row
    // the view shows.
    QModelIndex end = grid()->IndexOfSourceRow(0, page->Column(QStringLiteral("Deposit")));
    for (QModelIndex below = view()->indexBelow(end); below.isValid(); below = view()->indexBelow(below))
        end = below.siblingAtColumn(page->Column(QStringLiteral("Deposit")));
    view()->setFocus();
    view()->selectionModel()->setCurrentIndex(end, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The first Tab opens the last row's Deposit editor.
    Tab(view());
    ASSERT_TRUE(view()->indexWidget(end));
    // The next Tab closes it and moves the focus out of the grid altogether.
    Tab(view());
    EXPECT_FALSE(view()->indexWidget(end));
    EXPECT_FALSE(view()->isAncestorOf(QApplication::focusWidget()));
    EXPECT_NE(QApplication::focusWidget(), view());
}

TEST_F(RegisterPageTest, ACategorisedRowAndATransferAreMadeByKeyboardAlone) {
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    TfrmCatList *list = form->CatList();
    ASSERT_TRUE(list);
    // A step that goes wrong leaves no window waiting for keys: the test goes on
    // and tells. Armed only while a step waits on the list, with room for a
    // slow (sanitised, loaded) machine.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    watchdog.setInterval(60000);
    QObject::connect(&watchdog, &QTimer::timeout, [list] {
        ADD_FAILURE() << "a window waited for keys";
        // On timeout, any modal dialog is rejected and the list hidden, so the waiting keyClick
        // returns and the test can go on.
        if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) d->reject();
        list->hide();
    });
    // The first category matching the condition, as {CATID, CATEGORY}; an empty list when none
    // matches.
    const auto category = [&](const QString &where) {
        const auto r = db->rows(QStringLiteral("SELECT FIRST 1 CATID, CATEGORY FROM CATEGORY WHERE ") + where, {});
        return r.isEmpty() ? QStringList{} : QStringList{r[0][0].toString(), r[0][1].toString()};
    };
    const QStringList groceries = category(QStringLiteral("CATEGORY = 'Groceries'"));
    // A Transfers category, live, whose name starts with "[" and does not contain "Checking".
    const QStringList transfer =
        category(QStringLiteral("TYPEMAIN = 'Transfers' AND CATEGORY STARTING WITH '[' AND CATEGORY NOT CONTAINING 'Checking' "
                                "AND (DELETED IS NULL OR DELETED <> 1) ORDER BY CATEGORY"));
    ASSERT_EQ(groceries.size(), 2);
    ASSERT_EQ(transfer.size(), 2);
    // While the list is up: the rest of the name typed into it, then Return.
    auto typeInList = [&](const QString &rest) {
        QTimer::singleShot(0, list, [list, rest] {
            ASSERT_TRUE(list->isVisible());
            QTest::keyClicks(list->Grid, rest);
            QTest::keyClick(list->Grid, Qt::Key_Return);
        });
    };
    const QString row = QStringLiteral("SELECT COALESCE(PAYEE, '') || '|' || COALESCE(CATID, '') || '|' || COALESCE(CATEGORY, '') || '|' "
                                       "|| COALESCE(MEMO, '') FROM PERSONAL WHERE TRANS_ID = ?");
    struct Case {
        const char *what;
        QStringList category;
    };
    for (const Case &k : {Case{"categorised", groceries}, Case{"transfer", transfer}}) {
        SCOPED_TRACE(k.what);
        // Ctrl+N, then Tab, Tab to the Payee (the first Tab passes the date by).
        const QString id = newRow();
        // Two Tabs reach Payee; the typing goes into its open editor.
        for (int i = 0; i < 2; ++i) Tab(view());
        QTest::keyClicks(focusOr(view()), QStringLiteral("Corner Shop"));
        Tab(view()); // Main Category
        Tab(view()); // Sub Category
        // Its name typed: the list opens on the first letter, takes the rest, Return picks.
        typeInList(k.category[1].mid(1));
        // The watchdog runs only while the first letter's keyClick waits on the list.
        watchdog.start();
        // The first letter opens the list, and the keyClick returns after the list is done.
        QTest::keyClicks(focusOr(view()), k.category[1].left(1));
        watchdog.stop();
        QApplication::processEvents();
        EXPECT_FALSE(list->isVisible());
        Tab(view()); // Memo
        QTest::keyClicks(focusOr(view()), QStringLiteral("by keys"));
        Tab(view()); // Payment
        QTest::keyClicks(focusOr(view()), QStringLiteral("42.10"));
        QTest::keyClick(focusOr(view()), Qt::Key_Return);
        QApplication::processEvents();
        // Payee, category ID, category name and memo, all as typed or picked.
        EXPECT_EQ(stored(row, {id}).toString(), QStringLiteral("Corner Shop|%1|%2|by keys").arg(k.category[0], k.category[1]));
        // 42.10 typed into Payment is stored as -421000 units.
        EXPECT_EQ(amountOf(id), Money::fromUnits(-421000));
    }
    EXPECT_EQ(endBalance(kChecking), liveSum(kChecking));

    // The Main Category cell opens the list too; Return picks the row the
    // list shows.
    const QString id = transId(2);
    view()->setFocus();
    view()->selectionModel()->setCurrentIndex(cell(rowOf(id), "Main Category"), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Queued: the list switches by TabClick(3), finds Groceries and takes Return.
    QTimer::singleShot(0, list, [list, &groceries] {
        list->TabClick(3);
        ASSERT_TRUE(list->LocateRow(groceries[0]));
        QTest::keyClick(list->Grid, Qt::Key_Return);
    });
    watchdog.start();
    // Return on the Main Category cell opens the list.
    QTest::keyClick(view(), Qt::Key_Return);
    watchdog.stop();
    EXPECT_EQ(stored(QStringLiteral("SELECT CATID FROM PERSONAL WHERE TRANS_ID = ?"), {id}).toString(), groceries[0]);
    EXPECT_EQ(endBalance(kChecking), liveSum(kChecking));
}

// The register by keys alone: a row made by Ctrl+N and typed at once, a
// category typed in capitals while the keys still reach the register, and
// Delete on a row, which asks as the row menu's Delete does.
TEST_F(RegisterPageTest, ANewRowTypedAtOnceACategoryInCapitalsAndDeleteByKeysAlone) {
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    TfrmCatList *list = form->CatList();
    ASSERT_TRUE(list);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    watchdog.setInterval(60000);
    QObject::connect(&watchdog, &QTimer::timeout, [list] {
        ADD_FAILURE() << "a window waited for keys";
        list->hide();
    });
    // Every key to whatever has the focus, with no pause between them.
    auto type = [&](const QString &text) {
        for (const QChar c : text) {
            const bool upper = c.isUpper();
            // Plain character key clicks, with Shift for capitals, each sent to whatever has the
            // focus.
            QTest::keyClick(focusOr(view()), c.toLatin1(), upper ? Qt::ShiftModifier : Qt::NoModifier);
        }
    };
    const QString row = QStringLiteral("SELECT COALESCE(NUM, '') || '|' || COALESCE(PAYEE, '') || '|' || COALESCE(CATEGORY, '') "
                                       "FROM PERSONAL WHERE TRANS_ID = ?");
    // Ctrl+N, Tab, the number, Tab, the payee, Return.
    const QString id = newRow();
    QTest::keyClick(focusOr(view()), Qt::Key_Tab);
    type(QStringLiteral("1234"));
    QTest::keyClick(focusOr(view()), Qt::Key_Tab);
    type(QStringLiteral("Corner Shop"));
    QTest::keyClick(focusOr(view()), Qt::Key_Return);
    QApplication::processEvents();
    // Number and payee stored, category still empty.
    EXPECT_EQ(stored(row, {id}).toString(), "1234|Corner Shop|");
    // The new row's date is the fixed clock's day.
    EXPECT_EQ(stored(QStringLiteral("SELECT TRANSDATE FROM PERSONAL WHERE TRANS_ID = ?"), {id}).toDate(), QDate(2026, 10, 20));

    // "Dining Out" typed into the category cell: the first letter opens the
    // list, the rest still reaches the register (as before a window manager
    // gives the list the focus), capitals with Shift, then Return.
    view()->setFocus();
    view()->selectionModel()->setCurrentIndex(cell(rowOf(id), "Sub Category"), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Queued: if the list is up, the rest of the name and Return go to the view, not the list.
    QTimer::singleShot(0, view(), [&] {
        if (!list->isVisible()) return;
        for (const QChar c : QStringLiteral("ining Out"))
            QTest::keyClick(view(), c.toLatin1(), c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier);
        QTest::keyClick(view(), Qt::Key_Return);
    });
    watchdog.start();
    // Shift+D opens the list on the register's category cell.
    QTest::keyClick(view(), 'D', Qt::ShiftModifier);
    watchdog.stop();
    QApplication::processEvents();
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(stored(row, {id}).toString(), "1234|Corner Shop|Dining Out");
    // Afterwards the list's grid has one selected row.
    EXPECT_EQ(list->Grid->selectionModel()->selectedRows().size(), 1);

    // Delete on the row: asked, refused, nothing gone; asked, accepted, gone.
    TScriptedDialogs boxes;
    TScopedDialogs scoped(boxes);
    // The first question is answered Cancel and the second Ok.
    boxes.buttons = {QMessageBox::Cancel, QMessageBox::Ok};
    for (const bool accepted : {false, true}) {
        SCOPED_TRACE(accepted);
        view()->setFocus();
        view()->selectionModel()->setCurrentIndex(cell(rowOf(id), "Payee"), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // Delete on the current row asks the same question as the row menu's Delete.
        QTest::keyClick(view(), Qt::Key_Delete);
        QApplication::processEvents();
        ASSERT_FALSE(boxes.Messages().isEmpty());
        // The question counts one entry.
        EXPECT_TRUE(boxes.Messages().last().startsWith(QStringLiteral("Accepting this option will delete 1 entries")));
        // After Cancel the row remains; after Ok it is gone from both the file and the model.
        EXPECT_EQ(stored(QStringLiteral("SELECT COUNT(*) FROM PERSONAL WHERE TRANS_ID = ?"), {id}).toInt(), accepted ? 0 : 1);
        EXPECT_EQ(rowOf(id) >= 0, !accepted);
    }
    // Two questions in total, one per Delete.
    EXPECT_EQ(boxes.Messages().size(), 2);
    EXPECT_EQ(endBalance(kChecking), liveSum(kChecking));
}

// Runs act once, as soon as ready holds (polled from whatever event loop runs).
void once(std::function<bool()> ready, std::function<void()> act) {
    // A parentless timer polls every 10 ms. stop and deleteLater run before act, so an act that
    // runs a modal loop cannot be started twice by the same timer.
    auto *t = new QTimer;
    t->setInterval(10);
    QObject::connect(t, &QTimer::timeout, [t, ready, act] {
        if (!ready()) return;
        t->stop();
        t->deleteLater();
        act();
    });
    t->start();
}

// Waits until window is the active window with the focus inside it, as the
// keys a user types reach it (a window shown by the program may lose it once
// more while the one behind settles).
bool KeysGoTo(QWidget *window) {
    // Polls for up to 60 s, activating the window each time it is not active. It succeeds once the
    // focus widget belongs to that window.
    return QTest::qWaitFor([window] {
        if (!window->isActiveWindow()) window->activateWindow();
        QWidget *f = QApplication::focusWidget();
        return window->isActiveWindow() && f && f->window() == window;
    }, 60000);
}

// A double-click on a row of the category list chooses it, as Return does,
// for the register's row and for a split line.
TEST_F(RegisterPageTest, ADoubleClickOnTheCategoryListChoosesTheRow) {
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    TfrmCatList *list = form->CatList();
    ASSERT_TRUE(list);
    // Exactly one Dining Out row must exist in the demo file.
    const auto r = db->rows(QStringLiteral("SELECT FIRST 1 CATID, CATEGORY FROM CATEGORY WHERE CATEGORY = 'Dining Out'"), {});
    ASSERT_EQ(r.size(), 1);
    const QString catId = r[0][0].toString();
    // While the list is up: the row double-clicked.
    auto doubleClick = [list, catId] {
        once([list] { return list->isVisible(); }, [list, catId] {
            list->TabClick(3);
            ASSERT_TRUE(list->LocateRow(catId));
            const QModelIndex at = list->Grid->currentIndex();
            list->Grid->scrollTo(at);
            // Straight to the grid, as the window passes a double-click on.
            const QPoint p = list->Grid->visualRect(at).center();
            QWidget *port = list->Grid->viewport();
            const QPointF g = port->mapToGlobal(QPointF(p));
            // Press, release, double-click, release, the order in which Qt delivers a double
            // click. Releases report no button held.
            for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                   QEvent::MouseButtonRelease}) {
                QMouseEvent e(t, QPointF(p), g, Qt::LeftButton, t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
                QApplication::sendEvent(port, &e);
            }
        });
    };
    QTimer watchdog;
    watchdog.setSingleShot(true);
    watchdog.setInterval(60000);
    QObject::connect(&watchdog, &QTimer::timeout, [list] {
        ADD_FAILURE() << "the list waited for a pick";
        list->hide();
    });

    // The register: the row's category cell, Return opens the list.
    const QString id = newRow();
    view()->selectionModel()->setCurrentIndex(cell(rowOf(id), "Sub Category"), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The double click is queued before Return opens the list, and acts once the list is up.
    doubleClick();
    watchdog.start();
    // Return on the Sub Category cell opens the list, and returns once the double click has
    // picked.
    QTest::keyClick(view(), Qt::Key_Return);
    watchdog.stop();
    QApplication::processEvents();
    EXPECT_FALSE(list->isVisible());
    // The double-clicked category is stored on the row.
    EXPECT_EQ(stored(QStringLiteral("SELECT CATID FROM PERSONAL WHERE TRANS_ID = ?"), {id}).toString(), catId);

    // The split editor: a line's category cell, Return opens the list.
    TfrmSplit editor(form->DM, form->Services(), kChecking, id, page);
    // The split editor uses the page's chooser, so the same list serves its lines.
    editor.ChooseCategory = page->ChooseCategory;
    editor.show();
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    // One line, whose category cell the grid starts on.
    editor.dxBarAddLineClick();
    QTreeView *lines = editor.Grid()->View();
    lines->setFocus();
    doubleClick();
    watchdog.start();
    QTest::keyClick(lines, Qt::Key_Return);
    watchdog.stop();
    QApplication::processEvents();
    EXPECT_FALSE(list->isVisible());
    // The pick went to the line: one line, with that CATID.
    ASSERT_EQ(editor.Lines().recordCount(), 1);
    EXPECT_EQ(editor.Lines().rowAt(0).value(editor.Lines().fieldIndex(QStringLiteral("CATID"))).toString(), catId);
    editor.reject();
}

TEST_F(RegisterPageTest, ASplitLineIsMadeByKeyboardAlone) {
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    TfrmCatList *list = form->CatList();
    ASSERT_TRUE(list);
    const auto r = db->rows(QStringLiteral("SELECT FIRST 1 CATID, CATEGORY FROM CATEGORY WHERE CATEGORY = 'Groceries'"), {});
    ASSERT_EQ(r.size(), 1);
    const QString catId = r[0][0].toString(), category = r[0][1].toString();
    // A new row that takes a single split line.
    const QString id = newRow();
    bool saved = false;

    // The row's menu by the menu key, "Split Transaction" by its key.
    once([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); },
         [] { QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_S); });
    // Once the split editor is the modal window, the rest is done by keys inside its loop.
    once([] { return qobject_cast<TfrmSplit *>(QApplication::activeModalWidget()); }, [&] {
        auto *editor = qobject_cast<TfrmSplit *>(QApplication::activeModalWidget());
        ASSERT_TRUE(KeysGoTo(editor));
        // "Add line" by Alt and its key; Tab on to the grid, on the new line's category.
        auto *add = editor->findChild<QPushButton *>(QStringLiteral("dxBarAddLine"));
        QTest::keyClick(focusOr(editor), AccessKeyOf(add).toLatin1(), Qt::AltModifier);
        // Alt+key presses as a click does, animated.
        ASSERT_TRUE(QTest::qWaitFor([editor] { return editor->Lines().recordCount() == 1; }, 60000));
        QTreeView *lines = editor->Grid()->View();
        // Up to five Tabs, until the lines' grid has the focus.
        for (int i = 0; i < 5 && QApplication::focusWidget() != lines; ++i) QTest::keyClick(focusOr(editor), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), lines);
        // The new line's Sub Category cell is current.
        EXPECT_EQ(lines->currentIndex().column(), editor->Column(QStringLiteral("Sub Category")));
        // The name typed opens the list; the rest typed into it, slower than
        // a keyboard search's pause, Return picks.
        once([list] { return list->isVisible(); }, [list, category] {
            QTest::keyClicks(list->Grid, category.mid(1), Qt::NoModifier, QApplication::keyboardInputInterval() + 50);
            QTest::keyClick(list->Grid, Qt::Key_Return);
        });
        // The first letter typed into the lines opens the list.
        QTest::keyClicks(lines, category.left(1));
        QApplication::processEvents();
        EXPECT_FALSE(list->isVisible());
        // The editor must have the keys back after the list closes.
        ASSERT_TRUE(KeysGoTo(editor));
        // Tab to Memo, Tab to Payment, the amount, Return.
        QTest::keyClick(focusOr(lines), Qt::Key_Tab);
        QTest::keyClick(focusOr(lines), Qt::Key_Tab);
        EXPECT_EQ(lines->currentIndex().column(), editor->Column(QStringLiteral("Payment")));
        QTest::keyClicks(focusOr(lines), QStringLiteral("12.34"));
        QTest::keyClick(focusOr(lines), Qt::Key_Return);
        QApplication::processEvents();
        // 12.34 as a payment is -123400 units.
        EXPECT_EQ(editor->LinesSum(), Money::fromUnits(-123400));
        // OK by its key; the closing question answered by Return.
        once([] { return QApplication::activeModalWidget() && QApplication::activeModalWidget()->objectName() == u"frmSplitChange"; },
             [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return); });
        auto *ok = editor->findChild<QPushButton *>(QStringLiteral("btnOK"));
        ASSERT_TRUE(KeysGoTo(editor));
        // Alt plus OK's access letter, as a user would press it.
        QTest::keyClick(focusOr(editor), AccessKeyOf(ok).toLatin1(), Qt::AltModifier);
        // Waits for the editor to close, then records whether it was accepted.
        QTest::qWaitFor([editor] { return !editor->isVisible(); }, 60000);
        saved = editor->result() == QDialog::Accepted;
    });
    // On timeout, closes any popup and rejects every modal dialog, so the Menu keyClick returns.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    watchdog.setInterval(60000);
    QObject::connect(&watchdog, &QTimer::timeout, [list] {
        ADD_FAILURE() << "a window waited for keys";
        list->hide();
        if (QWidget *popup = QApplication::activePopupWidget()) popup->close();
        while (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) d->reject();
    });
    view()->setFocus();
    watchdog.start();
    // The menu key opens the row menu. The click returns after the whole chain queued above has
    // run.
    QTest::keyClick(view(), Qt::Key_Menu);
    watchdog.stop();
    QApplication::processEvents();
    EXPECT_TRUE(saved);
    // One split line with the picked category and amount.
    const auto split = db->rows(QStringLiteral("SELECT CATID, CATEGORY, AMOUNT FROM PERSONALSPLIT WHERE TRANS_ID = ?"), {id});
    ASSERT_EQ(split.size(), 1);
    EXPECT_EQ(split[0][0].toString(), catId);
    EXPECT_EQ(split[0][1].toString(), category);
    EXPECT_EQ(split[0][2].value<Money>(), Money::fromUnits(-123400));
    // The transaction takes the line's sum, and its category becomes kSplitCategory.
    EXPECT_EQ(amountOf(id), Money::fromUnits(-123400));
    EXPECT_EQ(stored(QStringLiteral("SELECT CATEGORY FROM PERSONAL WHERE TRANS_ID = ?"), {id}).toString(), kSplitCategory);
    EXPECT_EQ(endBalance(kChecking), liveSum(kChecking));
}

} // namespace

// A split row keeps the rule of a split in the grid: its amount typed away
// from its lines' sum is refused in a box with nothing stored, and a category
// given to several rows passes it by.
TEST_F(RegisterPageTest, ASplitRowKeepsItsLinesAmountAndCategoryInTheGrid) {
    TMainForm *f = form.get();
    form->ErrorBox = [f](const QString &t) { ShowError(t, f); };
    BoxAnswerer user;
    const QString catId = stored(QStringLiteral("SELECT FIRST 1 CATID FROM CATEGORY WHERE CATEGORY = 'Groceries'"), {}).toString();
    ASSERT_FALSE(catId.isEmpty());
    const QString id = newRow();
    typeInto(cell(rowOf(id), "Payment"), QStringLiteral("40"));
    auto line = [&](int64_t units) {
        return TSplitEditLine{QString(), QDate(2026, 10, 20), QString(), QString(), catId, QStringLiteral("Groceries"), QString(),
                              Money::fromUnits(units)};
    };
    // Two lines, -30.00 and -10.00, summing to the row's -40.00.
    SaveSplitLines(form->DM, kChecking, id, {line(-300000), line(-100000)});
    // The data set reads the row again, so the page knows it is now a split.
    page->Transactions().refresh();
    // 60 typed onto a split row is refused, with the sum its lines give.
    typeInto(cell(rowOf(id), "Payment"), QStringLiteral("60"));
    ASSERT_TRUE(user.waitFor(1));
    EXPECT_TRUE(user.texts.last().contains(QStringLiteral("its amount is the sum of its split lines, -40.00"))) << user.texts.last().toStdString();
    // The amount stays -40.
    EXPECT_EQ(amountOf(id), Money::fromInt(-40));

    // A plain row other than the split one: row 1 when the split is at row 0, otherwise row 0.
    const QString other = transId(rowOf(id) == 0 ? 1 : 0);
    page->ChooseCategory = [&](QWidget *, const QString &) {
        return std::optional<TCategoryChoice>(TCategoryChoice{catId, QStringLiteral("Groceries")});
    };
    selectRows({rowOf(id), rowOf(other)});
    // The multi-category pick passes the split row by: it keeps kSplitCategory, while the other
    // row takes Groceries.
    page->btnSelectMultiCategoryClick();
    EXPECT_EQ(stored(QStringLiteral("SELECT CATID FROM PERSONAL WHERE TRANS_ID = ?"), {id}).toString(), kSplitCategory);
    EXPECT_EQ(stored(QStringLiteral("SELECT CATID FROM PERSONAL WHERE TRANS_ID = ?"), {other}).toString(), catId);
    EXPECT_EQ(endBalance(kChecking), liveSum(kChecking));
}

// The split editor writes a line's Balance in the data file's format, as the
// amounts beside it and the register's own Balance column do: German
// "1.234,50", US "1,234.50", never a bare "-1234.50".
TEST_F(RegisterPageTest, TheSplitEditorsBalanceIsWrittenInTheFilesFormat) {
    const struct {
        int lcid;
        const char *typed, *shown;
    } cases[] = {{1033, "1,234.50", "1,234.50"}, {1031, "1.234,50", "1.234,50"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lcid);
        // The window opened again on the file in this locale.
        form.reset();
        {
            // The connection is closed at the end of the block, before the new form starts.
            auto m = kv::test::connectTo(GetAppPath(QStringLiteral("DataMain\\DATAMAIN.FDB")));
            m->execute("UPDATE QSITE SET LOCALEID = ?", {c.lcid});
        }
        form = startedForm(road);
        ASSERT_TRUE(form);
        form->SetActivePage(QStringLiteral("TabPersonal"));
        // page is assigned again; the old one went with the old form.
        page = static_cast<TRegisterPage *>(form->Page(QStringLiteral("TabPersonal")));
        page->SetPeriod(TRegisterPeriod::AllDates);
        const TWindowServices &services = form->Services();
        // The new form runs with this locale.
        ASSERT_EQ(services.Formats().LocaleID, c.lcid);
        TfrmSplit editor(form->DM, services, kChecking, transId(3), page);
        editor.show();
        editor.dxBarAddLineClick();
        QApplication::processEvents();
        TGroupingModel *lines = editor.Grid()->Grouping();
        QTreeView *v = editor.Grid()->View();
        v->selectionModel()->setCurrentIndex(lines->IndexOfSourceRow(0, editor.Column(QStringLiteral("Payee"))),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // The amount is typed in the locale's own layout.
        ClickTabAndType(v, lines->IndexOfSourceRow(0, editor.Column(QStringLiteral("Payment"))), QString::fromLatin1(c.typed));
        const Money paid = *Money::parse(QStringLiteral("-1234.50"));
        const QModelIndex balance = lines->IndexOfSourceRow(0, editor.Column(QStringLiteral("Balance")));
        // The line's Balance role holds -1234.50.
        ASSERT_EQ(balance.data(TDataSetModel::MoneyRole).value<Money>(), paid);
        const QString shown = balance.data().toString();
        // Its text comes from FormatNoCurrency and contains the locale's layout.
        EXPECT_EQ(shown, services.FormatNoCurrency(paid));
        EXPECT_TRUE(shown.contains(QLatin1String(c.shown))) << shown.toStdString();
        // Payment shows the positive amount through the same formatter.
        EXPECT_EQ(lines->IndexOfSourceRow(0, editor.Column(QStringLiteral("Payment"))).data().toString(),
                  services.FormatNoCurrency(-paid));
        // The register's Balance column writes its amounts by the same rule.
        const QModelIndex own = cell(0, "Balance");
        // The register's Balance column formats through FormatNoCurrency too.
        EXPECT_EQ(own.data().toString(), services.FormatNoCurrency(own.data(TDataSetModel::MoneyRole).value<Money>()));
        editor.reject();
    }
}
