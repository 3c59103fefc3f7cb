// Access keys of the desktop's dialogs, in English, German and French: every
// button and labelled control has one, none doubled in a window, and Alt+key
// presses it; the key alone presses nothing, wherever the focus is.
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
#include "desktop/platform/Dialogs.h"
#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Translation.h"
#include "desktop/program/ProgramEntry.h"
#include "desktop/widgets/GroupedGrid.h"

#include "MainFormFixture.h"

#include "IniFile.h"
#include "data/Datamod.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include <functional>

using namespace kv::desktop;
using namespace kv::desktop::test;
using kv::Money;

namespace {

// The account that the split, connect, reconcile and import windows open on, and that firstRow
// reads from.
const QString kChecking = QStringLiteral("261001080000000001");

// AccessKeyAt gives the position of the key marker in the caption, or a negative value when there
// is none; removing that one character leaves the caption as the user sees it.
QString Plain(QString text) {
    const int at = AccessKeyAt(text);
    if (at >= 0) text.remove(at, 1);
    return text;
}

// The controls a window shows that take a key: buttons with a caption and
// labels that name a control; those Return or Escape press need none.
// missing: those without a key that have a letter no other control holds.
QList<QWidget *> Keyed(QWidget *window, QStringList &missing) {
    // out collects the controls that have a key, none the ones that need a key but have none.
    QList<QWidget *> out, none;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        // Controls of nested windows, and hidden ones, are checked in their own window, or not at
        // all.
        if (w->window() != window || !w->isVisible()) continue;
        if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            if (b->text().isEmpty()) continue;
            auto *p = qobject_cast<QPushButton *>(b);
            auto *box = qobject_cast<QDialogButtonBox *>(b->parentWidget());
            // The default button and the button box's reject and Ok buttons are skipped.
            if ((p && p->isDefault()) || (box && (box->buttonRole(b) == QDialogButtonBox::RejectRole ||
                                                  box->standardButton(b) == QDialogButtonBox::Ok)))
                continue;
        } else if (auto *l = qobject_cast<QLabel *>(w); !l || !l->buddy() || l->text().isEmpty()) {
            // Labels without a buddy or without text, and every control that is neither a button
            // nor a label, need no key.
            continue;
        }
        (AccessKeyOf(w).isNull() ? none : out) << w;
    }
    // A control without a key is reported only when a letter or digit of its caption, lower-cased,
    // is not already a key in use; a control whose letters are all taken passes.
    QSet<QChar> used;
    for (QWidget *w : out) used.insert(AccessKeyOf(w));
    for (QWidget *w : none)
        for (QChar c : w->property("text").toString())
            if (c.isLetterOrNumber() && !used.contains(c.toLower())) {
                // The object name goes with the caption, so a failure points to the control.
                missing << (w->objectName() + u' ' + w->property("text").toString());
                break;
            }
    return out;
}

// A key as typed: Alt+key (alt) or the key alone, with its text.
void Press(QWidget *to, QChar key, bool alt) {
    // Qt's key codes for letters equal their upper-case Unicode values, so a 'g' is sent as
    // Qt::Key_G with the text "g", and with Alt only when alt is set.
    QTest::sendKeyEvent(QTest::Click, to, Qt::Key(key.toUpper().unicode()), QString(key),
                        alt ? Qt::AltModifier : Qt::NoModifier);
}

// Waits for what a pressed button does (Alt+key presses it as a click would, animated).
bool Until(const std::function<bool()> &done) { return QTest::qWaitFor(done, 60000); }

// Starts the program's main window in a chosen language, using the locale files of the build that
// KESTROVA_LOCALEFOLDER names, and keeps it in form.
class DialogAccessKeysTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        RegisterTranslationExclusions();
        qputenv("KESTROVA_LOCALEFOLDER", QByteArray(KV_DESKTOP_LOCALE));
        QDir().mkpath(GetAppPath("Datamain"));
    }
    void TearDown() override {
        // The main window goes before the language is reset, so none of its windows outlives the
        // language it was made in.
        form.reset();
        ResetLanguage();
        qunsetenv("KESTROVA_LOCALEFOLDER");
    }
    void startIn(int language) {
        // The language is read from Kestrova.ini under this computer's name, so it must be written
        // before the window starts.
        kv::platform::IniFile(GetAppPath("Datamain") + "/Kestrova.ini")
            .WriteInteger("Languages", GetMyComputername(), language);
        form = startedForm(road);
        ASSERT_TRUE(form);
    }
    QString firstRow() {
        // The earliest transaction of kChecking, by date, for windows that open on an existing
        // row.
        return dataFile(form->DM)
            .scalar(QStringLiteral("SELECT FIRST 1 TRANS_ID FROM PERSONAL WHERE ACCOUNTID = ? ORDER BY TRANSDATE"),
                    {kChecking})
            .toString();
    }
    // Shown, and the keys go to it (the main window may take them back once
    // more as its start settles).
    void showActive(QDialog &d) {
        d.show();
        // Polls for up to 60 s and asks for activation again on each try, because the main window
        // may take the focus back; done only when the focus is inside d.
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
        // Returns the first control of type W whose caption, without its key marker, equals text,
        // or nullptr; the callers pass each language's own caption.
        for (W *w : window->findChildren<W *>())
            if (Plain(w->text()) == text) return w;
        return nullptr;
    }

    Road road;
    std::unique_ptr<TMainForm> form;
};

TEST_F(DialogAccessKeysTest, EveryDialogsControlsHaveKeysOfTheirOwnInEnglishGermanAndFrench) {
    // A fresh main window for each language; it is reset at the end of the loop body.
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
        // Each window is made only when its turn comes, under the main window started in this
        // language.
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
        // Shows the window and lets events run first, because Keyed skips controls that aren't
        // visible.
        auto check = [](QDialog &d, const char *name) {
            SCOPED_TRACE(name);
            d.show();
            QApplication::processEvents();
            QStringList missing;
            const QList<QWidget *> keyed = Keyed(&d, missing);
            // No control may lack a key while one of its letters is still free.
            EXPECT_EQ(missing, QStringList());
            QHash<QChar, QString> holders;
            for (QWidget *w : keyed) {
                const QString caption = w->property("text").toString();
                const QChar key = AccessKeyOf(w);
                // Two controls of one window sharing a key fail, naming both captions.
                EXPECT_FALSE(holders.contains(key))
                    << caption.toStdString() << " and " << holders.value(key).toStdString();
                holders.insert(key, caption);
                // The key is a letter of the caption as shown.
                EXPECT_TRUE(Plain(caption).contains(key, Qt::CaseInsensitive)) << caption.toStdString();
            }
            // Hidden again before the next window is shown, so only one dialog is open at a time.
            d.hide();
        };
        for (const Case &c : cases) {
            auto d = c.make();
            check(*d, c.name);
        }
        // The category list belongs to the main window, so it is checked as the window holds it
        // rather than made new.
        check(*f->CatList(), "category list");
        // Window first, then language, so that the next startIn begins from nothing.
        form.reset();
        ResetLanguage();
    }
}

TEST_F(DialogAccessKeysTest, AltAndTheKeyPressAButtonAndTheKeyAloneNeverInEnglishAndGerman) {
    struct Case {
        int language;
        const char *allDay, *subject;
    };
    // Each case carries the captions in its own language, to find the controls by text.
    for (const Case &c : {Case{17, "All day event", "Subject:"}, Case{25, "Ganztägig", "Betreff:"}}) {
        SCOPED_TRACE(c.language);
        startIn(c.language);
        TMainForm *f = form.get();
        {
            // The event editor: Alt+key toggles the check box, a label's key
            // gives its field the focus.
            TfrmEventEditor editor(TCalendarEvent{}, f);
            showActive(editor);
            // fromUtf8 because the German captions hold letters outside ASCII.
            auto *allDay = captioned<QCheckBox>(&editor, QString::fromUtf8(c.allDay));
            ASSERT_TRUE(allDay);
            ASSERT_FALSE(AccessKeyOf(allDay).isNull());
            const bool was = allDay->isChecked();
            // Sent to the window with Alt; the press is animated, so Until waits for the box to
            // change.
            Press(&editor, AccessKeyOf(allDay), true);
            EXPECT_TRUE(Until([&] { return allDay->isChecked() != was; }));
            auto *subject = captioned<QLabel>(&editor, QString::fromUtf8(c.subject));
            ASSERT_TRUE(subject);
            ASSERT_FALSE(AccessKeyOf(subject).isNull());
            // Sent to the focus widget, where a user's keys go, to show that a label's key moves
            // the focus to its buddy.
            Press(QApplication::focusWidget(), AccessKeyOf(subject), true);
            EXPECT_EQ(QApplication::focusWidget(), subject->buddy());
            // The key alone, the focus on a button: nothing is pressed.
            int recurrences = 0;
            // Pressing the button then counts a call and returns Rejected instead of opening a
            // modal recurrence window that would block the test.
            editor.ExecRecurrence = [&recurrences](TfrmRecurrenceEditor &) {
                ++recurrences;
                return int(QDialog::Rejected);
            };
            auto *recurrence = editor.findChild<QPushButton *>(QStringLiteral("btnRecurrence"));
            ASSERT_TRUE(recurrence);
            EXPECT_TRUE(Plain(recurrence->text()).contains(AccessKeyOf(recurrence), Qt::CaseInsensitive));
            const bool now = allDay->isChecked();
            recurrence->setFocus();
            // The check box's key and the button's own key, both without Alt, sent to the focused
            // button.
            Press(recurrence, AccessKeyOf(allDay), false);
            Press(recurrence, AccessKeyOf(recurrence), false);
            QApplication::processEvents();
            EXPECT_EQ(allDay->isChecked(), now);
            EXPECT_EQ(recurrences, 0);
            // The focus must not have moved either.
            EXPECT_EQ(QApplication::focusWidget(), recurrence);
            // Alt and the key, the focus anywhere: it presses.
            Press(recurrence, AccessKeyOf(recurrence), true);
            // The same key with Alt presses the button even though the focus is on it.
            EXPECT_TRUE(Until([&] { return recurrences == 1; }));
            editor.reject();

            // The split editor: Alt+key of "Add line" adds a line.
            TfrmSplit split(f->DM, f->Services(), kChecking, firstRow(), f);
            showActive(split);
            // Lines already in the split, so the check counts just the one added.
            const int lines = split.Lines().recordCount();
            QPushButton *add = split.findChild<QPushButton *>(QStringLiteral("dxBarAddLine"));
            ASSERT_TRUE(add);
            ASSERT_FALSE(AccessKeyOf(add).isNull());
            Press(QApplication::focusWidget(), AccessKeyOf(add), true);
            EXPECT_TRUE(Until([&] { return split.Lines().recordCount() == lines + 1; }));
            // In a text box the key alone is typed, not pressed.
            split.OrigTotal()->setFocus();
            // Without Alt, in a text box, the key is plain typing, so the line count stays at
            // lines + 1.
            Press(split.OrigTotal(), AccessKeyOf(add), false);
            QApplication::processEvents();
            EXPECT_EQ(split.Lines().recordCount(), lines + 1);
            split.reject();
        } // the windows go before the main window that holds them
        form.reset();
        ResetLanguage();
    }
}

// Letters typed into a window as it opens (the split editor once "Add line"
// is pressed): the caret is in the box where typing is the task, the text
// lands there, and no letter presses a control, not even a control's own key;
// nothing is stored.
TEST_F(DialogAccessKeysTest, LettersTypedAsAWindowOpensLandInItsBoxAndPressNothing) {
    startIn(17);
    TMainForm *f = form.get();
    TScriptedDialogs dialogs;
    TScopedDialogs scoped(dialogs);
    kv::db::Connection &db = dataFile(f->DM);
    // Every row of the tables these windows could change, fields joined by '|', compared as a
    // whole before and after typing.
    auto stored = [&db] {
        QStringList all;
        for (const char *sql : {"SELECT ACCOUNTID, TRANS_ID, AMOUNT, CATID, CATEGORY, PAYEE, MEMO FROM PERSONAL ORDER BY 1, 2",
                                "SELECT SPLITID, TRANS_ID, AMOUNT, CATID FROM PERSONALSPLIT ORDER BY 1",
                                "SELECT ACCOUNTID, ENDBALANCE, SWOPONIMPORT, DL_FILE, HOMEPAGE FROM ACCOUNTS ORDER BY 1",
                                "SELECT CATID, TYPE, CATEGORY FROM CATEGORY ORDER BY 1", "SELECT RULEID, CATID, SEARCHSTR FROM IMPORTRULES ORDER BY 1",
                                "SELECT IMPORTID FROM IMPORT ORDER BY 1"})
            for (const QVariantList &r : db.rows(QString::fromLatin1(sql))) {
                QStringList fields;
                for (const QVariant &v : r) fields << v.toString();
                all << fields.join(u'|');
            }
        return all;
    };
    // Every key the window's shown controls have.
    auto keysOf = [](QWidget *window) {
        // Each key once, in the order the children are found, so every one of them is typed.
        QString keys;
        for (QWidget *c : window->findChildren<QWidget *>())
            if (c->window() == window && c->isVisible())
                if (const QChar key = AccessKeyOf(c); !key.isNull() && !keys.contains(key)) keys += key;
        return keys;
    };
    // Collects what the category list's typed search holds each time the split editor asks for a
    // category.
    QString typedOnCategory;
    int questions = 0;
    struct Case {
        const char *name;
        std::function<std::unique_ptr<QDialog>()> make;
        std::function<QWidget *(QDialog &)> box;     // where the caret is and the text lands
        std::function<QString(QDialog &)> landed;    // the text the window took
        std::function<bool(QDialog &)> asItWas;      // the window's own state, nothing pressed
        const char *before, *after;                  // typed around the window's keys
    };
    const Case cases[] = {
        {"split editor after Add line",
         [&]() -> std::unique_ptr<QDialog> {
             auto split = std::make_unique<TfrmSplit>(f->DM, f->Services(), kChecking, firstRow(), f);
             // Records the typed search and chooses no category, so the line is left as it was.
             split->ChooseCategory = [&typedOnCategory](QWidget *, const QString &) {
                 typedOnCategory += CatListTypedSearch();
                 return std::optional<TCategoryChoice>();
             };
             // Counts each adjustment question and answers no.
             split->AskAdjust = [&questions](Money, Money) {
                 ++questions;
                 return false;
             };
             return split;
         },
         [](QDialog &d) -> QWidget * { return static_cast<TfrmSplit &>(d).Grid()->View(); },
         [&typedOnCategory](QDialog &) { return typedOnCategory; },
         [&questions](QDialog &d) {
             auto &split = static_cast<TfrmSplit &>(d);
             // One line, no question asked, and the caret in the Sub Category column.
             return split.Lines().recordCount() == 1 && questions == 0 &&
                    split.Grid()->View()->currentIndex().column() == split.Column(QStringLiteral("Sub Category"));
         },
         "Groceries", ""},
        {"import rule window", [&] { return std::make_unique<TfrmImportRule>(f->DM, f->Services(), f); },
         [](QDialog &d) -> QWidget * { return static_cast<TfrmImportRule &>(d).cxSearch; },
         [](QDialog &d) { return static_cast<TfrmImportRule &>(d).cxSearch->currentText(); },
         [](QDialog &d) { return static_cast<TfrmImportRule &>(d).Tabs->currentIndex() == 0; }, "Groceries", ""},
        {"import window",
         [&] { return std::make_unique<TfrmImportQIF>(f->DM, f->Services(), QDir::tempPath(), kChecking, f); },
         [](QDialog &d) -> QWidget * { return static_cast<TfrmImportQIF &>(d).QIFFile; },
         [](QDialog &d) { return static_cast<TfrmImportQIF &>(d).QIFFile->text(); },
         [](QDialog &d) {
             auto &w = static_cast<TfrmImportQIF &>(d);
             return !w.chkSwop->isChecked() && w.Pages->currentIndex() == 0;
         },
         "/home/sue/Downloads/", ".qif"},
    };
    // Taken once, before any case, so every case compares with the stored state as it was at the
    // start.
    const QStringList before = stored();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        typedOnCategory.clear();
        questions = 0;
        std::unique_ptr<QDialog> d = c.make();
        showActive(*d);
        // The split editor is checked just after Add line, the moment the new line opens.
        if (auto *split = qobject_cast<TfrmSplit *>(d.get())) {
            auto *add = split->findChild<QPushButton *>(QStringLiteral("dxBarAddLine"));
            ASSERT_TRUE(add);
            Press(QApplication::focusWidget(), AccessKeyOf(add), true);
            ASSERT_TRUE(Until([&] { return split->Lines().recordCount() == 1; }));
        }
        QApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), c.box(*d));
        // For example, "Groceries", then every key of the window, then nothing after it for the
        // split editor.
        const QString typed = QString::fromLatin1(c.before) + keysOf(d.get()) + QString::fromLatin1(c.after);
        // More than two keys, so the typed text really holds several of the window's keys.
        EXPECT_GT(keysOf(d.get()).size(), 2);
        for (QChar ch : typed) {
            // A popup that is open, such as the category list, takes the keys before the focus
            // widget does.
            QWidget *to = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::focusWidget();
            ASSERT_TRUE(to);
            // Each character is sent without a modifier, as a user would type it.
            QTest::keyClick(to, ch.toLatin1());
        }
        QApplication::processEvents();
        // Every character must land, the window's keys included.
        EXPECT_EQ(c.landed(*d), typed);
        // The window's own state shows that no key pressed anything.
        EXPECT_TRUE(c.asItWas(*d));
        EXPECT_TRUE(d->isVisible());
        // No message box was shown.
        EXPECT_EQ(dialogs.asked.size(), 0u);
        EXPECT_EQ(stored(), before);
        // Closed first, so no popup is left after the window goes.
        if (QWidget *popup = QApplication::activePopupWidget()) popup->close();
        d->reject();
    }
}

} // namespace
