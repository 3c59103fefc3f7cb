/*
 * Builds the guidance pages and the page-list entries that create them. Each entry pairs the
 * page's object name, caption and help page with a factory lambda. The host calls that lambda with
 * the entry itself, so the page takes its caption from it. The text lines and the button caption
 * are fixed inside the lambda. The page lays out a column of centred texts under its caption, with
 * one button whose click calls the host's NewAccount.
 */
#include "desktop/pages/accounts/AccountGuidePages.h"

#include "desktop/pages/PlaceholderPage.h"
#include "desktop/pages/PageHost.h"
#include "desktop/pages/Pages.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::desktop {

TAccountGuidePage::TAccountGuidePage(TPageHost &host, const TPageEntry &entry, const QStringList &lines,
                                     const QString &button, QWidget *parent)
    : TPageBase(host, entry.ObjectName, entry.Caption, entry.HelpPage, parent) {
    auto *l = new QVBoxLayout(this);
    // A stretch of 1 above and 2 below gives a third of the spare height to the top and two thirds
    // to the bottom, so the block sits above the middle.
    l->addStretch(1);
    l->addWidget(NewPageCaption(this, entry.Caption));
    for (const QString &line : lines) {
        auto *label = new QLabel(line, this);
        label->setAlignment(Qt::AlignCenter);
        // With word wrap, a long line breaks at the page's width instead of widening the page.
        label->setWordWrap(true);
        l->addWidget(label);
    }
    button_ = new QPushButton(button, this);
    button_->setObjectName(QStringLiteral("btnCreateAccount"));
    l->addWidget(button_, 0, Qt::AlignHCenter);
    l->addStretch(2);
    // The page is the context object, so the connection ends when the page is destroyed.
    connect(button_, &QPushButton::clicked, this, [this] { Host().NewAccount(); });
}

// The button is offered as the widget that takes focus, so Space on a fresh page runs NewAccount.
QWidget *TAccountGuidePage::DefaultFocus() { return button_; }

TPageEntry NoAccountsPageEntry() {
    return {QString::fromLatin1(kNoAccountsPage), QStringLiteral("Welcome"), QStringLiteral("Home.html"),
            [](TPageHost &host, const TPageEntry &e, QWidget *parent) -> TPageBase * {
                return new TAccountGuidePage(host, e,
                                             {QStringLiteral("This data file has no accounts yet."),
                                              QStringLiteral("Start with the account your money is in.")},
                                             QStringLiteral("Click here to create  a bank account"), parent);
            }};
}

TPageEntry MoreAccountsPageEntry() {
    return {QString::fromLatin1(kMoreAccountsPage), QStringLiteral("You have created one or more accounts"),
            QStringLiteral("Home.html"), [](TPageHost &host, const TPageEntry &e, QWidget *parent) -> TPageBase * {
                return new TAccountGuidePage(
                    host, e,
                    {QStringLiteral("What now?"), QStringLiteral("click on one of the accounts on the left to display the details"),
                     QStringLiteral("You can create another account by clicking on the button below or")},
                    QStringLiteral("Click here to create  an account"), parent);
            }};
}

} // namespace kv::desktop
