// The shared grid pieces: the dataset model, the grouping model with its
// exact sums and masks, the grouped grid's footer and the money delegate.
#include "desktop/widgets/WindowServices.h"
#include "desktop/widgets/DataSetModel.h"
#include "desktop/widgets/GroupedGrid.h"
#include "desktop/widgets/LookupDelegate.h"
#include "desktop/widgets/MoneyEdit.h"

#include "MemTable.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QSignalSpy>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace kv::desktop;
using kv::Money;
using kv::db::DataSet;
using kv::db::FieldType;
using kv::db::MemTable;

namespace {

// An in-memory table with a text CATEGORY and a four-decimal AMOUNT, plus a model over both;
// amounts are given in units, so 10000 units are 1.00 and 1003 units print as 0.10.
struct Rows {
    MemTable m{QStringLiteral("Rows")};
    std::unique_ptr<TDataSetModel> model;
    // The fields are added and the table opened before any row is appended; rows go in in the
    // order given, which fixes their source row numbers.
    Rows(std::initializer_list<std::pair<const char *, int64_t>> rows) {
        m.addField(QStringLiteral("CATEGORY"), FieldType::String, 40);
        m.addField(QStringLiteral("AMOUNT"), FieldType::Numeric, 18, 4);
        m.open();
        for (const auto &[cat, units] : rows) add(cat, units);
        QList<TModelColumn> cols;
        cols << TModelColumn{QStringLiteral("CATEGORY"), QStringLiteral("Sub Category")};
        // A column with no field name: its getter and setter reach AMOUNT themselves; the getter
        // answers the money, display and edit roles with the same value and nothing for any other
        // role.
        cols << TModelColumn{QString(), QStringLiteral("Balance"),
                             [this](const DataSet::Row &row, int role) -> QVariant {
                                 const QVariant v = row.value(1);
                                 if (role == TDataSetModel::MoneyRole) return v;
                                 if (role == Qt::DisplayRole || role == Qt::EditRole) return v;
                                 return {};
                             },
                             [](DataSet &ds, const QVariant &v) {
                                 // The throw is how the column refuses a value; the model passes
                                 // its message on through WriteFailed, as the refused-edit test
                                 // shows.
                                 if (v.value<Money>() < Money()) throw std::invalid_argument("no negative amounts here");
                                 ds.fieldByName(QStringLiteral("AMOUNT")).setCurrency(v.value<Money>());
                             }};
        model = std::make_unique<TDataSetModel>(m, cols);
    }
    // Each row is appended, filled and posted in one call, so the table is never left in edit
    // state between rows.
    void add(const char *cat, int64_t units) {
        m.append();
        m.fieldByName(QStringLiteral("CATEGORY")).setString(QString::fromLatin1(cat));
        m.fieldByName(QStringLiteral("AMOUNT")).setCurrency(Money::fromUnits(units));
        m.post();
    }
};

TEST(GroupedGrid, SumsExactlyPerGroupAndInTheFooter) {
    // The Car amount is large enough that the flat total must be summed in whole units.
    Rows rows{{"Food", 1000}, {"Home", 2000}, {"Food", 3}, {"Home", -10000}, {"Car", 922337203685477LL}};
    TGroupedGrid grid;
    grid.SetSourceModel(rows.model.get());
    TGroupingModel &g = *grid.Grouping();
    // Only column 1 is summed; FooterText shows that sum with two decimals.
    g.SetSumColumns({1});
    // Flat: every row, the exact total (no double would keep the last digit).
    EXPECT_EQ(g.rowCount(), 5);
    EXPECT_EQ(g.TotalOf(1), Money::fromUnits(922337203685477LL + 1000 + 2000 + 3 - 10000));
    EXPECT_EQ(grid.FooterText(1), g.TotalOf(1).toFixed(2));

    // Grouped by the text of a column: groups in order, each with its rows and a footer.
    g.SetGroupColumn(0);
    ASSERT_EQ(g.rowCount(), 3);
    EXPECT_EQ(g.index(1, 0).data().toString(), "Sub Category : Food");
    const QModelIndex food = g.index(1, 0);
    EXPECT_EQ(g.rowCount(food), 3); // two rows and the group footer
    // A group row's money cell carries the group's sum: Food's 1000 and 3 units give 1003.
    EXPECT_EQ(g.index(1, 1).data(TDataSetModel::MoneyRole).value<Money>(), Money::fromUnits(1003));
    EXPECT_EQ(g.index(2, 1, food).data(TGroupingModel::RowKindRole).toInt(), int(TGroupingModel::RowKind::GroupFooter));
    // The footer is the group's last child and shows 1003 units rounded to two decimals, 0.10.
    EXPECT_EQ(g.index(2, 1, food).data().toString(), "0.10");
    // The table holds Food, Home, Food, Home, Car, so Food's second row is source row 2; a group
    // row maps to no source row and gives -1.
    EXPECT_EQ(g.SourceRow(g.index(1, 0, food)), 2);
    EXPECT_EQ(g.SourceRow(food), -1);

    // A filter leaves rows out of the groups and the sums.
    g.SetRowFilter([&rows](int r) { return rows.m.rowAt(r).value(0).toString() != u"Car"; });
    EXPECT_EQ(g.rowCount(), 2);
    // Without Car the total is 1000 + 2000 + 3 - 10000 = -6997 units.
    EXPECT_EQ(g.TotalOf(1), Money::fromUnits(-6997));
    // Sums follow an edit; a change of group reshapes the tree.
    ASSERT_TRUE(g.setData(g.index(0, 1, g.index(1, 0)), QVariant::fromValue(Money::fromInt(1))));
    EXPECT_EQ(g.TotalOf(1), Money::fromUnits(1000 + 3 + 10000 - 10000));
    EXPECT_EQ(g.index(1, 1).data(TDataSetModel::MoneyRole).value<Money>(), Money::fromInt(0));
    EXPECT_EQ(grid.FooterText(1), "0.10");
    // Renaming Food's first row to Car moves it into the filtered-out group: Food keeps only its
    // 3-unit row and the total drops to 3.
    ASSERT_TRUE(g.setData(g.index(0, 0, g.index(0, 0)), QStringLiteral("Car")));
    EXPECT_EQ(g.rowCount(), 2);
    EXPECT_EQ(g.rowCount(g.index(0, 0)), 2); // Food: one row and its footer
    EXPECT_EQ(g.TotalOf(1), Money::fromUnits(3));
}

TEST(GroupedGrid, AWideTotalIsShownWholeOrElidedVisiblyNeverCutToAnotherFigure) {
    // -136800200 units are -13680.02, a figure wide enough to need elision at the narrower widths.
    Rows rows{{"Food", -136800200}, {"Home", 0}};
    TGroupedGrid grid;
    grid.SetSourceModel(rows.model.get());
    grid.Grouping()->SetSumColumns({1});
    grid.resize(500, 300);
    // Shown so the header sections and footer labels get real geometry; processEvents below lets
    // the footer follow each resize.
    grid.show();
    const QString total = grid.FooterText(1);
    ASSERT_EQ(total, "-13680.02");
    for (const int width : {300, 60, 30}) {
        SCOPED_TRACE(width);
        grid.View()->header()->resizeSection(1, width);
        QApplication::processEvents();
        QLabel *shown = nullptr;
        // The last label visible in the footer strip is the one checked.
        for (QLabel *l : grid.findChild<QWidget *>(QStringLiteral("FooterStrip"))->findChildren<QLabel *>())
            if (l->isVisibleTo(&grid)) shown = l;
        ASSERT_TRUE(shown);
        const QString text = shown->text();
        // At every width the drawn text must fit inside the label; only at 300 is the whole figure
        // expected.
        EXPECT_LE(shown->fontMetrics().horizontalAdvance(text), shown->contentsRect().width());
        if (width == 300) EXPECT_EQ(text, total);
        if (text == total) continue;
        // Elided at its end, with its sign, and the whole in its tool tip.
        EXPECT_TRUE(text.endsWith(QChar(0x2026))) << text.toStdString();
        // A lone ellipsis is allowed for when not even the sign fits.
        EXPECT_TRUE(text.size() == 1 || text.startsWith(u'-')) << text.toStdString();
        EXPECT_EQ(shown->toolTip(), total);
    }
}

TEST(GroupedGrid, ModelFollowsTheDatasetAndRefusedEditsLeaveItAsItWas) {
    Rows rows{{"Food", 10000}, {"Home", 20000}};
    TDataSetModel &model = *rows.model;
    // WriteFailed carries the reason for a write the model refused.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy failed(&model, &TDataSetModel::WriteFailed);
    // Filled while paused: one reset.
    rows.m.disableControls();
    rows.add("Car", 1);
    rows.add("Car", 2);
    rows.m.enableControls();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.rowCount(), 4);
    // An edit moves the dataset to its row and posts it there.
    rows.m.moveTo(0);
    EXPECT_TRUE(model.setData(model.index(2, 1), QVariant::fromValue(Money::fromInt(5))));
    EXPECT_EQ(rows.m.recNo(), 2);
    // The edit is posted rather than left open, so the dataset is out of edit state once setData
    // returns.
    EXPECT_FALSE(rows.m.editing());
    EXPECT_EQ(rows.m.rowAt(2).value(1).value<Money>(), Money::fromInt(5));
    // A value the column refuses: the row as it was, the reason told once
    // the caller (a view's commit) has returned.
    EXPECT_FALSE(model.setData(model.index(1, 1), QVariant::fromValue(Money::fromInt(-5))));
    EXPECT_FALSE(rows.m.editing());
    EXPECT_EQ(rows.m.rowAt(1).value(1).value<Money>(), Money::fromInt(2));
    // WriteFailed is queued: it has not fired when setData returns, only after the event loop has
    // run.
    EXPECT_EQ(failed.count(), 0);
    QApplication::processEvents();
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed[0][0].toString(), "no negative amounts here");
}

TEST(GroupedGrid, MoneyTextsFollowTheCurrencyMask) {
    TFormatSettings us = TFormatSettings::ForLocale(1033);
    // The mask is built from the us settings; de shares that mask but swaps the separators, so
    // only the separators in its text change.
    const QString mask = CurrencyMask(us, false);
    TFormatSettings de = us;
    de.DecimalSeparator = u',';
    de.ThousandSeparator = u'.';
    struct Case {
        int64_t units;
        const TFormatSettings *fs;
        const char *text;
    } cases[] = {
        {12345000, &us, "$1,234.50"}, {-12345000, &us, "($1,234.50)"}, {0, &us, " "},
        {50, &us, "$0.01"},           {12345000, &de, "$1.234,50"},   {INT64_MIN, &us, "($922,337,203,685,477.58)"},
    };
    // Traced: 12345000 units are 1,234.50; a negative goes in parentheses; zero prints as one
    // space; 50 units, 0.005, round up to 0.01; INT64_MIN units, -922337203685477.5808, round to
    // .58 and still print whole.
    for (const Case &c : cases)
        EXPECT_EQ(FormatMasked(Money::fromUnits(c.units), mask, *c.fs), QString::fromUtf8(c.text)) << c.text;
    // A Money of -1234.5050 and the double -1234.505 must round to the same two-decimal text.
    EXPECT_EQ(CurrToStrF(Money::fromUnits(-12345050), 2, us), CurrToStrF(-1234.505, 2, us));
}

TEST(GroupedGrid, MoneyDelegateStoresTheExpressionsValueOrNothing) {
    Rows rows{{"Food", 10000}};
    TMoneyDelegate delegate;
    QSignalSpy refused(&delegate, &TMoneyDelegate::Refused);
    // Editor for the Balance cell; the stored 10000 units load as the text "1".
    const QModelIndex cell = rows.model->index(0, 1);
    std::unique_ptr<QWidget> editor(delegate.createEditor(nullptr, {}, cell));
    auto *edit = static_cast<TMoneyEdit *>(editor.get());
    delegate.setEditorData(edit, cell);
    EXPECT_EQ(edit->text(), "1");
    // refusals is a running count: 12.50+7.25 stores 19.75 (197500 units); only "12+" is refused;
    // an empty text stores nothing and refuses nothing; "(2)*3" stores 6.00 (60000 units).
    for (const auto &[typed, units, refusals] :
         std::initializer_list<std::tuple<const char *, int64_t, int>>{{"12.50+7.25", 197500, 0}, {"12+", 197500, 1},
                                                                       {"", 197500, 1}, {"(2)*3", 60000, 1}}) {
        edit->setText(QString::fromLatin1(typed));
        delegate.setModelData(edit, rows.model.get(), cell);
        // A refusal is told after the commit has returned.
        QApplication::processEvents();
        EXPECT_EQ(rows.m.rowAt(0).value(1).value<Money>(), Money::fromUnits(units)) << typed;
        EXPECT_EQ(refused.count(), refusals) << typed;
    }
}

} // namespace

namespace {

TEST(LookupDelegate, OffersItsListAndTakesFreeText) {
    Rows rows{{"Food", 10000}};
    int reads = 0;
    // The list function counts its calls, so the test can see that creating the editor reads the
    // list once.
    TLookupDelegate delegate([&] { ++reads; return QStringList{"Food", "Home"}; }, 20);
    const QModelIndex cell = rows.model->index(0, 0);
    std::unique_ptr<QWidget> editor(delegate.createEditor(nullptr, {}, cell));
    auto *combo = qobject_cast<QComboBox *>(editor.get());
    ASSERT_TRUE(combo);
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(combo->isEditable());
    EXPECT_EQ(combo->count(), 2);
    delegate.setEditorData(combo, cell);
    EXPECT_EQ(combo->currentText(), "Food");
    // A text that is not in the list is still written to the cell, since the combo is editable.
    combo->setEditText(QStringLiteral("Corner shop"));
    delegate.setModelData(combo, rows.model.get(), cell);
    EXPECT_EQ(rows.m.rowAt(0).value(0).toString(), "Corner shop");
}

} // namespace
