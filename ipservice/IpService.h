#pragma once
// The KestrovaIP service (WexlanService): at its start it writes
// [Kes-Trova IP Service] Status = "Started: <time>", starts the web host (once:
// WebHostControl.h) and notes the start (Prog, ProgParam,
// IISExpressStartupError: "0" when the host runs, else why not); the first
// address report follows 1 s later, then one 300 s after the end of the last
// (AddressReport.h, reportFromService: e, p and m). stop() writes Status = "Stopped: <time>"
// and leaves the web host running.
#include <QObject>
#include <QTimer>

namespace kv::remote {

class IpService : public QObject {
public:
    explicit IpService(int intervalMs = 300000, int firstMs = 1000, QObject *parent = nullptr);
    void start();
    void stop();
    int reportsSent() const { return reports_; }

private:
    void report();
    QTimer timer_;
    int intervalMs_;
    int firstMs_;
    int reports_ = 0;
};

// Writes one key of [Kes-Trova IP Service] of FeedbackSkin.ini.
void writeServiceStatus(const QString &key, const QString &value);

} // namespace kv::remote
