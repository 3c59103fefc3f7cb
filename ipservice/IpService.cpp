/*
 * Runs the service on a single-shot QTimer. start() writes the start notes, starts the web host
 * and arms the first report after firstMs. Each report() runs one address report, notes a thrown
 * error as LastError, counts it and arms the timer again for intervalMs, so two reports never
 * overlap. stop() disarms the timer and writes the stop status.
 */
#include "IpService.h"

#include "AddressReport.h"
#include "IniFile.h"
#include "SharedIni.h"
#include "WebHostControl.h"

namespace kv::remote {

// Each call opens the shared ini with its own TSharedIni and writes one value, made ini-safe and
// quoted.
void writeServiceStatus(const QString &key, const QString &value) {
    try {
        kv::platform::TSharedIni(kv::platform::FeedbackSkinPath(), true)
            .WriteString(QStringLiteral("Kes-Trova IP Service"), key, kv::platform::IniFile::Quoted(iniSafeText(value)));
    } catch (const std::exception &) {
        // The status lines are notes: a file that cannot be written stops nothing.
    }
}

IpService::IpService(int intervalMs, int firstMs, QObject *parent)
    : QObject(parent), intervalMs_(intervalMs), firstMs_(firstMs) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &IpService::report);
}

void IpService::start() {
    writeServiceStatus(QStringLiteral("Status"), QStringLiteral("Started: ") + reportTimeStamp());
    const WebHostStart host = startWebHost();
    writeServiceStatus(QStringLiteral("Prog"), host.program);
    writeServiceStatus(QStringLiteral("ProgParam"), host.arguments.join(u' '));
    // On success "0" overwrites any error text an earlier start left under this key.
    writeServiceStatus(QStringLiteral("IISExpressStartupError"), host.ok ? QStringLiteral("0") : host.error);
    timer_.start(firstMs_);
}

void IpService::stop() {
    timer_.stop();
    writeServiceStatus(QStringLiteral("Status"), QStringLiteral("Stopped: ") + reportTimeStamp());
}

void IpService::report() {
    // The timer is single-shot: the next report is armed only once this one ended.
    try {
        reportFromService();
    } catch (const std::exception &e) {
        writeServiceStatus(QStringLiteral("LastError"), QString::fromUtf8(e.what()));
    }
    // The count includes reports that threw, so it counts attempts rather than successes.
    ++reports_;
    timer_.start(intervalMs_);
}

} // namespace kv::remote
