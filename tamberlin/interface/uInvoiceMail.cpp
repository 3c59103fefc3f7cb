// Invoice mail methods: SendEmail and SetEmailSettings.
#include "data/Datamod.h"
#include "Escape.h"
#include "finance/GlobalSettings.h"
#include "finance/InvoiceMail.h"
#include "data/LiveRows.h"
#include "interface/uInterface.h"

namespace {

QString doSendEmail(TMethodCall &c, const TSendEmailArgs &a) {
    // The message goes out once: a clash is never answered by sending it again.
    return c.FramedOnce([&](TDM &dm) {
        return SendInvoiceEmail(dm, a.ounique_id, a.DataFromPath, a.MyFrmVars, a.MyQryVars,
                                [&](const std::function<void()> &send) { c.Budget().WaitOutside(send); });
    });
}

// Stores the posted settings when the data file is listed in QSITE, then
// sends the test message from and to GLOBALS.EMAILEMAIL and answers its log.
// A page that cannot be stored is refused with nothing stored and nothing
// sent; a send that cannot start (port, STARTTLS without SSL, addresses)
// fails the call, which then stores nothing either.
QString doSetEmailSettings(TMethodCall &c, const TSetEmailSettingsArgs &a) {
    return c.FramedOnce([&](TDM &dm) {
        if (!dm.TableQsite.active()) dm.TableQsite.open();
        if (dm.TableQsite.locate(QStringLiteral("NAME"), a.DataFromPath)) {
            const TGlobalSettingsPost post = PrepareGlobalSettings(dm.IBDatabase1, dm.MoneyFormat(), a.MyFrmVars);
            if (!post.Error.isEmpty())
                return QStringLiteral("<div class=\"alert alert-danger\" role=\"alert\">") + kv::htmlEscape(post.Error) +
                       QStringLiteral("; nothing has been saved</div>");
            StoreGlobalSettings(dm.IBDatabase1, post);
        }
        const auto g = dm.IBDatabase1.rows(QStringLiteral("SELECT FIRST 1 EMAILEMAIL FROM GLOBALS WHERE " KV_LIVE_ROWS));
        const QString address = g.isEmpty() || g[0][0].isNull() ? QString() : g[0][0].toString();
        const TSMTPSettings settings = ReadSMTPSettings(dm);
        TSMTPOutcome sent;
        c.Budget().WaitOutside([&] {
            sent = SendSMTPMail(settings, TSMTPMessage{address, address, QStringLiteral("Test email sent heading"),
                                                       QStringLiteral("Test email sent body"), {}});
        });
        return sent.Log;
    }, [](const QString &message) {
        return QStringLiteral("<div class=\"alert alert-danger\" role=\"alert\">") + kv::htmlEscape(message) + QStringLiteral("</div>");
    });
}

} // namespace

void RegisterInvoiceMailMethods(TMethodBinder &b) {
    b.Bind<TSendEmailArgs>(doSendEmail);
    b.Bind<TSetEmailSettingsArgs>(doSetEmailSettings);
}
