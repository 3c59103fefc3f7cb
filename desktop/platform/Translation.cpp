/*
 * Translates the program's texts through one gettext catalogue held in file-level state.
 * UseLanguage replaces that catalogue and installs, once per application, a QTranslator that sends
 * tr() lookups to it. TranslateComponent walks an object tree and saves each text it handles, as
 * written, in a dynamic property before setting its translation, so a later pass under another
 * language starts from the saved text and not from the last translation. TMoCatalogue::Load fills
 * an exact-match table and a list of patterns built from entries with %1 to %9 places;
 * TranslateComposed tries those patterns when the exact lookup fails.
 */
#include "desktop/platform/Translation.h"

#include "KnownFolders.h"
#include "Settings.h"

#include <QAbstractButton>
#include <QAction>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QDockWidget>
#include <QTabBar>
#include <QTranslator>
#include <QPointer>
#include <QCoreApplication>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>
#include <QtEndian>

#include <algorithm>

namespace kv::desktop {

namespace {

TMoCatalogue g_catalogue;
QString g_usedLanguage;
// Matched with QObject::inherits, so a class derived from a listed one is ignored as well.
QList<QByteArray> g_ignoredClasses;
QList<QPair<QByteArray, QByteArray>> g_ignoredProperties;

bool Ignored(const QObject *obj) {
    for (const QByteArray &c : g_ignoredClasses)
        if (obj->inherits(c.constData())) return true;
    return false;
}

bool IgnoredProperty(const QObject *obj, const char *property) {
    for (const auto &p : g_ignoredProperties)
        if (p.second == property && obj->inherits(p.first.constData())) return true;
    return false;
}

// Texts as written are kept in dynamic properties named kvSource.<property>.
QByteArray SourceKey(const char *property) { return QByteArray("kvSource.") + property; }

// The first pass that finds a non-empty value stores it under SourceKey(property), and every pass
// translates from that stored text. Example: a label reading "Open" gets kvSource.text = "Open"
// and shows Translate("Open"); a second pass reads "Open" again, never the translation. A property
// that is invalid or empty is neither stored nor changed, so a text set later is still picked up
// by the next pass.
void TranslateProperty(QObject *obj, const char *property) {
    if (IgnoredProperty(obj, property)) return;
    const QByteArray key = SourceKey(property);
    QVariant source = obj->property(key.constData());
    if (!source.isValid()) {
        const QVariant now = obj->property(property);
        if (!now.isValid() || now.toString().isEmpty()) return;
        source = now;
        obj->setProperty(key.constData(), source);
    }
    obj->setProperty(property, Translate(source.toString()));
}

const char *const kItemsKey = "kvTranslateItems";
const char *const kItemSourcesKey = "kvSource.items";
const char *const kLocaleKey = "kvLanguageLocale";

// Sources are kept per tab position, so the saved text belongs to whatever tab stood at that index
// on the first pass.
QByteArray TabKey(int index) { return "kvSource.tab" + QByteArray::number(index); }

void TranslateTabs(QTabBar *tabs) {
    for (int i = 0; i < tabs->count(); ++i) {
        const QByteArray key = TabKey(i);
        QVariant source = tabs->property(key.constData());
        if (!source.isValid()) {
            source = tabs->tabText(i);
            tabs->setProperty(key.constData(), source);
        }
        tabs->setTabText(i, Translate(source.toString()));
    }
}

// The program's own texts in a widget whatever its class, also one whose
// texts are otherwise data (an ignored class): the items of a combo box
// marked by TranslateItems, and the day and month names of date boxes,
// calendars and widgets marked by UseLanguageLocale.
void TranslateMarked(QObject *obj) {
    if (auto *c = qobject_cast<QComboBox *>(obj); c && c->property(kItemsKey).toBool()) {
        QStringList sources = c->property(kItemSourcesKey).toStringList();
        // Item texts are captured only while no list is saved; the loop below stops at the shorter
        // of the current count and the saved list, so items added after the capture keep their
        // text as set.
        if (sources.isEmpty()) {
            for (int i = 0; i < c->count(); ++i) sources << c->itemText(i);
            c->setProperty(kItemSourcesKey, sources);
        }
        for (int i = 0; i < c->count() && i < sources.size(); ++i) c->setItemText(i, Translate(sources[i]));
    }
    if (auto *l = qobject_cast<QListWidget *>(obj); l && l->property(kItemsKey).toBool()) {
        QStringList sources = l->property(kItemSourcesKey).toStringList();
        if (sources.isEmpty()) {
            for (int i = 0; i < l->count(); ++i) sources << l->item(i)->text();
            l->setProperty(kItemSourcesKey, sources);
        }
        for (int i = 0; i < l->count() && i < sources.size(); ++i) l->item(i)->setText(Translate(sources[i]));
    }
    if (qobject_cast<QCalendarWidget *>(obj) || qobject_cast<QDateTimeEdit *>(obj) ||
        (obj->isWidgetType() && obj->property(kLocaleKey).toBool())) {
        auto *w = static_cast<QWidget *>(obj);
        // With no language or English the widget's own locale is cleared, so it takes the
        // inherited one again; otherwise it gets the locale matched to the language name.
        if (g_usedLanguage.isEmpty() || g_usedLanguage == u"English") w->unsetLocale();
        else w->setLocale(LanguageLocale());
    }
}

const char *const kOwnTextsKey = "kvOwnTexts";

void TranslateOne(QObject *obj) {
    // A widget marked by SetsOwnTexts is skipped entirely, combo items and locale included;
    // TranslateComponent still visits its children.
    if (obj->property(kOwnTextsKey).toBool()) return;
    // A tool button showing an action takes its texts from the action, which
    // is translated itself.
    if (auto *b = qobject_cast<QToolButton *>(obj); b && b->defaultAction()) return;
    if (obj->isWidgetType()) {
        auto *w = static_cast<QWidget *>(obj);
        // A widget that is both a window and a tool bar or dock gets windowTitle translated twice,
        // which is harmless since each call starts from the saved source.
        if (w->isWindow()) TranslateProperty(obj, "windowTitle");
        TranslateProperty(obj, "toolTip");
        TranslateProperty(obj, "statusTip");
    }
    if (qobject_cast<QAbstractButton *>(obj) || qobject_cast<QLabel *>(obj)) TranslateProperty(obj, "text");
    if (qobject_cast<QGroupBox *>(obj) || qobject_cast<QMenu *>(obj)) TranslateProperty(obj, "title");
    if (qobject_cast<QLineEdit *>(obj)) TranslateProperty(obj, "placeholderText");
    if (auto *a = qobject_cast<QAction *>(obj)) {
        TranslateProperty(a, "text");
        TranslateProperty(a, "toolTip");
        TranslateProperty(a, "statusTip");
    }
    // A tab widget's tabs are those of its tab bar, translated there.
    if (auto *t = qobject_cast<QTabBar *>(obj)) TranslateTabs(t);
    TranslateMarked(obj);
    // Titles of tool bars and docked panels, which are not windows of their own.
    if (qobject_cast<QToolBar *>(obj) || qobject_cast<QDockWidget *>(obj)) TranslateProperty(obj, "windowTitle");
}

// Texts passed through Qt's tr() go through the catalogue in force too.
class TCatalogueTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;
    // Context and disambiguation are ignored, so one source text gets one translation everywhere,
    // access-key fallback included. An unchanged text yields a null QString, which tells Qt's
    // lookup this translator has nothing for it.
    QString translate(const char *, const char *sourceText, const char * = nullptr, int = -1) const override {
        if (!sourceText) return {};
        const QString source = QString::fromUtf8(sourceText);
        const QString shown = g_catalogue.Translate(source);
        return shown == source ? QString() : shown;
    }
    bool isEmpty() const override { return false; }
};

void InstallCatalogueTranslator() {
    // Owned by the application: gone with it, installed again with the next.
    static QPointer<TCatalogueTranslator> installed;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || installed) return;
    installed = new TCatalogueTranslator(app);
    QCoreApplication::installTranslator(installed);
}

} // namespace

bool TMoCatalogue::Load(const QString &fileName) {
    messages_.clear();
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray data = f.readAll();
    if (data.size() < 28) return false;
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    const quint32 magicLE = qFromLittleEndian<quint32>(bytes);
    bool little;
    // The first word must equal this constant in one byte order or the other; that choice decides
    // how every later word is read.
    if (magicLE == 0x950412deu) little = true;
    else if (qFromBigEndian<quint32>(bytes) == 0x950412deu) little = false;
    else return false;
    // Bounds-checked 32-bit read at a byte offset. ok is only ever set to false, so one check
    // after several reads catches any of them falling outside the file.
    auto word = [&](qint64 at, bool &ok) -> quint32 {
        if (at < 0 || at + 4 > data.size()) {
            ok = false;
            return 0;
        }
        return little ? qFromLittleEndian<quint32>(bytes + at) : qFromBigEndian<quint32>(bytes + at);
    };
    bool ok = true;
    const quint32 count = word(8, ok);
    const quint32 originals = word(12, ok);
    const quint32 translations = word(16, ok);
    if (!ok) return false;
    // Entry i of a table is 8 bytes at table + i*8: a length, then the offset of the text. The
    // sums are in qint64, so values from the file cannot wrap, and a text reaching past the file's
    // end fails the entry.
    auto text = [&](quint32 table, quint32 i, bool &good) -> QByteArray {
        const quint32 len = word(qint64(table) + qint64(i) * 8, good);
        const quint32 off = word(qint64(table) + qint64(i) * 8 + 4, good);
        if (!good || qint64(off) + qint64(len) > data.size()) {
            good = false;
            return {};
        }
        return data.mid(off, len);
    };
    QHash<QString, QString> read;
    for (quint32 i = 0; i < count; ++i) {
        QByteArray id = text(originals, i, ok);
        QByteArray str = text(translations, i, ok);
        // One bad entry rejects the whole file.
        if (!ok) return false;
        if (id.isEmpty()) continue; // the header
        // Both id and translation are cut at their first NUL: a plural entry "file\0files" with
        // translations "Datei\0Dateien" is stored as "file" → "Datei". An empty translation is not
        // stored, so Translate falls back to the msgid.
        id = id.left(id.indexOf('\0') < 0 ? id.size() : id.indexOf('\0')); // singular of a plural entry
        const qsizetype nul = str.indexOf('\0');
        if (nul >= 0) str.truncate(nul);
        if (!str.isEmpty()) read.insert(QString::fromUtf8(id), QString::fromUtf8(str));
    }
    messages_ = std::move(read);
    patterns_.clear();
    // Each message with places becomes an anchored expression: the literal parts escaped, each %n
    // a lazy group. Example: "Deleted %1 of %2 files" gives places [1, 2], 18 literal characters
    // and 14 letters.
    static const QRegularExpression place(QStringLiteral("%([1-9])"));
    for (auto it = messages_.cbegin(); it != messages_.cend(); ++it) {
        TPattern p;
        QString expression = QStringLiteral("^");
        qsizetype from = 0, letters = 0;
        auto literal = [&](const QString &part) {
            for (QChar c : part) letters += c.isLetter() ? 1 : 0;
            p.literal += part.size();
            expression += QRegularExpression::escape(part);
        };
        for (auto m = place.globalMatch(it.key()); m.hasNext();) {
            const QRegularExpressionMatch hit = m.next();
            literal(it.key().mid(from, hit.capturedStart() - from));
            expression += QStringLiteral("(.*?)");
            p.places << hit.captured(1).toInt();
            from = hit.capturedEnd();
        }
        if (p.places.isEmpty()) continue;
        // The tail after the last place is counted before the letter check; "%1: %2" has no
        // letters at all and yields no pattern.
        literal(it.key().mid(from));
        // A place with no word beside it would fit any text.
        if (letters < 3) continue;
        p.match = QRegularExpression(expression + u'$', QRegularExpression::DotMatchesEverythingOption);
        p.translation = it.value();
        patterns_ << p;
    }
    // Most literal characters first, so a more specific message wins over a looser one that also
    // fits; ties keep QHash iteration order, which is not defined.
    std::stable_sort(patterns_.begin(), patterns_.end(), [](const TPattern &a, const TPattern &b) {
        return a.literal > b.literal;
    });
    return true;
}

// Example: with "Deleted %1 of %2 files" translated as "%2 Dateien, %1 gelöscht", the text
// "Deleted 3 of 10 files" holds {1: "3", 2: "10"} and gives "10 Dateien, 3 gelöscht". A % followed
// by a digit that is no place, or by anything else, is copied as it stands. No access-key fallback
// is tried here.
QString TMoCatalogue::TranslateComposed(const QString &text) const {
    const auto it = messages_.constFind(text);
    if (it != messages_.constEnd()) return *it;
    for (const TPattern &p : patterns_) {
        const QRegularExpressionMatch m = p.match.match(text);
        if (!m.hasMatch()) continue;
        QHash<int, QString> held;
        for (int i = 0; i < p.places.size(); ++i) held.insert(p.places[i], m.captured(i + 1));
        // Each place of the translation takes what the text held there,
        // itself not read for places again.
        QString out;
        for (qsizetype i = 0; i < p.translation.size(); ++i) {
            const QChar c = p.translation[i];
            if (c == u'%' && i + 1 < p.translation.size() && held.contains(p.translation[i + 1].digitValue())) {
                out += held.value(p.translation[i + 1].digitValue());
                ++i;
            } else {
                out += c;
            }
        }
        return out;
    }
    return text;
}

int AccessKeyAt(const QString &text) {
    // The loop stops one short of the end, so a lone "&" as the last character is no access key.
    // Example: "Save && &Quit" skips the pair at 5 and returns 8.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&') continue;
        if (text[i + 1] == u'&') {
            ++i;
            continue;
        }
        return int(i);
    }
    return -1;
}

QString WithAccessKey(const QString &text, QChar preferred) {
    if (AccessKeyAt(text) >= 0) return text;
    const QChar want = preferred.toLower();
    qsizetype at = -1, wordStart = -1, anywhere = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!c.isLetterOrNumber() || c == u'&') continue;
        const bool starts = i == 0 || !text[i - 1].isLetterOrNumber();
        if (at < 0) at = i;
        if (c.toLower() == want) {
            if (starts) {
                wordStart = i;
                break;
            }
            if (anywhere < 0) anywhere = i;
        }
    }
    // Example with "Speichern unter": preferred 'u' starts a word and gives "Speichern &unter",
    // 'e' only occurs inside one and gives "Sp&eichern", 'q' is absent and gives "&Speichern". A
    // text with no letter or digit comes back unchanged.
    const qsizetype key = wordStart >= 0 ? wordStart : anywhere >= 0 ? anywhere : at;
    if (key < 0) return text;
    QString out = text;
    out.insert(key, u'&');
    return out;
}

QString TMoCatalogue::Translate(const QString &msgid) const {
    const auto it = messages_.constFind(msgid);
    if (it != messages_.constEnd()) return *it;
    // A caption with an access key is looked up without it, and its
    // translation gets one: the same letter where it has it, else its first.
    const int key = AccessKeyAt(msgid);
    // Example: "&File" is missing and "File" is found as "Datei", so the result is
    // WithAccessKey("Datei", 'F') = "&Datei". key + 1 is inside msgid, as AccessKeyAt only returns
    // positions followed by a character.
    if (key < 0) return msgid;
    QString plain = msgid;
    plain.remove(key, 1);
    const auto p = messages_.constFind(plain);
    return p == messages_.constEnd() ? msgid : WithAccessKey(*p, msgid.at(key + 1));
}

QString LocaleFolder() {
    return kv::platform::setting(QStringLiteral("LocaleFolder"),
                                 kv::platform::programFolder() + QStringLiteral("/locale"));
}

QString CatalogueFile(const QString &language) {
    return LocaleFolder() + u'/' + language + QStringLiteral("/LC_MESSAGES/default.mo");
}

void UseLanguage(const QString &language) {
    g_usedLanguage = language;
    // A fresh catalogue first, so an empty name or a failed load leaves no translations instead of
    // the previous language's.
    g_catalogue = TMoCatalogue();
    if (!language.isEmpty()) g_catalogue.Load(CatalogueFile(language));
    InstallCatalogueTranslator();
}

QString UsedLanguage() { return g_usedLanguage; }

QLocale LanguageLocale() {
    if (g_usedLanguage.isEmpty() || g_usedLanguage == u"English") return QLocale();
    // Compares with Qt's English language names case-insensitively, e.g. "german" gives
    // QLocale(QLocale::German); an unknown name gives the default locale.
    for (int l = QLocale::C + 1; l <= QLocale::LastLanguage; ++l)
        if (QLocale::languageToString(QLocale::Language(l)).compare(g_usedLanguage, Qt::CaseInsensitive) == 0)
            return QLocale(QLocale::Language(l));
    return QLocale();
}

QStringList ShownMonthNames(const QStringList &fileNames, bool longForm) {
    const bool language = !g_usedLanguage.isEmpty() && g_usedLanguage != u"English";
    // The file's names are used only with no language or English and exactly twelve names; any
    // other count gives the default locale's.
    if (!language && fileNames.size() == 12) return fileNames;
    const QLocale locale = language ? LanguageLocale() : QLocale();
    QStringList names;
    for (int m = 1; m <= 12; ++m)
        names << locale.standaloneMonthName(m, longForm ? QLocale::LongFormat : QLocale::ShortFormat);
    return names;
}

void UseLanguageLocale(QWidget *w) {
    if (w) w->setProperty(kLocaleKey, true);
}

void SetsOwnTexts(QObject *obj) {
    if (obj) obj->setProperty(kOwnTextsKey, true);
}

void TranslateItems(QComboBox *combo) {
    if (combo) combo->setProperty(kItemsKey, true);
}

void TranslateItems(QListWidget *list) {
    if (list) list->setProperty(kItemsKey, true);
}

QString Translate(const QString &msgid) { return g_catalogue.Translate(msgid); }

QString TranslateMessage(const QString &text) {
    // CRLF is listed first so it counts as one line end, not as CR and LF with an empty line
    // between.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QString out;
    qsizetype from = 0;
    for (auto m = lineEnd.globalMatch(text); m.hasNext();) {
        const QRegularExpressionMatch end = m.next();
        out += g_catalogue.TranslateComposed(text.mid(from, end.capturedStart() - from)) + end.captured();
        from = end.capturedEnd();
    }
    return out + g_catalogue.TranslateComposed(text.mid(from));
}

void TranslateComponent(QObject *obj) {
    if (!obj) return;
    // A widget of an ignored class shows data: only what the program marked
    // as its own is translated, and nothing it holds.
    if (Ignored(obj)) {
        TranslateMarked(obj);
        return;
    }
    TranslateOne(obj);
    // Children are visited depth-first only below objects that are not ignored; an object marked
    // by SetsOwnTexts still has its children translated.
    for (QObject *child : obj->children()) TranslateComponent(child);
}

QString TabSourceText(const QTabBar *tabs, int index) {
    const QVariant source = tabs->property(TabKey(index).constData());
    // Before the bar's first translation no source is saved, so the current text is the text as
    // written.
    return source.isValid() ? source.toString() : tabs->tabText(index);
}

void IgnoreClass(const QByteArray &className) {
    if (!g_ignoredClasses.contains(className)) g_ignoredClasses << className;
}

void IgnoreClassProperty(const QByteArray &className, const QByteArray &property) {
    const QPair<QByteArray, QByteArray> p{className, property};
    if (!g_ignoredProperties.contains(p)) g_ignoredProperties << p;
}

} // namespace kv::desktop
