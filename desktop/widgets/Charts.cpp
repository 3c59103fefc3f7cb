#include "desktop/widgets/Charts.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QHorizontalBarSeries>
#include <QValueAxis>

namespace kv::desktop {

void ReplaceChart(QChartView *view, QChart *chart) {
    QChart *old = view->chart();
    view->setChart(chart);
    delete old;
}

QBarSeries *AddBarSeries(QChart *chart, QBarSet *set, const QStringList &labels, double lo, double hi) {
    auto *series = new QBarSeries(chart);
    series->append(set);
    chart->addSeries(series);
    auto *x = new QBarCategoryAxis(chart);
    x->append(labels);
    auto *y = new QValueAxis(chart);
    y->setRange(lo, hi > lo ? hi : lo + 1);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    return series;
}

QHorizontalBarSeries *AddHorizontalBarSeries(QChart *chart, QBarSet *set, const QStringList &labels, double lo, double hi) {
    auto *series = new QHorizontalBarSeries(chart);
    series->append(set);
    chart->addSeries(series);
    auto *y = new QBarCategoryAxis(chart);
    y->append(labels);
    auto *x = new QValueAxis(chart);
    x->setRange(lo, hi > lo ? hi : lo + 1);
    chart->addAxis(y, Qt::AlignLeft);
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(y);
    series->attachAxis(x);
    return series;
}

} // namespace kv::desktop
