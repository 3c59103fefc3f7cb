#include "desktop/dialogs/internet/UConnect.h"

#include "desktop/data/DeskDatamod.h"
#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/platform/Shell.h"
#include "desktop/platform/WebAddress.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::desktop {

namespace {
constexpr int kHomePageLength = 80; // ACCOUNTS.HOMEPAGE
}

TfrmConnect::TfrmConnect(TDM &dm, QWidget *parent) : QDialog(parent), dm_(dm) {
    setWindowTitle(QStringLiteral("Connect to institution"));
    auto *outer = new QVBoxLayout(this);
    auto *header = new QLabel(QStringLiteral("Connect to Institution"));
    QFont bold = header->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    header->setFont(bold);
    outer->addWidget(header);
    auto *form = new QFormLayout;
    edInstitution = new QLineEdit;
    edInstitution->setObjectName(QStringLiteral("edInstitution"));
    edInstitution->setMaxLength(kHomePageLength);
    edInstitution->setMinimumWidth(320);
    form->addRow(QStringLiteral("Institution"), edInstitution);
    outer->addLayout(form);
    auto *buttons = new QHBoxLayout;
    btnOpen = new QPushButton(QStringLiteral("Open"));
    btnCancel = new QPushButton(QStringLiteral("Cancel"));
    btnOpen->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(btnOpen);
    buttons->addWidget(btnCancel);
    outer->addLayout(buttons);
    connect(btnOpen, &QPushButton::clicked, this, [this] { cxButton1Click(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    try {
        kv::db::Table &accounts = dm_.TableAccounts;
        hasAccount_ = accounts.active() && !accounts.isEmpty() && !accounts.eof();
        if (hasAccount_) edInstitution->setText(accounts.fieldByName(QStringLiteral("HOMEPAGE")).asString());
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), this);
    }
    edInstitution->setEnabled(hasAccount_);
    SetLanguage(this);
}

bool TfrmConnect::StoreHomePage() {
    if (!hasAccount_) return true;
    kv::db::Table &accounts = dm_.TableAccounts;
    try {
        if (accounts.fieldByName(QStringLiteral("HOMEPAGE")).asString() == edInstitution->text()) return true;
        accounts.edit();
        accounts.fieldByName(QStringLiteral("HOMEPAGE")).setString(edInstitution->text());
        accounts.post();
    } catch (const std::exception &e) {
        if (accounts.editing()) accounts.cancel();
        ShowError(QString::fromUtf8(e.what()), this);
        return false;
    }
    return true;
}

bool TfrmConnect::cxButton1Click() {
    if (!StoreHomePage()) return false;
    const QString page = edInstitution->text().trimmed();
    if (page.isEmpty()) {
        ShowMessage(QStringLiteral("Please enter the website URL of the institution."), this);
        return false;
    }
    const std::optional<QUrl> url = WebPageUrl(page, true);
    if (!url) {
        ShowMessage(QStringLiteral("Only a web address (http or https) can be opened."), this);
        return false;
    }
    ShellOpen(*url);
    accept();
    return true;
}

} // namespace kv::desktop
