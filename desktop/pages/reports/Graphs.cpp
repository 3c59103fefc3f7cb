/*
 * A separate window that controls and follows the report window's chart kind and prints that
 * chart. Two connections keep the combo and TfrmReports in step: the combo calls SetChartKind, and
 * ChartKindChanged sets the combo back with its signals blocked. PrintTo draws the caption set by
 * RunReport above a picture of the report window's chart view.
 */
#include "desktop/pages/reports/Graphs.h"
#include "desktop/pages/reports/ReportsWindow.h"
#include "Clock.h"

#include <QChartView>
#include <QComboBox>
#include <QSignalBlocker>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>

namespace kv::desktop {

TfrmGraphs::TfrmGraphs(TfrmReports &reports, QWidget *parent) : QWidget(parent, Qt::Window), reports_(reports) {
    setObjectName(QStringLiteral("frmGraphs"));
    setWindowTitle(tr("Graph"));
    Caption = new QLabel(this);
    Caption->setTextFormat(Qt::PlainText);
    ComboReport = new QComboBox(this);
    ComboReport->setObjectName(QStringLiteral("ComboReport"));
    // Items follow ChartKindNames, so a combo index converts directly to TChartKind.
    for (const QString &n : ChartKindNames()) ComboReport->addItem(tr(n.toUtf8().constData()));
    ComboReport->setCurrentIndex(int(reports_.ChartKind()));
    btnPrint = new QPushButton(tr("Print"), this);
    btnPreview = new QPushButton(tr("Preview"), this);
    auto *l = new QHBoxLayout(this);
    l->addWidget(Caption, 1);
    l->addWidget(ComboReport);
    l->addWidget(btnPrint);
    l->addWidget(btnPreview);
    connect(ComboReport, &QComboBox::currentIndexChanged, this, [this](int i) {
        // The index is -1 while the combo has no current item, which is not a chart kind.
        if (i >= 0) reports_.SetChartKind(TChartKind(i));
    });
    connect(&reports_, &TfrmReports::ChartKindChanged, this, [this](TChartKind kind) {
        // Blocked so that setting the combo does not call SetChartKind again.
        const QSignalBlocker quiet(ComboReport);
        ComboReport->setCurrentIndex(int(kind));
    });
    connect(btnPrint, &QPushButton::clicked, this, [this] {
        QPrinter printer(QPrinter::HighResolution);
        QPrintDialog d(&printer, this);
        if (d.exec() == QDialog::Accepted) PrintTo(printer);
    });
    connect(btnPreview, &QPushButton::clicked, this, [this] {
        QPrinter printer(QPrinter::HighResolution);
        QPrintPreviewDialog d(&printer, this);
        connect(&d, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter *p) { PrintTo(*p); });
        d.exec();
    });
}

void TfrmGraphs::RunReport(const QString &caption) {
    Caption->setText(caption);
    setWindowTitle(caption);
}

// Lays out one page: the caption and as-of line, bold at 14 points and centred at the top, then
// the chart picture. The picture is scaled into a box the page's width and half its height,
// starting a fortieth of the page height below the title. Example: an 800x600 grab in a 2000x1000
// box scales to about 1333x1000 and is shifted 333 from the left to centre it.
void TfrmGraphs::PrintTo(QPrinter &printer) const {
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(0.5, 0.5, 0.5, 0.5), QPageLayout::Inch);
    QPainter p(&printer);
    const QRect page = p.viewport();
    QFont f = p.font();
    f.setPointSize(14);
    f.setBold(true);
    p.setFont(f);
    const QString title = Caption->text() + u'\n' + AsOfText(kv::Clock::today());
    const QRect head = p.boundingRect(page, Qt::AlignHCenter | Qt::AlignTop, title);
    p.drawText(page, Qt::AlignHCenter | Qt::AlignTop, title);
    // Taken from the chart view as it is drawn on screen, so its size is the widget's, not the
    // printer's.
    const QPixmap chart = reports_.Chart->grab();
    const QRect room(page.left(), head.bottom() + page.height() / 40, page.width(), page.height() / 2);
    const QSize size = chart.size().scaled(room.size(), Qt::KeepAspectRatio);
    p.drawPixmap(QRect(QPoint(room.left() + (room.width() - size.width()) / 2, room.top()), size), chart);
}

} // namespace kv::desktop
