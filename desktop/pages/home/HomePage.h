#pragma once
// The Home page: the first page after the logon; names the open data file
// and the user logged on to it, and holds the "Net Worth" box (an area chart
// of the Net Worth report over all dates: the running total at the end of
// each month), the "Reminders" box: the home
// calendar (tabs "Week", "Month", "Year", "List") over the window's event
// model, and the two spending charts, "Spending by category " (a pie, one
// slice per category) and "Spending over time" (a column per month), each
// with its period box ("All Dates", "This month", "This year", "Last year").
#include "desktop/pages/Pages.h"
#include "desktop/pages/PageBase.h"

class QChartView;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;

namespace kv::desktop {

class TScheduler;

class THomePage : public TPageBase {
    Q_OBJECT
public:
    THomePage(TPageHost &host, const TPageEntry &entry, QWidget *parent = nullptr);
    // "File: <name>   User: <user>", or empty before a logon.
    QLabel *FileLabel() const { return file_; }
    QGroupBox *RemindersBox() const { return reminders_; }
    QGroupBox *NetWorthBox() const { return netWorthBox_; }
    QChartView *NetWorthChart() const { return netWorthChart_; }
    TScheduler *Calendar() const override { return schedulerMain_; }
    // The Home group: the graphs drawn anew (now, or when the page is next
    // shown), then the Home page or the no-account page.
    void ShowByGroup() override;
    QGroupBox *CategoryBox() const { return categoryBox_; }
    QGroupBox *OverTimeBox() const { return overTimeBox_; }
    QChartView *CategoryChart() const { return categoryChart_; }
    // The category chart's legend: a line per slice, its colour, name and amount.
    QListWidget *CategoryLegend() const { return categoryLegend_; }
    QChartView *OverTimeChart() const { return overTimeChart_; }
    QComboBox *cxComboBox1 = nullptr; // period of the category chart
    QComboBox *cxComboBox2 = nullptr; // period of the over-time chart
    void Refresh() override;
    // Refills the Net Worth chart and both spending charts from the open data
    // file (empty without one).
    void ShowHomeGraphs();

private:
    void fillCategoryChart();
    void fillOverTimeChart();
    void fillNetWorthChart();

    QGroupBox *categoryBox_, *overTimeBox_, *netWorthBox_;
    QChartView *categoryChart_, *overTimeChart_, *netWorthChart_;
    QListWidget *categoryLegend_;
    QLabel *file_;
    QGroupBox *reminders_;
    TScheduler *schedulerMain_;
};

} // namespace kv::desktop
