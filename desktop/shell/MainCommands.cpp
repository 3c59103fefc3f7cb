#include "desktop/shell/MainCommands.h"

#include "desktop/dialogs/export/UExport.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/platform/Shell.h"
#include "desktop/shell/FuncGlob.h"
#include "desktop/shell/Main.h"
#include "KnownFolders.h"
#include "Settings.h"
#include "data/LiveRows.h"

#include <QMenu>
#include <QProcess>
#include <QToolBar>
#include <QUrl>

namespace kv::desktop {

namespace {

TProgramStarter &starter() {
    static TProgramStarter s;
    return s;
}

} // namespace

TProgramStarter SetProgramStarter(TProgramStarter s) {
    TProgramStarter prev = starter();
    starter() = std::move(s);
    return prev;
}

QString RunMeAsAdmin(const QString &program, const QString &param) {
    const QStringList args = param.isEmpty() ? QStringList() : QStringList{QStringLiteral("SHOW")};
    const bool ok = starter() ? starter()(program, args) : QProcess::startDetached(program, args);
    return ok ? QStringLiteral("started") : QObject::tr("The program %1 could not be started").arg(program);
}

QStringList CommunitySettingNames() {
    return {QStringLiteral("CommunityForumAddress"), QStringLiteral("CommunityFacebookAddress"),
            QStringLiteral("CommunityTwitterAddress")};
}

TMainCommands::TMainCommands(TMainForm &form, QToolBar *bar, QMenu *help) : QObject(&form), form_(form) {
    auto add = [&](const QString &name, const QString &caption, std::function<void()> run) {
        QAction *a = bar->addAction(tr(caption.toUtf8().constData()));
        a->setObjectName(name + QStringLiteral("Action"));
        connect(a, &QAction::triggered, this, std::move(run));
        return a;
    };
    add(QStringLiteral("btnExport"), QStringLiteral("Export to CSV File"), [this] { ExportCsv(); });
    add(QStringLiteral("btnUpdateIP"), QStringLiteral("Web Services"), [this] { WebServices(); });
    // The loan, mortgage and VAT calculators are on the Calculators bar.
    add(QStringLiteral("btnImportRules"), QStringLiteral("Import Rules"), [this] { form_.ShowImportRules(); });
    for (const char *caption : {"Calculator"})
        add(QStringLiteral("btn") + QString::fromLatin1(caption).remove(u' '), QString::fromLatin1(caption),
            [this, caption] { NotAvailable(QString::fromLatin1(caption)); });

    QAction *contents = help->addAction(tr("&Contents"));
    contents->setObjectName(QStringLiteral("actContents"));
    connect(contents, &QAction::triggered, this, &TMainCommands::ShowContents);
    const char *const community[] = {"Kes-Trova Community Forum", "Kes-Trova on Facebook", "Kes-Trova on Twitter"};
    for (int i = 0; i < 3; ++i) {
        QAction *a = help->addAction(tr(community[i]));
        a->setObjectName(QStringLiteral("actCommunity%1").arg(i));
        connect(a, &QAction::triggered, this, [this, i] { OpenCommunity(i); });
        CommunityActions << a;
    }
    QAction *about = help->addAction(tr("About"));
    connect(about, &QAction::triggered, this, [this] { NotAvailable(QStringLiteral("About")); });
    connect(help, &QMenu::aboutToShow, this, &TMainCommands::UpdateCommunityItems);
    UpdateCommunityItems();
}

void TMainCommands::UpdateCommunityItems() {
    const QStringList names = CommunitySettingNames();
    for (int i = 0; i < CommunityActions.size(); ++i)
        CommunityActions[i]->setVisible(!kv::platform::setting(names[i]).trimmed().isEmpty());
}

void TMainCommands::ExportCsv() {
    TfrmExport w(dataFile(form_.DM), form_.Services().Formats().DecimalSeparator, &form_);
    w.exec();
}

void TMainCommands::WebServices() {
    if (dataFile(form_.DM).scalar(QStringLiteral("SELECT COUNT(*) FROM ACCOUNTS WHERE " KV_LIVE_ROWS)).toInt() == 0) {
        ShowMessage(tr("Please create an account first before selecting this option"), &form_);
        return;
    }
    const QString answer = RunMeAsAdmin(kv::platform::programFolder() + QStringLiteral("/wexlan"), QStringLiteral("SHOW"));
    if (answer != u"started") ShowError(answer, &form_);
}

void TMainCommands::OpenCommunity(int which) {
    const QString address = kv::platform::setting(CommunitySettingNames().value(which)).trimmed();
    const QUrl url(address, QUrl::StrictMode);
    if (address.isEmpty() || !url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") || url.host().isEmpty())
        return;
    ShellOpen(url);
}

void TMainCommands::ShowContents() { ShowMyHelp(&form_, QStringLiteral("Home.html")); }

void TMainCommands::NotAvailable(const QString &caption) {
    ShowMessage(tr("The window \"%1\" is not available here.").arg(tr(caption.toUtf8().constData())), &form_);
}

} // namespace kv::desktop
