// The Reports page on the demo data file: the page driver's table (the
// chart kind, the range box hidden for the account summary, the month detail
// hidden for the monthly reports), the grid's sums and month details against
// the report module, the same figures on the web, and a report printed to PDF
// and read back with pdftotext.
#include "MainFormFixture.h"

#include "desktop/pages/reports/Graphs.h"
#include "desktop/pages/reports/ReportsPage.h"
#include "desktop/pages/reports/ReportsWindow.h"
#include "desktop/widgets/Charts.h"
#include "desktop/shell/NavBar.h"
#include "desktop/widgets/GroupedGrid.h"
#include "Clock.h"
#include "data/Datamod.h"
#include "interface/uReports.h"

#include <QBarCategoryAxis>
#include <QDir>
#include "desktop/platform/Dialogs.h"
#include "Escape.h"
#include <QFile>
#include <QCategoryAxis>
#include <QBarSeries>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QHorizontalBarSeries>
#include <QLineSeries>
#include <QGraphicsSimpleTextItem>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPieSeries>
#include <QPrinter>
#include <QProcess>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QRegularExpression>

using namespace kv::desktop;
using kv::desktop::test::MainFormTest;
using kv::desktop::test::Road;
using kv::finance::TReportKind;

class ReportsPageTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        kv::Clock::setFixed(QDateTime(QDate(2024, 3, 15), QTime(12, 0)));
        form = startedForm(road);
        ASSERT_TRUE(form);
        page = form->findChild<TReportsPage *>();
        ASSERT_TRUE(page);
    }
    void TearDown() override { kv::Clock::reset(); }

    Road road;
    std::unique_ptr<TMainForm> form;
    TReportsPage *page = nullptr;
};

TEST_F(ReportsPageTest, ExportToCsvWritesTheReportShown) {
    TScriptedDialogs boxes;
    TScopedDialogs scoped(boxes);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("report.csv"));
    form->SetActivePage(QStringLiteral("TabReports"));
    page->HandleReportClick(2); // Spending by Payee
    const QAbstractItemModel *grid = page->Reports->Table->Grouping()->SourceModel();
    ASSERT_GT(grid->rowCount(), 0);
    boxes.files = {file};
    page->ExportCsv();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), grid->rowCount() + 1);
    EXPECT_EQ(kv::csvFields(lines[0]), (QStringList{"Payee", "Amount"}));
    for (int r = 0; r < grid->rowCount(); ++r) {
        const QStringList fields = kv::csvFields(lines[r + 1]);
        ASSERT_EQ(fields.size(), 2) << lines[r + 1].toStdString();
        EXPECT_TRUE(fields[0] == grid->index(r, 0).data().toString() || fields[0] == u'\'' + grid->index(r, 0).data().toString());
        EXPECT_EQ(fields[1], grid->index(r, 1).data().toString());
    }
    // The pie of the categories at the smallest screen, to look at.
    form->resize(1366, 768);
    form->show();
    page->HandleReportClick(1);
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
    QDir().mkpath(QDir::tempPath() + QStringLiteral("/kv-shots"));
    form->grab().save(QDir::tempPath() + QStringLiteral("/kv-shots/report-category-pie.png"));
}

// Many categories of mixed sizes, named so that wide and narrow slices
// alternate round the pie: the labels drawn beside it at 1366x768 lie over
// none of the others and inside the chart, and the largest slices have theirs.
TEST_F(ReportsPageTest, SpendingByCategoryPieLabelsLieOverNoneOfTheOthers) {
    auto c = kv::test::connectTo(demo + QStringLiteral("/DATA.FDB"));
    c->execute("UPDATE PERSONAL SET DELETED = 1");
    // Twelve slices of 6.2% to 7.9% between ones of about 1%.
    const int amounts[] = {700, 110, 660, 95, 690, 130, 640, 80, 720, 120, 650, 105, 680, 90, 630,
                           125, 710, 100, 670, 115, 645, 85, 800, 135, 75,  140, 98,  102, 118, 92};
    int n = 0;
    for (const int amount : amounts) {
        const QString id = QStringLiteral("PIE%1").arg(n, 2, 10, QLatin1Char('0'));
        const QString name = QStringLiteral("Category %1 with a longer name").arg(n, 2, 10, QLatin1Char('0'));
        c->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, HIDE, DELETED) VALUES (?, 'Pie', ?, 'Expenses', 0, 0)",
                   {id, name});
        c->execute("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, TRANSDATE, CATID, CATEGORY, PAYEE, AMOUNT, DELETED) "
                   "VALUES (?, '261001080000000001', DATE '2024-03-01', ?, ?, 'x', ?, 0)",
                   {id, id, name, -amount});
        ++n;
    }
    form->resize(1366, 768);
    form->show();
    form->SetActivePage(QStringLiteral("TabReports"));
    page->HandleReportClick(1); // Spending by Category
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
    QChart *chart = page->Reports->Chart->chart();
    auto *series = qobject_cast<QPieSeries *>(chart->series().value(0));
    ASSERT_TRUE(series);
    ASSERT_EQ(series->count(), n);
    const QList<QGraphicsSimpleTextItem *> labels = PieLabels(chart);
    ASSERT_GE(labels.size(), 8);
    const QRectF whole = chart->mapRectToScene(chart->rect());
    QStringList texts;
    for (int i = 0; i < labels.size(); ++i) {
        const QRectF a = labels[i]->sceneBoundingRect();
        texts << labels[i]->text();
        EXPECT_TRUE(whole.contains(a)) << labels[i]->text().toStdString();
        for (int j = i + 1; j < labels.size(); ++j)
            EXPECT_FALSE(a.intersects(labels[j]->sceneBoundingRect()))
                << labels[i]->text().toStdString() << " / " << labels[j]->text().toStdString();
    }
    // Whole, or cut with "..." at the end.
    const auto names = [](const QString &label, const QString &name) {
        return label == name || (label.endsWith(QChar(0x2026)) && name.startsWith(label.chopped(1)));
    };
    for (const QString &largest : {QStringLiteral("Category 22 with a longer name"), QStringLiteral("Category 08 with a longer name")})
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const QString &t) { return names(t, largest); }))
            << largest.toStdString() << " in " << texts.join(" | ").toStdString();
    // A narrow slice names itself only while pointed at.
    for (QPieSlice *slice : series->slices()) EXPECT_FALSE(slice->isLabelVisible());
    QPieSlice *narrow = series->slices().value(1);
    emit narrow->hovered(true);
    EXPECT_TRUE(narrow->isLabelVisible());
    emit narrow->hovered(false);
    EXPECT_FALSE(narrow->isLabelVisible());
    QDir().mkpath(QDir::tempPath() + QStringLiteral("/kv-shots"));
    form->grab().save(QDir::tempPath() + QStringLiteral("/kv-shots/report-category-pie-many.png"));
}

TEST_F(ReportsPageTest, DriverTableChartRangeAndDetail) {
    const struct {
        int index;
        const char *title;
        bool pie, range, detail;
        QStringList captions;
    } cases[] = {
        {0, "Account Summary", false, false, true, {"Name", "Type", "Amount"}},
        {1, "Spending by Category", true, true, true, {"Category", "Amount"}},
        {2, "Spending by Payee", true, true, true, {"Payee", "Amount"}},
        {3, "Income and Expense by Category", false, true, true, {"Category", "Amount"}},
        {4, "Income and Expense by Payee", false, true, true, {"Payee", "Amount"}},
        {5, "Net Worth", false, true, false, {"Month", "Amount", "Net worth"}},
        {6, "Spending over Time", false, true, false, {"Month", "Amount"}},
        {7, "Net Income over Time", false, true, false, {"Month", "Amount"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        page->HandleReportClick(c.index);
        TfrmReports &w = *page->Reports;
        EXPECT_EQ(w.Title(), QLatin1String(c.title));
        EXPECT_EQ(page->ReportList->currentRow(), c.index);
        EXPECT_EQ(!page->cxComboDateRange->isHidden(), c.range);
        EXPECT_EQ(!page->LabelDateRange->isHidden(), c.range);
        EXPECT_EQ(!w.DetailBox->isHidden(), c.detail);
        ASSERT_EQ(w.Chart->chart()->series().size(), 1);
        EXPECT_EQ(qobject_cast<QPieSeries *>(w.Chart->chart()->series()[0]) != nullptr, c.pie);
        QStringList captions;
        for (int i = 0; i < w.Table->View()->model()->columnCount(); ++i)
            captions << w.Table->View()->model()->headerData(i, Qt::Horizontal).toString();
        EXPECT_EQ(captions, c.captions);
    }
    // The account summary sets the range back to "Include all dates".
    page->HandleReportClick(2);
    page->cxComboDateRange->setCurrentIndex(3);
    page->HandleReportClick(0);
    EXPECT_EQ(page->cxComboDateRange->currentIndex(), 0);
    page->HandleReportClick(7);
    // The navigation's Reports group shows the page with its first report.
    auto *nav = form->findChild<TNavBar *>();
    ASSERT_TRUE(nav);
    for (int i = 0; i < nav->GroupCount(); ++i)
        if (nav->GroupName(i) == u"dxNavBar1GroupReports2") nav->SetActiveGroup(i);
    EXPECT_EQ(form->findChild<QStackedWidget *>("cxPageControl1")->currentWidget(), page);
    EXPECT_EQ(page->ReportList->currentItem()->text(), QStringLiteral("Banking Summary"));
    EXPECT_EQ(page->Reports->Title(), QStringLiteral("Account Summary"));
    // Keys walk the list.
    EXPECT_FALSE(page->HandleKey(Qt::Key_Up));
    EXPECT_TRUE(page->HandleKey(Qt::Key_Down));
    EXPECT_EQ(page->Reports->Title(), QStringLiteral("Spending by Category"));
    EXPECT_TRUE(page->HandleKey(Qt::Key_Up));
    EXPECT_EQ(page->Reports->Title(), QStringLiteral("Account Summary"));
}

TEST_F(ReportsPageTest, GridSumsAndMonthDetailsAreTheModulesFigures) {
    auto db = kv::test::connectTo(demo + "/DATA.FDB");
    for (int index : {0, 1, 2, 3, 4, 5, 6, 7}) {
        SCOPED_TRACE(index);
        page->HandleReportClick(index);
        TfrmReports &w = *page->Reports;
        const TReportKind kind = kv::finance::ReportKindOf(index + 1);
        const auto lines = kv::finance::ReportLines(*db, kind, {});
        const TReportGrid &g = w.Grid();
        ASSERT_EQ(g.Cells.size(), lines.size());
        ASSERT_FALSE(g.Cells.isEmpty()) << "the demo file has rows for every report";
        // Net Worth sums its month column, the others their figure.
        const int summed = kind == TReportKind::NetWorth ? 1 : g.ChartColumn;
        kv::Money sum;
        for (const auto &row : g.Cells) sum += row[summed].value<kv::Money>();
        EXPECT_EQ(w.FooterSum(summed), std::optional<kv::Money>(sum));
        // The footer strip shows it under its column, as the window writes sums.
        EXPECT_EQ(w.Table->FooterText(summed), form->Services().FormatSum(sum));
        EXPECT_TRUE(w.Table->FooterText(0).isEmpty());
        if (kind == TReportKind::NetWorth) {
            EXPECT_FALSE(w.FooterSum(2).has_value());
            EXPECT_EQ(g.Cells.last()[2].value<kv::Money>(), sum); // all dates: the last running total is the sum
        }
        if (kv::finance::IsMonthly(kind) || kind == TReportKind::AccountSummary) continue;
        // Every row's month detail adds up to its figure.
        for (int r = 0; r < g.Cells.size(); ++r) {
            w.MoveToRecord(r);
            EXPECT_EQ(w.Table->CurrentSourceRow(), r);
            EXPECT_EQ(w.DetailTitle(), g.Cells[r][0].toString() + QStringLiteral(" by month"));
            kv::Money months;
            for (const auto &m : w.Detail()) months += m.values[0];
            EXPECT_EQ(months, g.Cells[r][g.ChartColumn].value<kv::Money>()) << g.Cells[r][0].toString().toStdString();
        }
    }
}

TEST_F(ReportsPageTest, PrintsTheReportToPdf) {
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    ASSERT_FALSE(pdftotext.isEmpty());
    page->HandleReportClick(1);
    QTemporaryDir dir;
    const QString pdf = dir.filePath("report.pdf");
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        page->Reports->PrintTo(printer);
        EXPECT_EQ(printer.pageLayout().pageSize().id(), QPageSize::A4);
        EXPECT_NEAR(printer.pageLayout().margins(QPageLayout::Inch).left(), 0.5, 1e-6);
    }
    QProcess p;
    p.start(pdftotext, {"-layout", pdf, "-"});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(text.contains("Spending by Category")) << text.toStdString();
    EXPECT_TRUE(text.contains("As of Friday, March 15, 2024")) << text.toStdString();
    const TReportGrid &g = page->Reports->Grid();
    ASSERT_FALSE(g.Cells.isEmpty());
    EXPECT_TRUE(text.contains(g.Cells[0][0].toString())) << text.toStdString();
    EXPECT_TRUE(text.contains(form->Services().FormatSum(*page->Reports->FooterSum(1)))) << text.toStdString();

    // The graph window prints the chart under the title.
    TfrmGraphs *graphs = page->ShowGraph();
    EXPECT_EQ(graphs->Caption->text(), QStringLiteral("Spending by Category"));
    const QString chartPdf = dir.filePath("chart.pdf");
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(chartPdf);
        graphs->PrintTo(printer);
    }
    p.start(pdftotext, {chartPdf, "-"});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardOutput()).contains("As of Friday, March 15, 2024"));
    graphs->close();
}

TEST_F(ReportsPageTest, GraphWindowsKindSelectorDrawsTheChartAndFollowsTheReport) {
    page->HandleReportClick(6); // Spending over Time: several months
    TfrmGraphs *graphs = page->ShowGraph();
    QComboBox *combo = graphs->ComboReport;
    QStringList names;
    for (int i = 0; i < combo->count(); ++i) names << combo->itemText(i);
    EXPECT_EQ(names, QStringList({"Column Diagram", "Bar Diagram", "Pie Diagram", "Combine", "Combine2"}));
    EXPECT_EQ(combo->currentText(), "Column Diagram");
    const TReportGrid &g = page->Reports->Grid();
    ASSERT_GE(g.Cells.size(), 2);
    QList<double> values, running;
    double total = 0;
    for (const auto &row : g.Cells) {
        values << row[g.ChartColumn].value<kv::Money>().toDouble();
        running << (total += values.last());
    }
    const struct {
        const char *kind;
        const char *series; // the class of each series, in order
        bool runningLine;
    } cases[] = {
        {"Bar Diagram", "QHorizontalBarSeries", false}, {"Pie Diagram", "QPieSeries", false},
        {"Combine", "QBarSeries QLineSeries", false},   {"Combine2", "QBarSeries QLineSeries", true},
        {"Column Diagram", "QBarSeries", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        combo->setCurrentText(c.kind);
        const QList<QAbstractSeries *> series = page->Reports->Chart->chart()->series();
        QStringList classes;
        for (QAbstractSeries *s : series) classes << s->metaObject()->className();
        EXPECT_EQ(classes.join(' '), QString(c.series));
        if (auto *line = series.size() == 2 ? qobject_cast<QLineSeries *>(series[1]) : nullptr) {
            QList<double> ys;
            for (const QPointF &p : line->points()) ys << p.y();
            const QList<double> &expected = c.runningLine ? running : values;
            ASSERT_EQ(ys.size(), expected.size());
            for (int i = 0; i < ys.size(); ++i) EXPECT_NEAR(ys[i], expected[i], 1e-6);
        }
        // The grid is not touched by a chart kind.
        EXPECT_EQ(page->Reports->Grid().Cells.size(), g.Cells.size());
    }
    // A chosen kind stays through a change of the range and a refresh; another
    // report shows its own kind.
    combo->setCurrentText("Bar Diagram");
    page->cxComboDateRange->setCurrentIndex(2);
    page->Refresh();
    EXPECT_EQ(combo->currentText(), "Bar Diagram");
    EXPECT_TRUE(qobject_cast<QHorizontalBarSeries *>(page->Reports->Chart->chart()->series().value(0)));
    page->HandleReportClick(2);
    EXPECT_EQ(combo->currentText(), "Pie Diagram");
    EXPECT_TRUE(qobject_cast<QPieSeries *>(page->Reports->Chart->chart()->series().value(0)));
    page->HandleReportClick(0);
    EXPECT_EQ(combo->currentText(), "Column Diagram");
    // A click on a lying bar moves the grid to that row.
    combo->setCurrentText("Bar Diagram");
    auto *bars = qobject_cast<QHorizontalBarSeries *>(page->Reports->Chart->chart()->series().value(0));
    ASSERT_TRUE(bars);
    emit bars->clicked(1, bars->barSets().value(0));
    EXPECT_EQ(page->Reports->Table->CurrentSourceRow(), 1);
    graphs->close();
}

TEST_F(ReportsPageTest, MonthlyChartsNameTheMonthsAsTheWebsGraphs) {
    // The monthly reports of the demo file: its months under the data file's
    // short month names ("Mar 2024"), by the web's own routine.
    form->resize(1366, 768);
    form->SetActivePage(QStringLiteral("TabReports"));
    QApplication::processEvents();
    for (const int index : {5, 6, 7}) {
        page->HandleReportClick(index);
        for (int i = 0; i < 3; ++i) QApplication::processEvents(); // laid out, months picked for the width
        TfrmReports &w = *page->Reports;
        SCOPED_TRACE(w.Title().toStdString());
        const TReportGrid &g = w.Grid();
        ASSERT_FALSE(g.Cells.isEmpty());
        QStringList expected;
        for (const auto &row : g.Cells) expected << MonthLabel(form->DM, row[g.LabelColumn].toString());
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z][a-z]{2} [0-9]{4}$")).match(expected[0]).hasMatch())
            << expected[0].toStdString();
        auto *axis = qobject_cast<QCategoryAxis *>(w.Chart->chart()->axes(Qt::Horizontal).value(0));
        ASSERT_TRUE(axis);
        EXPECT_EQ(axis->categoriesLabels(), expected); // a few months: every one named
        EXPECT_EQ(w.Table->Grouping()->SourceModel()->index(0, 0).data().toString(), expected[0]);
        w.SetChartKind(TChartKind::Pie);
        QStringList slices;
        for (QPieSlice *s : qobject_cast<QPieSeries *>(w.Chart->chart()->series().value(0))->slices()) slices << s->label();
        for (const QString &label : slices) EXPECT_TRUE(expected.contains(label)) << label.toStdString();
        w.SetChartKind(TChartKind::Column);
    }
}

// By keys alone: from the report list Tab goes through every control of the
// page, leaving each grid at its end (a monthly report's grid, a report's
// detail grid), reaches Print, Preview, Graph and "Export to CSV File" and
// comes back round; Shift+Tab goes the other way. Space on "Export to CSV
// File" writes the file.
TEST_F(ReportsPageTest, EveryCommandOfThePageIsReachedAndPressedByTabAlone) {
    TScriptedDialogs boxes;
    TScopedDialogs scoped(boxes);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->SetActivePage(QStringLiteral("TabReports"));
    const QStringList commands{"Print", "Preview", "Graph", "Export to CSV File"};
    for (const int report : {6, 2}) { // Spending over Time (months), Spending by Payee (a detail grid)
        SCOPED_TRACE(report);
        page->ReportList->setCurrentRow(report);
        QApplication::processEvents();
        for (const bool forward : {true, false}) {
            SCOPED_TRACE(forward);
            page->ReportList->setFocus();
            QStringList reached;
            bool back = false;
            for (int i = 0; i < 40 && !back; ++i) {
                QTest::keyClick(QApplication::focusWidget(), forward ? Qt::Key_Tab : Qt::Key_Backtab);
                QApplication::processEvents();
                QWidget *w = QApplication::focusWidget();
                ASSERT_TRUE(w);
                if (auto *b = qobject_cast<QPushButton *>(w); b && page->isAncestorOf(b)) reached << b->text();
                back = w == page->ReportList;
            }
            EXPECT_TRUE(back) << "Tab never came back to the report list";
            for (const QString &c : commands) EXPECT_TRUE(reached.contains(c)) << c.toStdString();
        }
    }
    // "Export to CSV File" by keys: Space presses it.
    QTemporaryDir dir;
    boxes.files = {dir.filePath(QStringLiteral("keys.csv"))};
    page->btnExport->setFocus();
    QTest::keyClick(page->btnExport, Qt::Key_Space);
    QApplication::processEvents();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("keys.csv"))));
}

// Spending by Payee with many long names, as columns in the graph window at
// 1366x768: every name the axis shows is whole (never "..."), and pointing at
// any bar names its payee whole, markup shown as written.
TEST_F(ReportsPageTest, ManyPayeesColumnsNameTheirBarsWholeOrOnPointing) {
    auto c = kv::test::connectTo(demo + QStringLiteral("/DATA.FDB"));
    QStringList payees;
    for (int i = 0; i < 23; ++i) {
        const QString payee = QStringLiteral("Payee with a rather long name <b>%1</b>").arg(i, 2, 10, QLatin1Char('0'));
        payees << payee;
        c->execute(QStringLiteral("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, TRANSDATE, PAYEE, AMOUNT, CATID, CATEGORY, DELETED) "
                                  "SELECT FIRST 1 ?, ACCOUNTID, DATE '2024-03-01', ?, ?, CATID, CATEGORY, 0 FROM PERSONAL "
                                  "WHERE AMOUNT < 0 AND CATID IS NOT NULL AND CATEGORY NOT STARTING WITH '['"),
                   {QStringLiteral("24030100000000%1").arg(i + 1000), payee, -10 - i});
    }
    c->disconnect();
    form->resize(1366, 768);
    form->SetActivePage(QStringLiteral("TabReports"));
    page->HandleReportClick(2); // Spending by Payee, all dates
    TfrmGraphs *graphs = page->ShowGraph();
    graphs->resize(1000, 600);
    graphs->ComboReport->setCurrentIndex(int(TChartKind::Column));
    for (int i = 0; i < 6; ++i) QApplication::processEvents();
    const TReportGrid &g = page->Reports->Grid();
    QStringList labels;
    for (const auto &row : g.Cells) labels << row[g.LabelColumn].toString();
    for (const QString &p : payees) ASSERT_TRUE(labels.contains(p)) << p.toStdString();
    auto *axis = qobject_cast<QCategoryAxis *>(page->Reports->Chart->chart()->axes(Qt::Horizontal).value(0));
    ASSERT_TRUE(axis);
    ASSERT_FALSE(axis->categoriesLabels().isEmpty());
    for (const QString &shown : axis->categoriesLabels()) {
        EXPECT_FALSE(shown.contains(QStringLiteral("..."))) << shown.toStdString();
        EXPECT_TRUE(labels.contains(QTextDocumentFragment::fromHtml(shown).toPlainText())) << shown.toStdString();
    }
    auto *series = qobject_cast<QBarSeries *>(page->Reports->Chart->chart()->series().value(0));
    ASSERT_TRUE(series);
    for (int i = 0; i < labels.size(); ++i) {
        emit series->hovered(true, i, series->barSets().value(0));
        EXPECT_EQ(QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText(), labels[i]);
    }
    graphs->grab().save(QDir::tempPath() + QStringLiteral("/kv-shots/report-payee-columns.png"));
    graphs->close();
}
