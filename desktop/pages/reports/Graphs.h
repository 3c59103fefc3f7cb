#pragma once
// The graph window: a caption bar, the chart-kind selector ComboReport
// ("Column Diagram" ... "Combine2") and "Print" and "Preview" for the report
// window's chart (its picture, under the report's title and "As of <today>").
// The selector draws the report window's chart in the chosen kind and follows
// it when a report sets its own kind.
#include <QWidget>

class QComboBox;
class QLabel;
class QPrinter;
class QPushButton;

namespace kv::desktop {

class TfrmReports;

class TfrmGraphs : public QWidget {
    Q_OBJECT
public:
    TfrmGraphs(TfrmReports &reports, QWidget *parent = nullptr);
    // Sets the caption.
    void RunReport(const QString &caption);
    void PrintTo(QPrinter &printer) const;

    QLabel *Caption;
    QComboBox *ComboReport;
    QPushButton *btnPrint, *btnPreview;

private:
    TfrmReports &reports_;
};

} // namespace kv::desktop
