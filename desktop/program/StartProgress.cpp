/*
 * Runs a slow job on a worker thread while the GUI thread spins a local event loop, so the screen
 * keeps repainting. A single-shot timer shows a modal busy dialog only if the job outlasts the
 * delay. The worker's exception is caught on its own thread and rethrown on the calling thread
 * once the worker has been joined.
 */
#include "desktop/program/StartProgress.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <exception>
#include <limits>
#include <memory>

namespace kv::desktop {

QString DataRootProgressText() {
    return QStringLiteral("Preparing the data folder - the first start takes a few seconds...");
}

void RunWithProgress(const QString &text, const std::function<void()> &work, int delayMs) {
    std::exception_ptr failure;
    QEventLoop loop;
    QThread *worker = QThread::create([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);

    QProgressDialog dialog(text, QString(), 0, 0);
    dialog.setObjectName(QStringLiteral("StartProgress"));
    dialog.setWindowTitle(QStringLiteral("Kes-Trova"));
    dialog.setCancelButton(nullptr);
    dialog.setMinimumDuration(std::numeric_limits<int>::max()); // shown by the timer below
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.hide();
    QTimer show;
    show.setSingleShot(true);
    QObject::connect(&show, &QTimer::timeout, &dialog, [&dialog] { dialog.show(); });

    worker->start();
    show.start(delayMs);
    // A worker that is already done needs no loop. User input is kept out meanwhile, while paint
    // and timer events still run.
    if (!worker->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker->wait();
    delete worker;
    show.stop();
    dialog.hide();
    // Rethrown here, on the caller's thread, once the worker is deleted and the dialog hidden.
    if (failure) std::rethrow_exception(failure);
}

} // namespace kv::desktop
