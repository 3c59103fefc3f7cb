// A label, title or message box that shows a user's or a file's text shows it
// as it is: markup in an account name, a data file or user name, a payee or a
// message stays text (Qt::PlainText), never rich text.
#include "desktop/dialogs/import/ImportRule.h"
#include "desktop/dialogs/users/UPassword.h"
#include "desktop/pages/budget/HowDialog.h"
#include "desktop/pages/home/HomePage.h"
#include "desktop/platform/Dialogs.h"

#include "MainFormFixture.h"

#include "data/LiveRows.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>

using namespace kv::desktop;
using namespace kv::desktop::test;

namespace {

// The string mixes a tag and a script element, so rich-text rendering would change what is shown;
// only a plain-text label keeps it verbatim for the contains check in expectPlain.
const QString Markup = QStringLiteral("<b>Bold</b> <script>x()</script>");

// A label's text as given, shown as plain text.
void expectPlain(const QLabel *label, const QString &shows, const std::string &where) {
    // A failed ASSERT_TRUE returns only from expectPlain, so a null label fails that case and the
    // loop still checks the remaining cases.
    ASSERT_TRUE(label) << where;
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << where;
    // An empty expected text skips the content check and tests the format alone, for labels the
    // test fills with no text of its own.
    if (!shows.isEmpty()) EXPECT_TRUE(label->text().contains(shows)) << where << ": " << label->text().toStdString();
}

} // namespace

class PlainTextLabelsTest : public MainFormTest {};

TEST_F(PlainTextLabelsTest, UserAndFileTextIsNeverRichText) {
    const QString account = QStringLiteral("261001080000000001");
    {
        // The connection lives in its own scope, so it is closed before the form starts and reads
        // the renamed account.
        auto c = kv::test::connectTo(demo + QStringLiteral("/DATA.FDB"));
        c->execute(QStringLiteral("UPDATE ACCOUNTS SET NAME = ? WHERE ACCOUNTID = ?"), {Markup, account});
    }
    Road road;
    auto f = startedForm(road);
    ASSERT_TRUE(f);

    struct Case {
        const char *where;
        std::function<QList<const QLabel *>()> labels; // after the text reached them
        QString shows;
    };
    std::unique_ptr<TfrmPassword> logon;
    std::unique_ptr<TfrmImportRule> rule;
    QDialog how;
    // Each lambda first puts Markup into its widget and then returns the labels. logon, rule and
    // how are declared outside the lambdas, so the returned pointers stay valid while expectPlain
    // runs.
    const std::vector<Case> cases = {
        {"ribbon caption of an account",
         [&]() -> QList<const QLabel *> {
             f->GotoAccount(account);
             return {f->menuWidget()->findChild<QLabel *>(QStringLiteral("PanelAccount"))};
         },
         Markup},
        {"status bar panel",
         [&]() -> QList<const QLabel *> {
             f->SetPanelStatus(1, Markup);
             // The panel is found by its text, so when no label shows Markup the returned null
             // fails the case.
             for (QLabel *l : f->statusBar()->findChildren<QLabel *>())
                 if (l->text() == Markup) return {l};
             return {nullptr};
         },
         Markup},
        {"home page's file and user",
         [&]() -> QList<const QLabel *> {
             f->UserName = Markup;
             auto *home = qobject_cast<THomePage *>(f->Page(QStringLiteral("TabHome")));
             home->Refresh();
             return {home->FileLabel()};
         },
         Markup},
        {"logon's data file name",
         [&]() -> QList<const QLabel *> {
             logon = std::make_unique<TfrmPassword>();
             logon->lblAddressbook->setText(Markup);
             return {logon->lblAddressbook};
         },
         Markup},
        {"import rule's row",
         [&]() -> QList<const QLabel *> {
             rule = std::make_unique<TfrmImportRule>(dm, f->Services(), f.get());
             return {rule->lblDate, rule->lblPayee, rule->lblAmount};
         },
         QString()},
        {"budget's explanation",
         [&]() -> QList<const QLabel *> {
             BuildHowDialog(how, QStringLiteral("How"), Markup, {Markup, Markup});
             QList<const QLabel *> all;
             for (QLabel *l : how.findChildren<QLabel *>()) all << l;
             // The call must yield exactly three labels; any other count returns a single null
             // entry, so the case fails.
             return all.size() == 3 ? all : QList<const QLabel *>{nullptr};
         },
         Markup},
    };
    for (const Case &c : cases)
        for (const QLabel *l : c.labels()) expectPlain(l, c.shows, c.where);

    // The real message box: its text as given.
    bool seen = false;
    // The zero-delay timer runs inside the message box's modal event loop, after the box is the
    // active modal widget. Closing it with done lets Message return; if no box is found, seen
    // stays false and the check below fails.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) return;
        seen = true;
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->text(), Markup);
        box->done(QMessageBox::Ok);
    });
    TQtDialogs().Message(f.get(), QStringLiteral("Kestrova"), Markup, TMsgKind::Information, QMessageBox::Ok, QMessageBox::Ok);
    EXPECT_TRUE(seen);
    // No errors may be recorded in road across all the cases and the message box.
    EXPECT_EQ(road.errors, QStringList());
}
