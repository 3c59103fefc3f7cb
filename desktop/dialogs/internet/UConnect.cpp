/*
 * Lets the user pick a live account, edit its institution web address (ACCOUNTS.HOMEPAGE) and open
 * it in the browser. The constructor fills the account box and reads how many characters HOMEPAGE
 * may hold. showAccount reloads the address whenever the choice changes and keeps it in shown_.
 * "Open" (cxButton1Click) checks the account, the text, the scheme and the length. StoreHomePage
 * then writes only when the text differs from shown_, and only after a successful write is the
 * page opened and the dialog accepted.
 */
#include "desktop/dialogs/internet/UConnect.h"

#include "desktop/data/DeskDatamod.h"
#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/platform/Shell.h"
#include "desktop/platform/WebAddress.h"
#include "data/LiveRows.h"
#include "data/WriteTries.h"
#include "Clock.h"
#include "ColumnWidths.h"
#include "FieldValue.h"
#include "Transaction.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::desktop {

TfrmConnect::TfrmConnect(TDM &dm, const QString &accountId, QWidget *parent) : QDialog(parent), dm_(dm) {
    setWindowTitle(QStringLiteral("Connect to institution"));
    auto *outer = new QVBoxLayout(this);
    auto *header = new QLabel(QStringLiteral("Connect to Institution"));
    QFont bold = header->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    header->setFont(bold);
    outer->addWidget(header);
    auto *form = new QFormLayout;
    cbAccount = new QComboBox;
    cbAccount->setObjectName(QStringLiteral("cbAccount"));
    cbAccount->setPlaceholderText(QStringLiteral("Choose an account"));
    form->addRow(QStringLiteral("Account"), cbAccount);
    edInstitution = new QLineEdit;
    edInstitution->setObjectName(QStringLiteral("edInstitution"));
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
        kv::db::Connection &db = dm_.IBDatabase1;
        // The width comes from the column description; 80 is used when HOMEPAGE is not listed or
        // the read throws.
        homePageWidth_ = kv::db::textColumnWidths(db, QStringLiteral("ACCOUNTS")).value(QStringLiteral("HOMEPAGE"), 80);
        // Names are shown trimmed while the ACCOUNTID rides along as item data; ordering by
        // ACCOUNTID after NAME keeps accounts with equal names in a fixed order.
        for (const auto &r : db.rows(QStringLiteral("SELECT ACCOUNTID, NAME FROM ACCOUNTS WHERE " KV_LIVE_ROWS
                                                    " ORDER BY NAME, ACCOUNTID")))
            cbAccount->addItem(kv::db::text(r.value(1)).trimmed(), kv::db::text(r.value(0)));
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), this);
    }
    // Both an empty id and an id findData cannot find give -1, so no account is chosen.
    cbAccount->setCurrentIndex(accountId.isEmpty() ? -1 : cbAccount->findData(accountId));
    // Called once directly before the change signal is connected, so filling the box does not run
    // it.
    showAccount();
    connect(cbAccount, &QComboBox::currentIndexChanged, this, [this] { showAccount(); });
    SetLanguage(this);
}

QString TfrmConnect::AccountID() const { return cbAccount->currentIndex() < 0 ? QString() : cbAccount->currentData().toString(); }

void TfrmConnect::showAccount() {
    // Cleared first, so a failed read leaves the address box and shown_ both empty.
    shown_.clear();
    const QString id = AccountID();
    if (!id.isEmpty()) {
        try {
            shown_ = kv::db::text(dm_.IBDatabase1.scalar(
                QStringLiteral("SELECT HOMEPAGE FROM ACCOUNTS WHERE ACCOUNTID = ? AND " KV_LIVE_ROWS), {id}));
        } catch (const std::exception &e) {
            ShowError(QString::fromUtf8(e.what()), this);
        }
    }
    edInstitution->setText(shown_);
    // Without a chosen account there is nothing to edit, so the box is disabled.
    edInstitution->setEnabled(!id.isEmpty());
}

bool TfrmConnect::StoreHomePage(const QString &page) {
    // An unchanged address writes nothing, so opening it again neither marks the account DIRTY nor
    // changes MODIFIED.
    if (page == shown_) return true;
    try {
        const int written = RunShortWrite(dm_.IBDatabase1, [&] {
            return dm_.IBDatabase1.execute(QStringLiteral("UPDATE ACCOUNTS SET HOMEPAGE = ?, DIRTY = 1, MODIFIED = ? "
                                                          "WHERE ACCOUNTID = ? AND " KV_LIVE_ROWS),
                                           {page, kv::Clock::now(), AccountID()});
        });
        // No row updated means the account is gone or no longer live.
        if (written == 0) {
            ShowError(QStringLiteral("This account is no longer there."), this);
            return false;
        }
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), this);
        return false;
    }
    // Recorded so that a second Open of the same address does not write again.
    shown_ = page;
    return true;
}

bool TfrmConnect::cxButton1Click() {
    if (AccountID().isEmpty()) {
        ShowMessage(QStringLiteral("Please choose the account whose institution you want to connect to."), this);
        cbAccount->setFocus();
        return false;
    }
    const QString page = edInstitution->text().trimmed();
    if (page.isEmpty()) {
        ShowMessage(QStringLiteral("Please enter the website URL of the institution."), this);
        return false;
    }
    // Gives nothing for an address this window may not open, such as one with a scheme other than
    // http or https.
    const std::optional<QUrl> url = WebPageUrl(page, true);
    if (!url) {
        ShowMessage(QStringLiteral("Only a web address (http or https) can be opened."), this);
        return false;
    }
    // Checked on the trimmed text that would be stored, which is never cut: with a width of 80, an
    // 81-character address is refused.
    if (page.size() > homePageWidth_) {
        ShowMessage(QStringLiteral("This address is too long: an account keeps at most %1 characters for its "
                                   "institution's website.")
                        .arg(homePageWidth_),
                    this);
        return false;
    }
    // The address is stored before it is opened; if storing fails, nothing opens and the window
    // stays open.
    if (!StoreHomePage(page)) return false;
    ShellOpen(*url);
    accept();
    return true;
}

} // namespace kv::desktop
