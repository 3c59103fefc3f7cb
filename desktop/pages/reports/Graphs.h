#pragma once
// The graph window: a caption bar and "Print" and "Preview" for the report
// window's chart (its picture, under the report's title and "As of <today>").
#include <QWidget>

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
    QPushButton *btnPrint, *btnPreview;

private:
    TfrmReports &reports_;
};

} // namespace kv::desktop
