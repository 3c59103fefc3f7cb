#include "desktop/widgets/Charts.h"

#include "Escape.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QToolTip>
#include <QFontMetricsF>
#include <QGraphicsPathItem>
#include <QGraphicsSimpleTextItem>
#include <QPen>
#include <QPieSeries>
#include <QPieSlice>
#include <QHorizontalBarSeries>
#include <QPointer>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace kv::desktop {

namespace {

// What a label needs beside its text: Qt Charts pads it by 5 pixels on
// either side; two more for rounding.
constexpr double kLabelAllowance = 12;

QValueAxis *addValueAxis(QChart *chart, double lo, double hi, Qt::Alignment where) {
    auto *axis = new QValueAxis(chart);
    axis->setRange(lo, hi > lo ? hi : lo + 1);
    chart->addAxis(axis, where);
    return axis;
}

QStringList chartTexts(const QStringList &plain) {
    QStringList texts;
    texts.reserve(plain.size());
    for (const QString &p : plain) texts << ChartText(p);
    return texts;
}

// Puts the picked labels on the axis (each at its value); nothing when the
// axis shows them already.
void showLabels(QCategoryAxis *axis, const QStringList &labels, const QList<int> &picked) {
    QStringList texts;
    for (int i : picked) texts << ChartText(labels[i]);
    if (axis->categoriesLabels() == texts) return;
    for (const QString &old : axis->categoriesLabels()) axis->remove(old);
    for (int k = 0; k < picked.size(); ++k) axis->append(texts[k], picked[k]);
}

} // namespace

void ReplaceChart(QChartView *view, QChart *chart) {
    QChart *old = view->chart();
    view->setChart(chart);
    delete old;
}

QString ChartText(const QString &plain) {
    QString html = kv::htmlEscape(plain);
    html.replace(u'\n', QStringLiteral("<br>"));
    return html;
}

namespace {
// Every step-th of n labels from the first, with the smallest step at which
// each shown one has the room it needs along length (the axis shared among
// the shown labels and one more, the axis's start); the first alone when not
// even two fit.
QList<int> everyStep(int n, double length, double need) {
    if (n == 0) return {};
    for (int step = 1; step <= n; ++step) {
        const int shown = (n + step - 1) / step;
        if (shown == 1 || length / (shown + 1) >= need) {
            QList<int> picked;
            for (int i = 0; i < n; i += step) picked << i;
            return picked;
        }
    }
    return {0};
}
} // namespace

QList<int> LabelsToShow(const QStringList &labels, const QFont &font, double width) {
    const QFontMetricsF fm(font);
    double widest = 0;
    for (const QString &label : labels)
        for (const QString &line : label.split(u'\n')) widest = std::max(widest, fm.horizontalAdvance(line));
    return everyStep(int(labels.size()), width, widest + kLabelAllowance);
}

QList<int> LabelsToShowDown(const QStringList &labels, const QFont &font, double height) {
    const QFontMetricsF fm(font);
    qsizetype lines = 1;
    for (const QString &label : labels) lines = std::max(lines, label.count(u'\n') + 1);
    return everyStep(int(labels.size()), height, fm.height() * double(lines) + 2);
}

QCategoryAxis *AddSpacedLabelAxis(QChart *chart, const QStringList &labels, double from, double to) {
    auto *axis = new QCategoryAxis(chart);
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setStartValue(from);
    axis->setRange(from, to);
    chart->addAxis(axis, Qt::AlignBottom);
    // Picked for the plot area as it is laid out, after each layout (queued:
    // new labels lay the chart out again).
    auto pick = [axis, labels](const QRectF &plot) {
        if (plot.width() <= 0) return;
        showLabels(axis, labels, LabelsToShow(labels, axis->labelsFont(), plot.width()));
    };
    QObject::connect(chart, &QChart::plotAreaChanged, axis, pick, Qt::QueuedConnection);
    // Until the first layout: as many as a chart of a fifth of a 1366 pixel
    // screen shows, so that none is cut in the first picture.
    pick(QRectF(0, 0, std::max(chart->plotArea().width(), 270.0), 1));
    return axis;
}

namespace {

// The data key and values that mark the items AddPieLabels puts in a chart.
constexpr int kPieItemKey = 0x4b56;
const QString kPieLabelMark = QStringLiteral("pieLabel"), kPieArmMark = QStringLiteral("pieArm");
// Whether a slice's label is drawn beside the pie (then it shows no label of its own).
const char *const kLabelledProperty = "kvPieLabelled";

struct TPieLabelPlace {
    QPieSlice *slice;
    QString text;
    double share, want; // want: the top at the slice's height
    QPointF rim, elbow;
    double top = 0;
};

// Tops for the places (in order of want) within [lo, hi]: each at its want
// where it can be, never closer than step to the one before. They fit.
void stack(QList<TPieLabelPlace> &places, double lo, double hi, double step, double height) {
    double next = lo;
    for (TPieLabelPlace &p : places) {
        p.top = std::max(p.want, next);
        next = p.top + step;
    }
    double last = hi - height;
    for (int i = int(places.size()) - 1; i >= 0; --i) {
        places[i].top = std::min(places[i].top, last);
        last = places[i].top - step;
    }
}

void layOutPieLabels(QChart *chart, QPieSeries *series, const QStringList &labels, double minShare) {
    for (QGraphicsItem *item : chart->childItems())
        if (item->data(kPieItemKey).isValid()) delete item;
    const QRectF plot = chart->plotArea();
    const QList<QPieSlice *> slices = series->slices();
    for (QPieSlice *s : slices) s->setProperty(kLabelledProperty, false);
    if (plot.isEmpty() || slices.isEmpty()) return;
    const QPointF centre(plot.left() + plot.width() * series->horizontalPosition(),
                         plot.top() + plot.height() * series->verticalPosition());
    const double radius = std::min(plot.width(), plot.height()) / 2 * series->pieSize();
    const QRectF room = chart->rect().adjusted(4, 0, -4, 0);
    const QFont font = slices[0]->labelFont();
    const QFontMetricsF fm(font);
    const double height = fm.height(), gap = 2, step = height + gap;
    const int fits = int((plot.height() + gap) / step);
    const double rightX = centre.x() + radius * 1.12 + 2, leftX = centre.x() - radius * 1.12 - 2;
    for (const bool right : {true, false}) {
        const double width = right ? room.right() - rightX : leftX - room.left();
        if (width < fm.averageCharWidth() * 4) continue;
        QList<TPieLabelPlace> places;
        for (int i = 0; i < slices.size(); ++i) {
            QPieSlice *s = slices[i];
            const double mid = (s->startAngle() + s->angleSpan() / 2) * M_PI / 180;
            if (s->percentage() < minShare || (std::sin(mid) >= 0) != right) continue;
            const QPointF dir(std::sin(mid), -std::cos(mid));
            const QPointF elbow = centre + dir * radius * 1.06;
            const QString plain = labels.value(i).simplified();
            places << TPieLabelPlace{s, fm.elidedText(plain, Qt::ElideRight, width), s->percentage(),
                                     elbow.y() - height / 2, centre + dir * radius, elbow};
        }
        // The largest slices keep their labels when not all fit.
        std::stable_sort(places.begin(), places.end(), [](const auto &a, const auto &b) { return a.share > b.share; });
        if (places.size() > fits) places.resize(std::max(fits, 0));
        std::stable_sort(places.begin(), places.end(), [](const auto &a, const auto &b) { return a.want < b.want; });
        stack(places, plot.top(), plot.bottom(), step, height);
        for (const TPieLabelPlace &p : places) {
            const QColor colour = p.slice->labelBrush().color();
            auto *label = new QGraphicsSimpleTextItem(p.text, chart);
            label->setFont(font);
            label->setBrush(p.slice->labelBrush());
            label->setData(kPieItemKey, kPieLabelMark);
            label->setZValue(100);
            const double textWidth = fm.horizontalAdvance(p.text);
            label->setPos(right ? rightX : leftX - textWidth, p.top);
            QPainterPath arm(p.rim);
            arm.lineTo(p.elbow);
            arm.lineTo(QPointF(right ? rightX - 2 : leftX + 2, p.top + height / 2));
            auto *line = new QGraphicsPathItem(arm, chart);
            line->setPen(QPen(colour, 1));
            line->setData(kPieItemKey, kPieArmMark);
            line->setZValue(100);
            p.slice->setProperty(kLabelledProperty, true);
        }
    }
}

} // namespace

void AddPieLabels(QChart *chart, QPieSeries *series, const QStringList &labels, double minShare) {
    for (QPieSlice *s : series->slices()) {
        s->setLabelVisible(false);
        QObject::connect(s, &QPieSlice::hovered, s,
                         [s](bool on) { s->setLabelVisible(on && !s->property(kLabelledProperty).toBool()); });
    }
    const QPointer<QPieSeries> guard(series);
    QObject::connect(chart, &QChart::plotAreaChanged, series, [chart, guard, labels, minShare] {
        if (guard) layOutPieLabels(chart, guard, labels, minShare);
    });
    layOutPieLabels(chart, series, labels, minShare);
}

QList<QGraphicsSimpleTextItem *> PieLabels(const QChart *chart) {
    QList<QGraphicsSimpleTextItem *> found;
    for (QGraphicsItem *item : chart->childItems())
        if (item->data(kPieItemKey).toString() == kPieLabelMark)
            if (auto *label = qgraphicsitem_cast<QGraphicsSimpleTextItem *>(item)) found << label;
    return found;
}

void NameBarsOnPointing(QAbstractBarSeries *series, const QStringList &labels) {
    QObject::connect(series, &QAbstractBarSeries::hovered, series, [labels](bool over, int index, QBarSet *) {
        // Shown as written: a tool tip reads markup, so the text goes in escaped.
        if (over && index >= 0 && index < labels.size())
            QToolTip::showText(QCursor::pos(), QStringLiteral("<p style='white-space:pre'>%1</p>").arg(labels[index].toHtmlEscaped()));
        else QToolTip::hideText();
    });
}

QBarSeries *AddBarSeries(QChart *chart, QBarSet *set, const QStringList &labels, double lo, double hi) {
    auto *series = new QBarSeries(chart);
    series->append(set);
    chart->addSeries(series);
    auto *x = new QBarCategoryAxis(chart);
    x->append(chartTexts(labels));
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    series->attachAxis(addValueAxis(chart, lo, hi, Qt::AlignLeft));
    NameBarsOnPointing(series, labels);
    return series;
}

QBarSeries *AddBarSeriesOverTime(QChart *chart, QBarSet *set, const QStringList &labels, double lo, double hi) {
    auto *series = new QBarSeries(chart);
    series->append(set);
    chart->addSeries(series);
    series->attachAxis(AddSpacedLabelAxis(chart, labels, -0.5, std::max<double>(0.5, labels.size() - 0.5)));
    series->attachAxis(addValueAxis(chart, lo, hi, Qt::AlignLeft));
    NameBarsOnPointing(series, labels);
    return series;
}

QHorizontalBarSeries *AddHorizontalBarSeries(QChart *chart, QBarSet *set, const QStringList &labels, double lo, double hi) {
    auto *series = new QHorizontalBarSeries(chart);
    series->append(set);
    chart->addSeries(series);
    // The bars stand at 0..n-1; the axis names as many of them as have the
    // height for a whole label (LabelsToShowDown), picked again whenever the
    // plot area's height changes.
    auto *y = new QCategoryAxis(chart);
    y->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    const double to = std::max<double>(0.5, labels.size() - 0.5);
    y->setStartValue(-0.5);
    y->setRange(-0.5, to);
    chart->addAxis(y, Qt::AlignLeft);
    auto pick = [y, labels](const QRectF &plot) {
        if (plot.height() <= 0) return;
        showLabels(y, labels, LabelsToShowDown(labels, y->labelsFont(), plot.height()));
    };
    QObject::connect(chart, &QChart::plotAreaChanged, y, pick, Qt::QueuedConnection);
    pick(QRectF(0, 0, 1, std::max(chart->plotArea().height(), 200.0)));
    series->attachAxis(y);
    series->attachAxis(addValueAxis(chart, lo, hi, Qt::AlignBottom));
    NameBarsOnPointing(series, labels);
    return series;
}

} // namespace kv::desktop
