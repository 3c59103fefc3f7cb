/*
 * Keeps QSITE, the data-file list table, and its text copy Sites.csv in step, and checks the name
 * and path of a new list row. WriteSitesCsv writes every QSITE row as a quoted CSV line, and
 * ReadSitesCsv stores lines back through AppendSite, but only into an empty QSITE. The name and
 * length checks return a message to show, empty when the input passes. AppendSite opens TableQsite
 * when needed and cancels a failed insert before passing the error on.
 */
#include "desktop/data/DataFileList.h"

#include "Escape.h"
#include "DataSet.h"
#include "data/UDataModMain.h"

#include <QFile>
#include <QSaveFile>
#include <QVariant>

namespace kv::desktop {

namespace {

// Drops trailing whitespace only, so "Home  " becomes "Home" while " Home" keeps its leading
// blank.
QString trimRight(const QString &s) {
    int n = s.size();
    while (n > 0 && s.at(n - 1).isSpace()) --n;
    return s.left(n);
}

void openQsite(TDMMain &dmMain) {
    if (!dmMain.TableQsite.active()) dmMain.TableQsite.open();
}

} // namespace

QString SitesCsvLine(const QString &name, const QString &path, const QString &localeId) {
    return kv::csvQuote(name) + u',' + kv::csvQuote(path) + u',' + kv::csvQuote(localeId);
}

bool WriteSitesCsv(TDMMain &dmMain, const QString &path) {
    QByteArray text;
    for (const auto &r : dmMain.IBDatabase1.rows(QStringLiteral("SELECT NAME, PATHNAME, LOCALEID FROM QSITE"))) {
        // A null LOCALEID becomes an empty field, which ReadSitesCsv reads back as 2048.
        const QString locale = r.at(2).isNull() ? QString() : QString::number(r.at(2).toLongLong());
        text += SitesCsvLine(r.at(0).toString(), r.at(1).toString(), locale).toUtf8() + "\r\n";
    }
    // QSaveFile replaces the target only on commit, so a failed write leaves the earlier Sites.csv
    // as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(text);
    return f.commit();
}

SitesRestore ReadSitesCsv(TDMMain &dmMain, const QString &path) {
    SitesRestore result;
    QFile f(path);
    if (!f.exists()) return result;
    // Any existing row stops the restore, so rows are never duplicated.
    if (dmMain.IBDatabase1.scalar(QStringLiteral("SELECT COUNT(*) FROM QSITE")).toInt() > 0) return result;
    if (!f.open(QIODevice::ReadOnly)) return result;
    // A quoted field may hold one line break: a line whose quotes do not pair
    // up takes the next line only when that pairs them; otherwise it is a
    // broken line on its own (counted), and the next line starts afresh.
    const QString all = QString::fromUtf8(f.readAll());
    const QStringList physical = all.split(QStringLiteral("\n"));
    QStringList lines;
    for (qsizetype i = 0; i < physical.size(); ++i) {
        QString l = physical.at(i);
        // Example: the line "a has one quote; a next line b",x adds one more, so the sum is even
        // and they join as one line. A next line with an even count cannot pair it, so the odd
        // line is skipped and counted.
        if (l.count(u'"') % 2 != 0) {
            if (i + 1 < physical.size() && (l.count(u'"') + physical.at(i + 1).count(u'"')) % 2 == 0) {
                l += u'\n' + physical.at(++i);
            } else {
                ++result.skipped;
                continue;
            }
        }
        // The split is on LF only, so a CR LF file leaves a CR at each line end, removed here.
        if (l.endsWith(u'\r')) l.chop(1);
        lines << l;
    }
    for (const QString &line : lines) {
        // Blank lines, such as the empty piece after the last line break, are neither restored nor
        // counted.
        if (line.trimmed().isEmpty()) continue;
        const QStringList fields = kv::csvFields(line);
        if (fields.size() < 2 || fields.at(0).trimmed().isEmpty()) {
            ++result.skipped;
            continue;
        }
        bool ok = false;
        int locale = fields.size() > 2 ? fields.at(2).trimmed().toInt(&ok) : 0;
        // Example: "3x" fails toInt, "0" is zero, and a two-field line leaves ok false, so all
        // three get 2048.
        if (!ok || locale == 0) locale = 2048;
        AppendSite(dmMain, fields.at(0), fields.at(1), locale);
        ++result.restored;
    }
    return result;
}

QString BadDataFileName(const QString &name) {
    const QString n = name.trimmed();
    if (n.isEmpty()) return QStringLiteral("The File name is not filled in.");
    bool onlyDots = true;
    for (const QChar c : n) {
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control || c.unicode() == 0)
            return QStringLiteral("The File name may not contain \"/\", \"\\\", \"..\" or control characters.");
        // A name made only of dots, such as ".", contains no ".." yet is refused through onlyDots.
        if (c != u'.') onlyDots = false;
    }
    // ".." anywhere, as in "a..b", is refused, not only as the whole name.
    if (n.contains(QStringLiteral("..")) || onlyDots)
        return QStringLiteral("The File name may not contain \"/\", \"\\\", \"..\" or control characters.");
    return {};
}

QString SiteTooLong(const QString &name, const QString &path) {
    if (name.size() > kSiteNameLength)
        return QStringLiteral("The File name is too long: at most %1 characters.").arg(kSiteNameLength);
    if (path.size() > kSitePathLength)
        return QStringLiteral("The folder name is too long: at most %1 characters, the File name included.")
            .arg(kSitePathLength);
    return {};
}

bool AddrBookExists(TDMMain &dmMain, const QString &name) {
    // Both sides are upper-cased, so "home " matches a stored "HOME".
    const QString want = trimRight(name).toUpper();
    for (const auto &r : dmMain.IBDatabase1.rows(QStringLiteral("SELECT NAME FROM QSITE")))
        if (trimRight(r.at(0).toString()).toUpper() == want) return true;
    return false;
}

void AppendSite(TDMMain &dmMain, const QString &name, const QString &path, const QVariant &localeId,
                const QString &absFolder) {
    openQsite(dmMain);
    auto &t = dmMain.TableQsite;
    t.append();
    t.fieldByName(QStringLiteral("NAME")).setString(name);
    t.fieldByName(QStringLiteral("PATHNAME")).setString(path);
    if (!localeId.isNull()) t.fieldByName(QStringLiteral("LOCALEID")).setInteger(localeId.toInt());
    t.fieldByName(QStringLiteral("ABSFOLDER")).setString(absFolder);
    t.fieldByName(QStringLiteral("CODE")).setString(QStringLiteral("US"));
    try {
        t.post();
    } catch (...) {
        // Cancelling drops the half-made insert so the table is not left in insert state; the
        // rethrow hands the error to the caller.
        if (t.editing()) t.cancel();
        throw;
    }
}

} // namespace kv::desktop
