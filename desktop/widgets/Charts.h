#pragma once
// Chart pieces every chart window shares.
#include <QStringList>

class QBarSeries;
class QHorizontalBarSeries;
class QBarSet;
class QChart;
class QChartView;

namespace kv::desktop {

// Shows chart in view and deletes the chart view showed before (a view
// releases its old chart without deleting it).
void ReplaceChart(QChartView *view, QChart *chart);
// Adds set to chart as a bar series over the category axis labels and a
// value axis from lo to hi (lo + 1 when hi is not above lo); the series.
QBarSeries *AddBarSeries(QChart *chart, QBarSet *set, const QStringList &labels, double lo, double hi);
// The same with the bars lying: the category axis on the left, the values
// along the bottom.
QHorizontalBarSeries *AddHorizontalBarSeries(QChart *chart, QBarSet *set, const QStringList &labels, double lo, double hi);

} // namespace kv::desktop
