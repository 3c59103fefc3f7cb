#pragma once
// The translation layer: GNU gettext message catalogues (.mo files), one per
// language, the catalogue name being the language name. The catalogue of
// language Name is <LocaleFolder>/<Name>/LC_MESSAGES/default.mo; LocaleFolder
// is the setting "LocaleFolder", by default the program folder + "/locale".
// A missing or unreadable catalogue translates nothing (texts stay as written).
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QRegularExpression>
#include <QString>

class QObject;
class QComboBox;
class QListWidget;
class QTabBar;
class QWidget;

namespace kv::desktop {

// The messages of one .mo file (either byte order). Plural forms are keyed by
// their singular text and give the first translation.
class TMoCatalogue {
public:
    // False (and no messages) when the file is missing or not a valid catalogue.
    bool Load(const QString &fileName);
    // The translation of msgid, or msgid itself. A msgid with an access key
    // ("&File") not in the catalogue is looked up without it ("File"), and the
    // translation takes an access key (WithAccessKey: "&Datei").
    QString Translate(const QString &msgid) const;
    // A text the program composed of its own words and names, figures or
    // files: translated whole when the catalogue has it, else by the
    // catalogue text with places (%1 to %9) it fits, the places keeping what
    // they hold; the text itself when none fits.
    QString TranslateComposed(const QString &text) const;
    int Count() const { return int(messages_.size()); }

private:
    struct TPattern {
        QRegularExpression match;
        QList<int> places; // the place number of each captured group
        qsizetype literal = 0; // characters outside the places
        QString translation;
    };
    QHash<QString, QString> messages_;
    QList<TPattern> patterns_; // the most literal text first
};

// Where the access key's "&" of a caption stands ("&&" is a plain "&"); -1
// when it has none.
int AccessKeyAt(const QString &text);
// The caption with an access key: as it is when it has one; else "&" before
// `preferred` (any case) where it starts a word, else where it stands first,
// else before the first letter or digit.
QString WithAccessKey(const QString &text, QChar preferred);

QString LocaleFolder();
QString CatalogueFile(const QString &language);

// Puts the catalogue of the language in force ("" puts none).
void UseLanguage(const QString &language);
// The language last put in force.
QString UsedLanguage();
// msgid translated by the catalogue in force.
QString Translate(const QString &msgid);
// A message as a message box shows it, by the catalogue in force: each of
// its lines (CR and LF kept) translated as TMoCatalogue::TranslateComposed.
QString TranslateMessage(const QString &text);
// Translates the texts of obj and its children (window titles, texts, titles,
// tool tips, placeholder texts, status tips, tab texts). The text as written is
// remembered, so translating again with another language starts from it.
// Objects of an ignored class (or one derived from it), with everything they
// hold, are not translated, but for what the program marked as its own in
// them (TranslateItems, the day and month names of a date box or calendar,
// UseLanguageLocale); nor is an ignored property of a class. Item views'
// column headers are their models' to translate.
void TranslateComponent(QObject *obj);
// The items of a combo box whose items are the program's own texts (not the
// user's or a file's): TranslateComponent translates them too, also where
// combo boxes are otherwise left alone.
void TranslateItems(QComboBox *combo);
void TranslateItems(QListWidget *list);
// The locale of the language put in force (German: de_DE, French: fr_FR, by
// the language's name); the default locale for English or none. Date boxes,
// date navigators and widgets given UseLanguageLocale take their day and
// month names from it when a window is translated.
QLocale LanguageLocale();
void UseLanguageLocale(QWidget *w);
// Month names as the desktop shows them: those of the language put in force,
// or, with English or none, the data file's own (fileNames, twelve of them;
// the default locale's when it has none).
QStringList ShownMonthNames(const QStringList &fileNames, bool longForm);
// The text of tab index as written in the code (before any translation); code
// that finds a tab by its text compares this.
QString TabSourceText(const QTabBar *tabs, int index);
void IgnoreClass(const QByteArray &className);
// A widget whose texts the program sets itself, already in the language
// (composed of translated parts and data): TranslateComponent leaves its own
// texts alone (not its children's).
void SetsOwnTexts(QObject *obj);
void IgnoreClassProperty(const QByteArray &className, const QByteArray &property);

} // namespace kv::desktop
