// Access keys of the desktop's dialogs, in English, German and French: every button
// and labelled control has one, none doubled in a window, and Alt+key (or the
// key alone on a button) presses it.
#include "desktop/dialogs/about/About.h"
#include "desktop/dialogs/accounts/AccountStore.h"
#include "desktop/dialogs/accounts/EditAccount.h"
#include "desktop/dialogs/calculators/LoanCalculator.h"
#include "desktop/dialogs/calculators/MortgageCalculator.h"
#include "desktop/dialogs/calculators/VatCalculator.h"
#include "desktop/dialogs/categories/CatList.h"
#include "desktop/dialogs/categories/DeleteCategories.h"
#include "desktop/dialogs/categories/MainCat.h"
#include "desktop/dialogs/events/EventEditor.h"
#include "desktop/dialogs/events/RecurrenceEditor.h"
#include "desktop/dialogs/export/UExport.h"
#include "desktop/dialogs/import/ImportQIF.h"
#include "desktop/dialogs/import/ImportRule.h"
#include "desktop/dialogs/import/ImportRuleList.h"
#include "desktop/dialogs/internet/UConnect.h"
#include "desktop/dialogs/reconcile/Reconcile.h"
#include "desktop/dialogs/splits/SplitEditor.h"
#include "desktop/dialogs/users/UPassword.h"
#include "desktop/pages/budget/BalanceHow.h"
#include "desktop/platform/AccessKeys.h"
#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Translation.h"
#include "desktop/program/ProgramEntry.h"
#include "desktop/widgets/GroupedGrid.h"

#include "MainFormFixture.h"

#include "IniFile.h"
#include "data/Datamod.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>

#include <functional>

using namespace kv::desktop;
using namespace kv::desktop::test;

namespace {

const QString kChecking = QStringLiteral("261001080000000001");

QString Plain(QString text) {
    const int at = AccessKeyAt(text);
    if (at >= 0) text.remove(at, 1);
    return text;
}

// The controls a window shows that take a key: buttons with a caption and
// labels that name a control; those Return or Escape press need none.
// missing: those without a key that have a letter no other control holds.
QList<QWidget *> Keyed(QWidget *window, QStringList &missing) {
    QList<QWidget *> out, none;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (w->window() != window || !w->isVisible()) continue;
        if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            if (b->text().isEmpty()) continue;
            auto *p = qobject_cast<QPushButton *>(b);
            auto *box = qobject_cast<QDialogButtonBox *>(b->parentWidget());
            if ((p && p->isDefault()) || (box && (box->buttonRole(b) == QDialogButtonBox::RejectRole ||
                                                  box->standardButton(b) == QDialogButtonBox::Ok)))
                continue;
        } else if (auto *l = qobject_cast<QLabel *>(w); !l || !l->buddy() || l->text().isEmpty()) {
            continue;
        }
        (AccessKeyOf(w).isNull() ? none : out) << w;
    }
    QSet<QChar> used;
    for (QWidget *w : out) used.insert(AccessKeyOf(w));
    for (QWidget *w : none)
        for (QChar c : w->property("text").toString())
            if (c.isLetterOrNumber() && !used.contains(c.toLower())) {
                missing << (w->objectName() + u' ' + w->property("text").toString());
                break;
            }
    return out;
}

// A key as typed: Alt+key (alt) or the key alone, with its text.
void Press(QWidget *to, QChar key, bool alt) {
    QTest::sendKeyEvent(QTest::Click, to, Qt::Key(key.toUpper().unicode()), QString(key),
                        alt ? Qt::AltModifier : Qt::NoModifier);
}

// Waits for what a pressed button does (Alt+key presses it as a click would, animated).
bool Until(const std::function<bool()> &done) { return QTest::qWaitFor(done, 60000); }

class DialogAccessKeysTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        RegisterTranslationExclusions();
        qputenv("KESTROVA_LOCALEFOLDER", QByteArray(KV_DESKTOP_LOCALE));
        QDir().mkpath(GetAppPath("Datamain"));
    }
    void TearDown() override {
        form.reset();
        ResetLanguage();
        qunsetenv("KESTROVA_LOCALEFOLDER");
    }
    void startIn(int language) {
        kv::platform::IniFile(GetAppPath("Datamain") + "/Kestrova.ini")
            .WriteInteger("Languages", GetMyComputername(), language);
        form = startedForm(road);
        ASSERT_TRUE(form);
    }
    QString firstRow() {
        return dataFile(form->DM)
            .scalar(QStringLiteral("SELECT FIRST 1 TRANS_ID FROM PERSONAL WHERE ACCOUNTID = ? ORDER BY TRANSDATE"),
                    {kChecking})
            .toString();
    }
    // Shown, and the keys go to it (the main window may take them back once
    // more as its start settles).
    void showActive(QDialog &d) {
        d.show();
        ASSERT_TRUE(QTest::qWaitFor(
            [&d] {
                if (!d.isActiveWindow()) d.activateWindow();
                return d.isActiveWindow() && QApplication::focusWidget() && QApplication::focusWidget()->window() == &d;
            },
            60000));
    }
    // The control of window whose caption (without its key) is text.
    template <class W>
    W *captioned(QWidget *window, const QString &text) {
        for (W *w : window->findChildren<W *>())
            if (Plain(w->text()) == text) return w;
        return nullptr;
    }

    Road road;
    std::unique_ptr<TMainForm> form;
};

TEST_F(DialogAccessKeysTest, EveryDialogsControlsHaveKeysOfTheirOwnInEnglishGermanAndFrench) {
    for (int language : {17, 25, 22}) {
        SCOPED_TRACE(language);
        startIn(language);
        TMainForm *f = form.get();
        const QString row = firstRow();
        const QString folder = QDir::tempPath();
        struct Case {
            const char *name;
            std::function<std::unique_ptr<QDialog>()> make;
        };
        const Case cases[] = {
            {"split editor", [&] { return std::make_unique<TfrmSplit>(f->DM, f->Services(), kChecking, row, f); }},
            {"event editor", [&] { return std::make_unique<TfrmEventEditor>(TCalendarEvent{}, f); }},
            {"recurrence", [&] { return std::make_unique<TfrmRecurrenceEditor>(QDate(2026, 1, 5), std::nullopt, f); }},
            {"account editor",
             [&] {
                 return std::make_unique<TfrmEditAccount>(f->DM, f->Services(), NewAccountEdit(),
                                                          QStringLiteral("New Account"), f);
             }},
            {"connect", [&] { return std::make_unique<TfrmConnect>(f->DM, kChecking, f); }},
            {"reconcile", [&] { return std::make_unique<TfrmReconcile>(f->DM, kChecking, f->Services(), f); }},
            {"import", [&] { return std::make_unique<TfrmImportQIF>(f->DM, f->Services(), folder, kChecking, f); }},
            {"import rules", [&] { return std::make_unique<TfrmImportRules>(f->DM, f->Services(), f); }},
            {"import rule", [&] { return std::make_unique<TfrmImportRule>(f->DM, f->Services(), f); }},
            {"export", [&] { return std::make_unique<TfrmExport>(dataFile(f->DM), f->Services().Formats(), f); }},
            {"vat", [&] { return std::make_unique<TfrmVatCalculator>(f->Services(), f); }},
            {"loan", [&] { return std::make_unique<TfrmLoanCalculator>(f->Services(), f); }},
            {"mortgage", [&] { return std::make_unique<TfrmMortgageCalculator>(f->Services(), f); }},
            {"savings", [&] { return std::make_unique<TfrmSavingsCalculator>(f->Services(), f); }},
            {"category", [&] { return std::make_unique<TfrmMainCat>(QStringList{QStringLiteral("Expenses")}, f); }},
            {"clean-up", [&] { return std::make_unique<TfrmDeleteCategories>(dataFile(f->DM), f); }},
            {"password", [&] { return std::make_unique<TfrmPassword>(f); }},
            {"about", [&] { return std::make_unique<TAboutBox>(f); }},
            {"balance how", [&] { return std::make_unique<TfrmBalanceHow>(f); }},
        };
        auto check = [](QDialog &d, const char *name) {
            SCOPED_TRACE(name);
            d.show();
            QApplication::processEvents();
            QStringList missing;
            const QList<QWidget *> keyed = Keyed(&d, missing);
            EXPECT_EQ(missing, QStringList());
            QHash<QChar, QString> holders;
            for (QWidget *w : keyed) {
                const QString caption = w->property("text").toString();
                const QChar key = AccessKeyOf(w);
                EXPECT_FALSE(holders.contains(key))
                    << caption.toStdString() << " and " << holders.value(key).toStdString();
                holders.insert(key, caption);
                // The key is a letter of the caption as shown.
                EXPECT_TRUE(Plain(caption).contains(key, Qt::CaseInsensitive)) << caption.toStdString();
            }
            d.hide();
        };
        for (const Case &c : cases) {
            auto d = c.make();
            check(*d, c.name);
        }
        check(*f->CatList(), "category list");
        form.reset();
        ResetLanguage();
    }
}

TEST_F(DialogAccessKeysTest, AltAndTheKeyPressAButtonInEnglishAndGerman) {
    struct Case {
        int language;
        const char *allDay, *subject;
    };
    for (const Case &c : {Case{17, "All day event", "Subject:"}, Case{25, "Ganztägig", "Betreff:"}}) {
        SCOPED_TRACE(c.language);
        startIn(c.language);
        TMainForm *f = form.get();
        {
            // The event editor: Alt+key toggles the check box, a label's key
            // gives its field the focus.
            TfrmEventEditor editor(TCalendarEvent{}, f);
            showActive(editor);
            auto *allDay = captioned<QCheckBox>(&editor, QString::fromUtf8(c.allDay));
            ASSERT_TRUE(allDay);
            ASSERT_FALSE(AccessKeyOf(allDay).isNull());
            const bool was = allDay->isChecked();
            Press(&editor, AccessKeyOf(allDay), true);
            EXPECT_TRUE(Until([&] { return allDay->isChecked() != was; }));
            auto *subject = captioned<QLabel>(&editor, QString::fromUtf8(c.subject));
            ASSERT_TRUE(subject);
            ASSERT_FALSE(AccessKeyOf(subject).isNull());
            Press(QApplication::focusWidget(), AccessKeyOf(subject), true);
            EXPECT_EQ(QApplication::focusWidget(), subject->buddy());
            // The key alone, the focus on a button: it presses.
            int recurrences = 0;
            editor.ExecRecurrence = [&recurrences](TfrmRecurrenceEditor &) {
                ++recurrences;
                return int(QDialog::Rejected);
            };
            auto *recurrence = editor.findChild<QPushButton *>(QStringLiteral("btnRecurrence"));
            ASSERT_TRUE(recurrence);
            EXPECT_TRUE(Plain(recurrence->text()).contains(AccessKeyOf(recurrence), Qt::CaseInsensitive));
            recurrence->setFocus();
            Press(recurrence, AccessKeyOf(allDay), false);
            EXPECT_EQ(allDay->isChecked(), was);
            recurrence->setFocus();
            Press(recurrence, AccessKeyOf(recurrence), false);
            EXPECT_EQ(recurrences, 1);
            editor.reject();

            // The split editor: Alt+key of "Add line" adds a line.
            TfrmSplit split(f->DM, f->Services(), kChecking, firstRow(), f);
            showActive(split);
            const int lines = split.Lines().recordCount();
            QPushButton *add = split.findChild<QPushButton *>(QStringLiteral("dxBarAddLine"));
            ASSERT_TRUE(add);
            ASSERT_FALSE(AccessKeyOf(add).isNull());
            Press(QApplication::focusWidget(), AccessKeyOf(add), true);
            EXPECT_TRUE(Until([&] { return split.Lines().recordCount() == lines + 1; }));
            // In a text box the key alone is typed, not pressed.
            split.OrigTotal()->setFocus();
            Press(split.OrigTotal(), AccessKeyOf(add), false);
            QApplication::processEvents();
            EXPECT_EQ(split.Lines().recordCount(), lines + 1);
            split.reject();
        } // the windows go before the main window that holds them
        form.reset();
        ResetLanguage();
    }
}

} // namespace
