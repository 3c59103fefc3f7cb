#pragma once
// Chart pieces every chart window shares.
#include <QList>
#include <QStringList>

class QAbstractBarSeries;
class QBarSeries;
class QHorizontalBarSeries;
class QBarSet;
class QCategoryAxis;
class QChart;
class QChartView;
class QFont;
class QGraphicsSimpleTextItem;
class QPieSeries;

namespace kv::desktop {

// Shows chart in view and deletes the chart view showed before (a view
// releases its old chart without deleting it).
void ReplaceChart(QChartView *view, QChart *chart);

// Qt Charts reads every label, title and slice text as rich text: a text
// of the user's or a file's (a category, a payee) goes in through ChartText,
// which shows it exactly as written; "\n" starts a new line.
QString ChartText(const QString &plain);

// Which of the labels (plain text, lines split at "\n") an axis along a
// width of that many pixels shows so that each shown one is whole, never
// cut to "...": every step-th label from the first, with the smallest step
// at which the widest line of them fits the room one shown label has. All
// of them when they fit; the first alone when not even two do. The one rule
// of the Home page's and the reports' month axes.
QList<int> LabelsToShow(const QStringList &labels, const QFont &font, double width);
// The same for labels one above the other along a height: each shown one
// has the height of its lines.
QList<int> LabelsToShowDown(const QStringList &labels, const QFont &font, double height);

// Pointing at bar i shows labels[i] whole (plain text) in a tool tip. The
// bar series below do it for their labels.
void NameBarsOnPointing(QAbstractBarSeries *series, const QStringList &labels);

// Adds set to chart as a bar series over the category axis labels (plain
// text, each shown) and a value axis from lo to hi (lo + 1 when hi is not
// above lo); the series.
QBarSeries *AddBarSeries(QChart *chart, QBarSet *set, const QStringList &labels, double lo, double hi);
// The same with the bars at 0..n-1 on an axis that names as many of them as
// LabelsToShow lets it for the chart's width (SpacedLabelAxis), each whole:
// months, and names too many for a label of each (pointing names every bar).
QBarSeries *AddBarSeriesOverTime(QChart *chart, QBarSet *set, const QStringList &labels, double lo, double hi);
// The same with the bars lying: the values along the bottom, the labels on
// the left, as many as have the height for a whole label (LabelsToShowDown).
QHorizontalBarSeries *AddHorizontalBarSeries(QChart *chart, QBarSet *set, const QStringList &labels, double lo, double hi);

// An axis at the bottom of chart from `from` to `to` naming the values
// 0..n-1 by labels (plain text): the labels LabelsToShow picks for the width
// of the chart's plot area, picked again whenever that width changes.
QCategoryAxis *AddSpacedLabelAxis(QChart *chart, const QStringList &labels, double from, double to);

// Labels beside the pie of series (in chart), drawn by the chart instead of
// the slices: labels[i] (plain text) names slice i. A slice of at least
// minShare of the pie has its label in a column left or right of the pie, at
// the slice's height where there is room, joined to it by a line; no label
// lies over another or outside the chart, and one cut to its room ends in
// "...". A label that finds no room is left out, the largest slices' first.
// Every slice shows its own label while pointed at. Laid out again whenever
// the chart's plot area changes.
void AddPieLabels(QChart *chart, QPieSeries *series, const QStringList &labels, double minShare);
// The labels AddPieLabels draws in chart now.
QList<QGraphicsSimpleTextItem *> PieLabels(const QChart *chart);

} // namespace kv::desktop
