/*
 * Reads, checks and writes the business settings of a data file's live GLOBALS row. To save,
 * PrepareGlobalSettings keeps the posted entries that name page columns. It seals the secrets,
 * reads the tax rates in the file's locale, checks the sender address and settles the two check
 * boxes. It then calls CheckGlobalSettingsCounters against the numbers already used. Errors gather
 * in TGlobalSettingsPost::Error, and SaveGlobalSettings throws on a non-empty one before
 * StoreGlobalSettings writes anything. GetGlobalSettingsFields reads the same column list back
 * into the page's pipe-separated fields, with the secrets left blank.
 */
#include "finance/GlobalSettings.h"
#include "data/AspVars.h"
#include "data/DataFileLocale.h"
#include "data/Datamod.h"
#include "data/FormReaders.h"
#include "Escape.h"
#include "finance/InvoiceMail.h"
#include "data/LiveRows.h"
#include "Money.h"
#include "data/RC4.h"
#include "finance/SalesLedger.h"
#include "data/StoredSecret.h"
#include <QSet>
#include <algorithm>
#include <stdexcept>

const QStringList &GlobalSettingsPageColumns() {
    // The order matters: GetGlobalSettingsFields emits its fields by index into this list, so
    // reordering it moves the page's fields.
    static const QStringList columns{
        QStringLiteral("COMPANY"),         QStringLiteral("EMAIL"),         QStringLiteral("ADDRESS1"),
        QStringLiteral("ADDRESS2"),        QStringLiteral("CITY"),          QStringLiteral("STATE"),
        QStringLiteral("ZIP"),             QStringLiteral("TAXNAME1"),      QStringLiteral("TAXRATE1"),
        QStringLiteral("TAXNAME2"),        QStringLiteral("TAXRATE2"),      QStringLiteral("TAXNAME3"),
        QStringLiteral("TAXRATE3"),        QStringLiteral("INVHEAD"),       QStringLiteral("TAXNUMBER"),
        QStringLiteral("NEXTINV"),         QStringLiteral("INVPREFIX"),     QStringLiteral("NEXTEST"),
        QStringLiteral("ESTPREFIX"),       QStringLiteral("NEXTPAY"),       QStringLiteral("PAYPREFIX"),
        QStringLiteral("NEXTCRED"),        QStringLiteral("CREDPREFIX"),    QStringLiteral("EMAILNAME"),
        QStringLiteral("EMAILEMAIL"),      QStringLiteral("EMAILUSERNAME"), QStringLiteral("EMAILPASSWORD"),
        QStringLiteral("EMAILAUTHUSER"),   QStringLiteral("EMAILAUTHPASS"), QStringLiteral("EMAILSMTPSERVER"),
        QStringLiteral("EMAILPORTNUMBER"), QStringLiteral("EMAILSSL"),      QStringLiteral("EMAILTLS"),
        QStringLiteral("TAXINCLEXCL")};
    return columns;
}

const QStringList &GlobalSettingsSecretColumns() {
    // Both are also page columns. The save seals them, and the read-back leaves them blank.
    static const QStringList columns{QStringLiteral("EMAILPASSWORD"), QStringLiteral("EMAILAUTHPASS")};
    return columns;
}

bool IsStorableSettingsSecret(const QString &value) {
    // The check runs over UTF-16 code units. A tab, a line break or any non-ASCII character fails,
    // and an empty value passes.
    if (value.size() > RC4TextBufferSize) return false;
    for (QChar c : value)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
    return true;
}

const QStringList &GlobalSettingsMailBoxColumns() {
    // A post counts as the mail page only when it carries all six of these. The password boxes are
    // left out, so a page can omit them.
    static const QStringList columns{QStringLiteral("EMAILNAME"),     QStringLiteral("EMAILEMAIL"),
                                     QStringLiteral("EMAILUSERNAME"), QStringLiteral("EMAILAUTHUSER"),
                                     QStringLiteral("EMAILSMTPSERVER"), QStringLiteral("EMAILPORTNUMBER")};
    return columns;
}

TGlobalSettingsPost PrepareGlobalSettings(kv::db::Connection &db, const TFormatSettings &fs, const QString &posted) {
    TGlobalSettingsPost post;
    const QStringList entries = AspVarEntries(posted);
    QStringList lines;
    QSet<QString> names; // the page columns posted, each by its own field
    for (const QString &entry : entries) {
        QString line = entry;
        // Every entry, page column or not, enters the pair lines with CR LF replaced by U+00FE. A
        // value's line breaks then cannot split the CR LF-joined text. Only the copy is changed.
        lines << line.replace(QStringLiteral("\r\n"), QString(QChar(0x00FE)));
        const qsizetype eq = entry.indexOf(u'=');
        // The value -1 (no '=') and 0 (empty name) both skip the entry.
        if (eq < 1) continue;
        // Only the name is trimmed and upper-cased, so " emailssl" counts as EMAILSSL. The value
        // keeps its spaces.
        const QString name = entry.left(eq).trimmed().toUpper();
        if (!GlobalSettingsPageColumns().contains(name)) continue;
        // The name is recorded even when the value is later skipped, so an empty mail box still
        // counts toward mailPage.
        names.insert(name);
        // Check boxes: on when posted at all (below).
        if (name == QLatin1String("EMAILSSL") || name == QLatin1String("EMAILTLS")) continue;
        const QString value = entry.mid(eq + 1);
        if (GlobalSettingsSecretColumns().contains(name)) {
            // An empty secret writes nothing, so the stored one stays.
            if (value.isEmpty()) continue;
            if (!IsStorableSettingsSecret(value)) {
                // A later refused secret or sender address replaces this message.
                post.Error = QStringLiteral("The e-mail password cannot be stored: use at most %1 characters, "
                                            "each a letter, a digit or a printable sign of the ASCII set")
                                 .arg(RC4TextBufferSize);
                continue;
            }
            // Only the sealed form goes into Values.
            post.Values.append({name, SealSecret(value)});
            continue;
        }
        // The sender of the data file's mail: empty, or one address a message
        // can go from (never a line break a header would carry on).
        if (name == QLatin1String("EMAILEMAIL") && !value.trimmed().isEmpty()) {
            // trimmed() would strip a line break at either end, so a value with a break or NUL is
            // checked whole. Otherwise surrounding spaces are ignored for the check, but the value
            // is stored as posted.
            const bool lineBreak = value.contains(u'\r') || value.contains(u'\n') || value.contains(QChar(0));
            if (const QString why = MailAddressRefusal(lineBreak ? value : value.trimmed()); !why.isEmpty()) {
                post.Error = QStringLiteral("The e-mail address cannot be stored: ") + why;
                continue;
            }
        }
        // A rate as the file's locale writes it, stored exact.
        if (name.startsWith(QLatin1String("TAXRATE"))) {
            if (value.trimmed().isEmpty()) continue;
            QString why;
            // The rate is read with fs's decimal separator: "7,5" under German is stored as the
            // Money text of 7.5.
            const std::optional<kv::Money> rate = ReadFormTaxRate(fs, value, &why);
            if (!rate) {
                // Only the first refused rate is reported.
                if (post.Error.isEmpty()) post.Error = QStringLiteral("The tax rate cannot be stored: ") + why;
                continue;
            }
            post.Values.append({name, rate->toString()});
            continue;
        }
        // The other columns, the NEXT counters among them, go in as posted text.
        post.Values.append({name, value});
    }
    // The page that shows the mail settings posts each of their text boxes;
    // there an unticked (unposted) box is off. Any other post writes a box
    // only when it carries it.
    const bool mailPage = std::all_of(GlobalSettingsMailBoxColumns().begin(), GlobalSettingsMailBoxColumns().end(),
                                      [&](const QString &column) { return names.contains(column); });
    // Example: a post with all six mail boxes and EMAILSSL but not EMAILTLS gives EMAILSSL 1 and
    // EMAILTLS 0. A post of EMAILTLS alone gives EMAILTLS 1 and leaves EMAILSSL out.
    for (const QString &box : {QStringLiteral("EMAILSSL"), QStringLiteral("EMAILTLS")})
        if (names.contains(box) || mailPage) post.Values.append({box, names.contains(box) ? 1 : 0});
    post.PairLines = lines.join(QStringLiteral("\r\n"));
    // This runs even when Error is already set, but it adds a message only to an empty Error.
    CheckGlobalSettingsCounters(db, post);
    return post;
}

bool StoreGlobalSettings(kv::db::Connection &db, const TGlobalSettingsPost &post, const TSettingsFields &also) {
    TSettingsFields fields = also;
    // The caller's fields come first, then the posted ones.
    for (const auto &[name, value] : post.Values) fields.append({name, value});
    // A secret kept from an earlier save is written in the sealed form.
    const QStringList &secrets = GlobalSettingsSecretColumns();
    // The stored secrets come back in the order of GlobalSettingsSecretColumns, so stored[0][i]
    // lines up with secrets[i].
    const auto stored =
        db.rows(QStringLiteral("SELECT FIRST 1 ") + secrets.join(QStringLiteral(", ")) + QStringLiteral(" FROM GLOBALS WHERE " KV_LIVE_ROWS));
    // With no live row, nothing is resealed.
    for (qsizetype i = 0; !stored.isEmpty() && i < secrets.size(); ++i) {
        const bool given = std::any_of(post.Values.begin(), post.Values.end(), [&](const auto &v) { return v.first == secrets[i]; });
        const QString text = stored[0][i].isNull() ? QString() : stored[0][i].toString();
        // The resealed text is written only when the post did not supply that secret and resealing
        // changed the text; an unchanged result adds no field.
        if (const QString sealed = ResealSecret(text); !given && sealed != text) fields.append({secrets[i], sealed});
    }
    return StoreSettingsFields(db, fields);
}

void CheckGlobalSettingsCounters(kv::db::Connection &db, TGlobalSettingsPost &post) {
    // The loop does not stop at a match, so the last posted entry for the column wins.
    auto posted = [&](const QString &column, QString &value) {
        bool found = false;
        for (const auto &[name, v] : post.Values)
            if (name == column) {
                value = v.toString();
                found = true;
            }
        return found;
    };
    for (const auto &[name, value] : post.Values) {
        QString type, prefixColumn;
        // Names that are not numbering counters are skipped. For a counter, this gives the
        // document type word and the column holding its prefix.
        if (!DocumentSeriesOfCounter(name, type, prefixColumn)) continue;
        bool ok = false;
        // A counter that is not a whole number, such as "abc" or an empty one, is left unchecked.
        const qint64 next = value.toString().trimmed().toLongLong(&ok);
        if (!ok) continue;
        QString prefix;
        // The prefix comes from the post when present, else from the stored row; when neither has
        // one it is empty.
        if (!posted(prefixColumn, prefix)) {
            const auto rows = db.rows(QStringLiteral("SELECT FIRST 1 %1 FROM GLOBALS WHERE " KV_LIVE_ROWS).arg(prefixColumn));
            if (!rows.isEmpty() && !rows[0][0].isNull()) prefix = rows[0][0].toString();
        }
        prefix = prefix.trimmed();
        const qint64 used = HighestUsedCounter(db, name, prefix);
        // Example: prefix "INV", used 42 and next 40 give "...cannot be 40: INV00042 is already
        // used. Enter 43 or more". rightJustified pads to 5 digits and does not cut longer
        // numbers.
        if (used < 0 || next > used || !post.Error.isEmpty()) continue;
        post.Error = QStringLiteral("The next %1 number cannot be %2: %3 is already used. Enter %4 or more")
                         .arg(type.toLower())
                         .arg(next)
                         .arg(prefix + QString::number(used).rightJustified(5, u'0'))
                         .arg(used + 1);
    }
}

QString SaveGlobalSettings(kv::db::Connection &db, const QString &posted) {
    const QVariant lcid = DataFileOwnLocale(db);
    // A NULL locale is read as locale 0.
    TGlobalSettingsPost post = PrepareGlobalSettings(db, TFormatSettings::ForLocale(lcid.isNull() ? 0 : lcid.toInt()), posted);
    // Throwing here means nothing is stored when any check failed.
    if (!post.Error.isEmpty()) throw std::invalid_argument(post.Error.toStdString());
    // The store's result is not used, and the pair lines are returned either way.
    StoreGlobalSettings(db, post);
    return post.PairLines;
}

QString GetGlobalSettingsFields(TDM &dm) {
    const QStringList &columns = GlobalSettingsPageColumns();
    kv::db::Connection &db = dataFile(dm);
    // The query asks for a single live row with the page's columns, so rows[0][i] matches
    // columns[i].
    const auto rows = db.rows(QStringLiteral("SELECT FIRST 1 ") + columns.join(QStringLiteral(", ")) +
                              QStringLiteral(" FROM GLOBALS WHERE " KV_LIVE_ROWS));
    QStringList fields;
    for (int i = 0; i < columns.size(); ++i) {
        const QString &column = columns[i];
        // With no live row, every value is null: blank fields, and "1" for the counters.
        const QVariant v = rows.isEmpty() ? QVariant() : rows[0][i];
        if (GlobalSettingsSecretColumns().contains(column)) {
            fields << QString();
        } else if (column.startsWith(QLatin1String("NEXT"))) {
            // A null or blank counter is shown as "1".
            fields << (v.isNull() || v.toString().trimmed().isEmpty() ? QStringLiteral("1") : kv::pipeFieldText(v.toString()));
        } else if (column.startsWith(QLatin1String("TAXRATE"))) {
            // Written as the save reads it back.
            fields << (v.isNull() ? QString() : FormDecimalText(dm.MoneyFormat(), v.value<kv::Money>()));
        } else {
            // kv::db::valueToString turns the stored value into text before it is escaped for the
            // pipe-separated list.
            fields << (v.isNull() ? QString() : kv::pipeFieldText(kv::db::valueToString(v)));
        }
    }
    return fields.join(u'|');
}
