#pragma once
// A user at the real message boxes of a window under test.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QStringList>
#include <QTest>
#include <QTimer>

namespace kv::desktop::test {

// Answers every real message box that opens, as a user would (its OK button),
// and keeps its text.
class BoxAnswerer {
public:
    BoxAnswerer() {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            texts << box->text();
            QAbstractButton *ok = box->button(QMessageBox::Ok);
            if (ok) QTest::mouseClick(ok, Qt::LeftButton);
            else box->accept();
        });
        timer_.start();
    }
    // Processes events until n boxes were answered (true) or a minute passed.
    bool waitFor(int n) {
        QElapsedTimer t;
        t.start();
        while (texts.size() < n && t.elapsed() < 60000) QTest::qWait(10);
        QTest::qWait(20);
        return texts.size() >= n;
    }
    QStringList texts;

private:
    QTimer timer_;
};

} // namespace kv::desktop::test
