/*
 * Keeps each INI file as a list of text lines, held per object and, for objects of the same path,
 * in a process-wide cache keyed by path and file stamp. Every public call takes the object's mutex
 * and calls refresh, which rereads the file only when its stamp changed or cannot be trusted. Each
 * lookup parses the lines again to find sections and keys. Any line that is neither a header nor a
 * key is kept word for word. A change edits the line list in place, and save then writes the whole
 * list back through a save file and shares the new stamp and lines.
 */
#include "IniFile.h"
#include "FileStamp.h"
#include <QHash>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace kv::platform {

namespace {

// The lines of every file read, shared by all objects of its path: a new
// object reads the file again only when its stamp changed or is not settled.
struct Shared {
    FileStamp stamp;
    QStringList lines;
};
std::mutex g_sharedMutex;
QHash<QString, Shared> g_shared;
// When the cache already holds this many paths and a new one arrives, the whole cache is cleared
// rather than one entry dropped, so it never holds more than this many files' lines.
constexpr qsizetype SharedFilesKept = 256;

// Gives a copy of the cached lines only for an exactly equal stamp; otherwise nullopt, and the
// caller reads the file itself.
std::optional<QStringList> sharedLines(const QString &path, const FileStamp &now) {
    std::lock_guard lock(g_sharedMutex);
    const auto it = g_shared.constFind(path);
    if (it == g_shared.cend() || !(it->stamp == now)) return std::nullopt;
    return it->lines;
}

void share(const QString &path, const FileStamp &stamp, const QStringList &lines) {
    std::lock_guard lock(g_sharedMutex);
    // A stamp that is not settled is not kept: the path's entry is dropped, so a later lookup for
    // it rereads the file.
    if (!stamp.settled()) {
        g_shared.remove(path);
        return;
    }
    if (g_shared.size() >= SharedFilesKept && !g_shared.contains(path)) g_shared.clear();
    g_shared.insert(path, Shared{stamp, lines});
}

// A UTF-16 byte-order mark picks the byte order and is dropped. Otherwise a UTF-8 mark is dropped
// and the bytes are tried as UTF-8. Invalid UTF-8 falls back to Latin-1, so every byte sequence
// decodes to some text.
QString decode(const QByteArray &bytes) {
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder dec(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        return dec.decode(bytes.mid(2));
    }
    QByteArray b = bytes;
    if (b.startsWith("\xEF\xBB\xBF")) b.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(b);
    if (!utf8.hasError()) return text;
    return QString::fromLatin1(b);
}

enum class LineKind { Other, Section, Key };

struct Parsed {
    LineKind kind = LineKind::Other;
    QString name;  // section or key name
    QString value; // key value, trimmed, quotes kept
};

// Example: "  Name = \"x\" " gives a key named "Name" with value "\"x\"", and "[ Main ]" gives the
// section "Main". A header without "]" takes the rest of the line, so "[abc" gives "abc".
Parsed parseLine(const QString &line) {
    Parsed p;
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(u';')) return p;
    if (t.startsWith(u'[')) {
        p.kind = LineKind::Section;
        const qsizetype close = t.indexOf(u']');
        p.name = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
        return p;
    }
    const qsizetype eq = t.indexOf(u'=');
    // No "=" at all, or "=" first (an empty name), leaves the line as Other: it is kept and never
    // matched as a key.
    if (eq <= 0) return p;
    p.kind = LineKind::Key;
    p.name = t.left(eq).trimmed();
    p.value = t.mid(eq + 1).trimmed();
    return p;
}

// Quotes go only when both ends hold the same quote mark and there are at least two characters:
// "\"\"" gives an empty value, while "\"a'" stays as it is.
QString unquote(const QString &v) {
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        return v.mid(1, v.size() - 2);
    return v;
}

bool hasLineBreakOrNul(const QString &s) {
    for (QChar c : s)
        if (c == u'\r' || c == u'\n' || c.unicode() == 0) return true;
    return false;
}

// Rejects names that parseLine could not read back: an empty name, a line break splitting the
// header, or a "]" ending it early.
void checkSection(const QString &section) {
    const QString t = section.trimmed();
    if (t.isEmpty() || hasLineBreakOrNul(section) || t.contains(u']'))
        throw std::invalid_argument("INI section name not allowed");
}

// A "=" would split the key, a leading "[" would turn the line into a header and a leading ";"
// into a comment.
void checkKey(const QString &key) {
    const QString t = key.trimmed();
    if (t.isEmpty() || hasLineBreakOrNul(key) || t.contains(u'=') || t.startsWith(u'[') || t.startsWith(u';'))
        throw std::invalid_argument("INI key name not allowed");
}

void checkValue(const QString &value) {
    if (hasLineBreakOrNul(value)) throw std::invalid_argument("INI value holds a line break");
}

// Example: "-0x1F" sets neg, switches to base 16 and converts "1F" to 31, giving -31; "$ff" gives
// 255. "1 2" fails the character check below.
std::optional<qint64> parseInteger(const QString &text) {
    QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    bool neg = false;
    if (t.front() == u'-' || t.front() == u'+') {
        neg = t.front() == u'-';
        t = t.mid(1);
    }
    int base = 10;
    if (t.startsWith(u'$')) {
        base = 16;
        t = t.mid(1);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t = t.mid(2);
    }
    if (t.isEmpty()) return std::nullopt;
    for (QChar c : t) { // no blanks, signs or separators inside
        if (!(c.isDigit() && c.unicode() < 128) && !(base == 16 && QStringLiteral("abcdefABCDEF").contains(c)))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 v = t.toLongLong(&ok, base);
    // toLongLong fails when the digits exceed the qint64 range, so such text gives nullopt.
    if (!ok) return std::nullopt;
    return neg ? -v : v;
}

} // namespace

// The cached fields are mutable because const reads also refresh them. loaded false forces a
// reread, and so does stampTrusted false, even when the stamp matches.
struct IniFile::Impl {
    QString path;
    mutable std::mutex mutex;
    mutable QStringList lines;
    mutable FileStamp stamp;
    mutable bool loaded = false;
    mutable bool stampTrusted = false;
    // Unset means the file's permissions are left to QSaveFile.
    std::optional<QFileDevice::Permissions> permissions;

    void refresh() const {
        const FileStamp now = FileStamp::of(path);
        if (loaded && stampTrusted && now == stamp) return;
        if (now.settled()) {
            // The shared cache is consulted only for a settled stamp, the only kind share keeps.
            if (std::optional<QStringList> kept = sharedLines(path, now)) {
                lines = std::move(*kept);
                stamp = now;
                stampTrusted = loaded = true;
                return;
            }
        }
        // A missing or unreadable file leaves no lines, so every lookup misses and reads give
        // their defaults.
        lines.clear();
        if (now.exists) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly)) {
                QString text = decode(f.readAll());
                // CR LF and lone CR both become LF before splitting. The empty piece after a final
                // line break is dropped, so "a\r\nb\r\n" gives ["a","b"] and each save does not
                // add one more blank line.
                text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
                text.replace(u'\r', u'\n');
                lines = text.split(u'\n');
                if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
            }
        }
        stamp = now;
        stampTrusted = now.settled();
        loaded = true;
        share(path, now, lines);
    }

    void save() {
        QSaveFile f(path);
        bool ok = f.open(QIODevice::WriteOnly);
        if (ok && permissions) ok = f.setPermissions(*permissions);
        if (ok) {
            QString text;
            for (const QString &l : lines) {
                text += l;
                text += QLatin1String("\r\n");
            }
            const QByteArray bytes = text.toUtf8();
            ok = f.write(bytes) == bytes.size();
        }
        // Only a successful commit replaces the file. On any earlier failure the temporary file is
        // discarded and the old file stays untouched.
        if (ok) ok = f.commit();
        else f.cancelWriting();
        if (!ok) {
            loaded = false; // the next call reads what is really on disk
            throw std::runtime_error(("Unable to write to " + path).toStdString());
        }
        // The stamp is read again after the commit, so the next refresh treats this write as
        // already loaded.
        stamp = FileStamp::of(path);
        stampTrusted = stamp.settled();
        share(path, stamp, lines);
    }

    // Line index of the first header of the section, or -1.
    qsizetype findSection(const QString &section, qsizetype from = 0) const {
        for (qsizetype i = from; i < lines.size(); ++i) {
            const Parsed p = parseLine(lines[i]);
            // The wanted name is trimmed and compared without case. The from argument lets callers
            // find the next header of the same name.
            if (p.kind == LineKind::Section && p.name.compare(section.trimmed(), Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }

    // One past the last line of the section whose header is at index header.
    qsizetype sectionEnd(qsizetype header) const {
        for (qsizetype i = header + 1; i < lines.size(); ++i)
            if (parseLine(lines[i]).kind == LineKind::Section) return i;
        return lines.size();
    }

    // Line index of the first key line of the name in the first such section, or -1.
    qsizetype findKey(const QString &section, const QString &key) const {
        const qsizetype h = findSection(section);
        if (h < 0) return -1;
        const qsizetype end = sectionEnd(h);
        const QString k = key.trimmed();
        for (qsizetype i = h + 1; i < end; ++i) {
            const Parsed p = parseLine(lines[i]);
            if (p.kind == LineKind::Key && p.name.compare(k, Qt::CaseInsensitive) == 0) return i;
        }
        return -1;
    }

    std::optional<QString> read(const QString &section, const QString &key) const {
        refresh();
        const qsizetype i = findKey(section, key);
        if (i < 0) return std::nullopt;
        // The line is parsed again here and its quotes are removed only now; keysOf hands values
        // back still quoted.
        return unquote(parseLine(lines[i]).value);
    }

    QList<Parsed> keysOf(const QString &section) const {
        refresh();
        QList<Parsed> out;
        const qsizetype h = findSection(section);
        if (h < 0) return out;
        const qsizetype end = sectionEnd(h);
        for (qsizetype i = h + 1; i < end; ++i) {
            Parsed p = parseLine(lines[i]);
            if (p.kind == LineKind::Key) out << p;
        }
        return out;
    }
};

// Nothing is read here; the first call that refreshes loads the file.
IniFile::IniFile(const QString &path) : d(std::make_unique<Impl>()) {
    d->path = path;
}

IniFile::~IniFile() = default;

QString IniFile::FileName() const {
    return d->path;
}

// Example: " a" becomes "\" a\"" and "'x'" becomes "\"'x'\"", which unquote turns back into " a"
// and "'x'". A single "\"" stays as it is, since unquote needs two characters.
QString IniFile::Quoted(const QString &value) {
    if (value != value.trimmed() || unquote(value) != value) return u'"' + value + u'"';
    return value;
}

QString IniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const {
    std::lock_guard lock(d->mutex);
    return d->read(section, key).value_or(defaultValue);
}

// The name and value checks throw before the lock is taken and before anything changes.
void IniFile::WriteString(const QString &section, const QString &key, const QString &value) {
    checkSection(section);
    checkKey(key);
    checkValue(value);
    std::lock_guard lock(d->mutex);
    d->refresh();
    QStringList &lines = d->lines;
    const qsizetype existing = d->findKey(section, key);
    if (existing >= 0) {
        const QString &line = lines[existing];
        const qsizetype eq = line.indexOf(u'=');
        // Only the text after the first "=" is replaced, so the key's spelling and the spacing
        // before "=" stay: "Name = old" becomes "Name =new". The value is written raw, and
        // surrounding blanks are lost on reading unless the caller passed it through Quoted.
        lines[existing] = line.left(eq + 1) + value;
    } else {
        const QString newLine = key.trimmed() + u'=' + value;
        const qsizetype h = d->findSection(section);
        if (h >= 0) {
            // The new key goes after the section's last non-blank line, so blank lines before the
            // next header stay in place. Example: header at 0, a key at 1, a blank line at 2 and
            // the next header at 3 give at = 2.
            qsizetype at = h + 1;
            const qsizetype end = d->sectionEnd(h);
            for (qsizetype i = h + 1; i < end; ++i)
                if (!lines[i].trimmed().isEmpty()) at = i + 1;
            lines.insert(at, newLine);
        } else {
            // A blank line separates a new section from the existing content, unless the content
            // already ends in a blank line.
            if (!lines.isEmpty() && !lines.back().trimmed().isEmpty()) lines << QString();
            lines << u'[' + section.trimmed() + u']' << newLine;
        }
    }
    d->save();
}

int IniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const {
    const QString s = ReadString(section, key, QString());
    const std::optional<qint64> v = parseInteger(s);
    // Values outside int fall back to the default, e.g. "3000000000".
    if (!v || *v < INT_MIN || *v > INT_MAX) return defaultValue;
    return int(*v);
}

void IniFile::WriteInteger(const QString &section, const QString &key, int value) {
    WriteString(section, key, QString::number(value));
}

bool IniFile::ReadBool(const QString &section, const QString &key, bool defaultValue) const {
    const QString s = ReadString(section, key, QString()).trimmed();
    // Numbers are checked first, so "2" reads as true and "0x0" as false.
    if (const std::optional<qint64> v = parseInteger(s)) return *v != 0;
    for (const char *t : {"true", "yes", "on"})
        if (s.compare(QLatin1String(t), Qt::CaseInsensitive) == 0) return true;
    for (const char *f : {"false", "no", "off"})
        if (s.compare(QLatin1String(f), Qt::CaseInsensitive) == 0) return false;
    return defaultValue;
}

void IniFile::WriteBool(const QString &section, const QString &key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::SectionExists(const QString &section) const {
    std::lock_guard lock(d->mutex);
    // A header with no key lines under it counts as missing.
    return !d->keysOf(section).isEmpty();
}

bool IniFile::ValueExists(const QString &section, const QString &key) const {
    std::lock_guard lock(d->mutex);
    return d->read(section, key).has_value();
}

void IniFile::ReadSection(const QString &section, QStringList &keys) const {
    keys = ReadSection(section);
}

QStringList IniFile::ReadSection(const QString &section) const {
    std::lock_guard lock(d->mutex);
    QStringList keys;
    for (const Parsed &p : d->keysOf(section)) keys << p.name;
    return keys;
}

void IniFile::ReadSections(QStringList &sections) const {
    std::lock_guard lock(d->mutex);
    d->refresh();
    sections.clear();
    // The first spelling of a name is kept and later headers differing only in case are dropped.
    // Each new name is compared against all names found so far.
    for (const QString &l : d->lines) {
        const Parsed p = parseLine(l);
        if (p.kind != LineKind::Section) continue;
        bool seen = false;
        for (const QString &s : sections)
            if (s.compare(p.name, Qt::CaseInsensitive) == 0) seen = true;
        if (!seen) sections << p.name;
    }
}

void IniFile::ReadSectionValues(const QString &section, QStringList &values) const {
    std::lock_guard lock(d->mutex);
    values.clear();
    for (const Parsed &p : d->keysOf(section)) values << p.name + u'=' + unquote(p.value);
}

void IniFile::EraseSection(const QString &section) {
    std::lock_guard lock(d->mutex);
    d->refresh();
    bool changed = false;
    // Removing the block at h shifts the following lines up, so searching again from h finds the
    // next block of the same name. Every block of the name goes, while reads see only the first.
    for (qsizetype h = d->findSection(section); h >= 0; h = d->findSection(section, h)) {
        d->lines.remove(h, d->sectionEnd(h) - h);
        changed = true;
    }
    if (changed) d->save();
}

void IniFile::DeleteKey(const QString &section, const QString &key) {
    std::lock_guard lock(d->mutex);
    d->refresh();
    bool changed = false;
    const QString k = key.trimmed();
    // Every matching key is removed from every block of the name. Walking each block backwards
    // keeps removeAt from shifting lines not yet visited, and the next search starts after h,
    // whose header stays.
    for (qsizetype h = d->findSection(section); h >= 0; h = d->findSection(section, h + 1)) {
        const qsizetype end = d->sectionEnd(h);
        for (qsizetype i = end - 1; i > h; --i) {
            const Parsed p = parseLine(d->lines[i]);
            if (p.kind == LineKind::Key && p.name.compare(k, Qt::CaseInsensitive) == 0) {
                d->lines.removeAt(i);
                changed = true;
            }
        }
    }
    if (changed) d->save();
}

// The loaded lines are written back, so the file comes out as UTF-8 with CR LF line ends; a
// missing file is created empty.
void IniFile::UpdateFile() {
    std::lock_guard lock(d->mutex);
    d->refresh();
    d->save();
}

// Takes effect at the next save only; the file on disk is not touched here.
void IniFile::SetFilePermissions(QFileDevice::Permissions permissions) {
    std::lock_guard lock(d->mutex);
    d->permissions = permissions;
}

} // namespace kv::platform
