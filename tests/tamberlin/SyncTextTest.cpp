// The sync table text: writing changed rows, the escape, and storing them.
#include "Clock.h"
#include "DBFuncs.h"
#include "data/Datamod.h"
#include "TestSupport.h"
#include "data/uSync.h"
#include <QDir>
#include <gtest/gtest.h>
#include <ctime>

using kv::db::Connection;

namespace {

// Tab separates the parts of a sync text (table name, field names, each record, the trailer) and
// Bs ends each value inside a part, as textOf builds it; Esc appears only inside values the escape
// must carry across.
const QChar Tab(0x09), Bs(0x08), Esc(0x1B);

// The 19 PERSONAL columns in one fixed order: insertPersonal binds exactly 19 values in this
// order, the walk over rows splits this text at ", " to get the names, and each part of a written
// text is checked for 19 Bs, one per field.
const QString PersonalColumns = QStringLiteral(
    "ACCOUNTID, TRANS_ID, NUM, CATID, PAYEE, TAG, MEMO, DIRTY, MODIFIED, DELETED, FITID, PAYTYPE, AMOUNT, "
    "AUTOMATIC, CATEGORY, SPLITID, FLAG, ATTACHMENTS, TRANSDATE");

// Builds a local date and time with no time spec, so the moments follow the time zone in force,
// which the skipped-hour test relies on.
QDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

// A "since" number for a moment: days since 30 December 1899 with the time as fraction.
QString sinceOf(const QDateTime &dt) {
    // Whole days from 1899-12-30 plus the time of day as a fraction: noon of 31 March 2024 is
    // 45382 + 43200000 / 86400000 = 45382.5.
    const double days = QDate(1899, 12, 30).daysTo(dt.date()) + dt.time().msecsSinceStartOfDay() / 86400000.0;
    // One millisecond is about 0.0000000116 of a day, so ten decimals keep millisecond steps
    // apart, as the tests that sit one millisecond off the since value need.
    return QString::number(days, 'f', 10);
}

// Two databases built alike: A is the computer that writes changes (through dmA) and B the one
// that receives them (through dmB); the connections a and b read and seed the files directly.
class SyncText : public ::testing::Test {
protected:
    void SetUp() override {
        pathA = root.file(QStringLiteral("A/DATA.FDB"));
        pathB = root.file(QStringLiteral("B/DATA.FDB"));
        // Both files are made before either connection opens, and each TDM is pointed at its own
        // file, so dmA's tables read A and dmB's applies land in B.
        kv::test::makeDatabase(pathA, {QStringLiteral("data"), QStringLiteral("data-seed")});
        kv::test::makeDatabase(pathB, {QStringLiteral("data"), QStringLiteral("data-seed")});
        a = kv::test::connectTo(pathA);
        b = kv::test::connectTo(pathB);
        SetParams(dmA.IBDatabase1, pathA);
        SetParams(dmB.IBDatabase1, pathB);
    }
    void insertPersonal(Connection &c, const QVariantList &v) {
        c.execute(QStringLiteral("INSERT INTO PERSONAL (%1) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)").arg(PersonalColumns), v);
    }
    // Ordered by FITID so rows of A and B line up by position when compared cell by cell; the
    // fixture rows use distinct FITIDs for this.
    QVector<QVariantList> personal(Connection &c) {
        return c.rows(QStringLiteral("SELECT %1 FROM PERSONAL ORDER BY FITID").arg(PersonalColumns));
    }
    // Rows as readable texts, NULL shown as <null>.
    QStringList personalText(Connection &c) {
        QStringList out;
        for (const auto &r : personal(c)) {
            QStringList cells;
            // NULL gets its own marker so a NULL and an empty string do not compare equal in the
            // joined text.
            for (const QVariant &v : r) cells << (v.isNull() ? QStringLiteral("<null>") : kv::db::valueToString(v));
            out << cells.join(u'|');
        }
        return out;
    }
    // A sync text of PERSONAL built by hand from field names and records.
    static QString textOf(const QStringList &names, const QList<QStringList> &records, int trailer = -1) {
        // A trailer of -1 writes the real record count; any other value writes that number, which
        // lets a test build a text whose trailer disagrees with its records.
        QString t = QStringLiteral("PERSONAL") + Tab;
        for (const QString &n : names) t += n + Bs;
        t += Tab;
        for (const QStringList &r : records) {
            // A value spelled "<null>" is passed with the NULL flag, which writes it as the
            // escaped NULL; every other value is escaped as text.
            for (const QString &v : r) t += SyncEscapeValue(v, v == QLatin1String("<null>")) + Bs;
            t += Tab;
        }
        return t + QStringLiteral("Records:") + QString::number(trailer < 0 ? records.size() : trailer);
    }
    // Returns the count ApplyTableChanges reports; the tests show it counts records handled, not
    // rows written, since a record that loses to a newer stored row still counts.
    int apply(const QString &text) {
        int count = 0;
        dmB.ApplyTableChanges(QStringLiteral("PERSONAL"), SplitSyncText(text), count);
        return count;
    }

    // Declared first so it is destroyed last: the TDMs and connections close before the temporary
    // folder with both files is removed.
    kv::test::TempRoot root;
    QString pathA, pathB;
    std::unique_ptr<Connection> a, b;
    TDM dmA, dmB;
};

} // namespace

TEST(SyncEscape, RoundTripsEveryCharacterAndLeavesPlainValuesAlone) {
    // Each value holds something the escape must carry: a tab, CR LF, Bs, the Esc character alone
    // and before a digit, backslash sequences and quotes, a single space, characters outside ASCII
    // including one outside the basic plane, and a null string.
    const QString tricky[] = {
        QStringLiteral("a\tb"), QStringLiteral("CR\r\nLF"), QString(Bs) + QStringLiteral("x") + Bs,
        QString(Esc), QString(Esc) + QStringLiteral("0"), QStringLiteral("\\N \\t \"q\" 'q'"), QStringLiteral(" "),
        QStringLiteral("Müller – € \U0001F600"), QString(),
    };
    for (const QString &s : tricky) {
        // Starts true so the check below proves unescaping sets it false rather than leaving it as
        // it was.
        bool isNull = true;
        const QString e = SyncEscapeValue(s);
        // The escaped form must hold no Tab, Bs, CR or LF, or it would split a part or a value
        // when the text is read back.
        EXPECT_FALSE(e.contains(Tab) || e.contains(Bs) || e.contains(u'\r') || e.contains(u'\n')) << s.toStdString();
        EXPECT_EQ(SyncUnescapeValue(e, &isNull), s) << s.toStdString();
        EXPECT_FALSE(isNull);
    }
    // Starts false so the check below proves unescaping an empty text reports NULL.
    bool isNull = false;
    // With the NULL flag set the value's own text is ignored and the empty text is written.
    EXPECT_EQ(SyncEscapeValue(QStringLiteral("x"), true), QString());
    EXPECT_TRUE(SyncUnescapeValue(QString(), &isNull).isEmpty());
    EXPECT_TRUE(isNull);
    // Values the unescaped form could carry are written as they are.
    EXPECT_EQ(SyncEscapeValue(QStringLiteral("C:\\new\\tab 100%")), QStringLiteral("C:\\new\\tab 100%"));
    EXPECT_EQ(SyncUnescapeValue(QStringLiteral("plain")), QStringLiteral("plain"));
}

// Names A, B, C against values 1, 2, 3 read by position. A record with too few values sets shift,
// which is passed by reference and stays set, so later lookups read one entry back: C with two
// values reads "2", then B reads "1" and A falls before the start and reads empty.
TEST(SyncValue, TakesTheEntryAtTheNamesPositionOrShifts) {
    const QStringList names{"A", "B", "C"};
    bool shift = false;
    QString v;
    GetSyncValue("B", names, v, {"1", "2", "3"}, shift);
    EXPECT_EQ(v, "2");
    GetSyncValue("X", names, v, {"1", "2", "3"}, shift);
    // A name not in the list reads empty and leaves shift untouched.
    EXPECT_EQ(v, "");
    EXPECT_FALSE(shift);
    GetSyncValue("C", names, v, {"1", "2"}, shift);
    EXPECT_EQ(v, "2");
    EXPECT_TRUE(shift);
    GetSyncValue("B", names, v, {"1", "2", "3"}, shift);
    EXPECT_EQ(v, "1");
    GetSyncValue("A", names, v, {"1", "2", "3"}, shift);
    EXPECT_EQ(v, "");
}

TEST_F(SyncText, AwkwardValuesSurviveTheRoundTrip) {
    // A row packed with awkward text: a tab, CR LF, Bs and Esc, backslash and quotes, a timestamp
    // with milliseconds, a negative amount and characters outside ASCII.
    insertPersonal(*a, {"ACC1", "T1", "", QVariant(), "tab\there", "line1\r\nline2",
                        QString("bs") + Bs + "x, esc " + Esc + " \\N \"q\" 'q'", 1, at(2024, 5, 1, 10, 11, 12, 345), 0,
                        "F1", QVariant(), QVariant::fromValue(kv::Money::fromUnits(-12345600)), 0,
                        QStringLiteral("Müller – € \U0001F600"), QVariant(), QVariant(), 1, QDate(2024, 5, 1)});
    // A row with NULLs where the first had values, including a NULL DELETED, and values that end
    // in a tab or are a lone CR.
    insertPersonal(*a, {QVariant(), "T2", QVariant(), "", "ends with tab\t", "\r", "", 1, at(2024, 5, 2), QVariant(), "F2",
                        7, QVariant::fromValue(kv::Money::fromUnits(1)), QVariant(), "", "", 0, QVariant(), QVariant()});
    // A row with no MODIFIED at all.
    insertPersonal(*a, {"ACC1", "T3", "3", QVariant(), "no modified", QVariant(), QVariant(), 1, QVariant(), 0, "F3",
                        QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QDate(1999, 12, 31)});

    int count = -1;
    QString text;
    // A since of "0" returns all three rows, the one without MODIFIED included.
    GetTableChanges(dmA.TablePersonal, count, QStringLiteral("0"), text);
    EXPECT_EQ(count, 3);
    const QStringList lines = SplitSyncText(text);
    // Six parts: table name, field names, three records and the trailer.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], "PERSONAL");
    EXPECT_TRUE(lines[1].startsWith(QString("ACCOUNTID") + Bs + "TRANS_ID" + Bs));
    EXPECT_EQ(lines[5], "Records:3");
    for (int i = 1; i < 5; ++i) EXPECT_EQ(lines[i].count(Bs), 19) << i;

    // B starts empty, so all three records are appended.
    EXPECT_EQ(apply(text), 3);
    const auto src = personal(*a), dst = personal(*b);
    ASSERT_EQ(dst.size(), 3);
    const QStringList cols = PersonalColumns.split(QStringLiteral(", "));
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < cols.size(); ++c) {
            // Rows taken from a text arrive as not changed here, whatever DIRTY the source row
            // had.
            if (cols[c] == u"DIRTY") {
                EXPECT_EQ(dst[r][c].toInt(), 0);
                continue;
            }
            if (cols[c] == u"DELETED" && src[r][c].isNull()) {
                // An appended row gets the column's default for a NULL.
                EXPECT_EQ(dst[r][c].toInt(), 0);
                continue;
            }
            EXPECT_EQ(src[r][c].isNull(), dst[r][c].isNull()) << "row " << r << " " << cols[c].toStdString();
            EXPECT_EQ(src[r][c], dst[r][c]) << "row " << r << " " << cols[c].toStdString();
        }
    }

    // Applying the same text again adds no rows; the rows it updates then
    // match the source exactly, DELETED's NULL included.
    EXPECT_EQ(apply(text), 3);
    // All source rows were inserted with DIRTY 1; setting B's to 1 leaves every other value to be
    // compared in full.
    b->execute("UPDATE PERSONAL SET DIRTY = 1");
    EXPECT_EQ(personalText(*b), personalText(*a));
}

TEST_F(SyncText, SinceSelectsRowsAtOrAfterItAndATableNeedsMODIFIED) {
    // The 500 ms make the since value fall inside a second, so rounding to whole seconds would
    // select the wrong rows.
    const QDateTime m = at(2024, 3, 1, 12, 0, 0, 500);
    insertPersonal(*a, {"A", "T1", "1", {}, "p", {}, {}, 1, m, 0, "F1", {}, {}, {}, {}, {}, {}, {}, {}});
    insertPersonal(*a, {"A", "T2", "2", {}, "p", {}, {}, 1, m, 0, "F2", {}, {}, {}, {}, {}, {}, {}, {}});
    // One millisecond before the since moment, so it must be left out; the row below has no
    // MODIFIED and is left out too.
    insertPersonal(*a, {"A", "T3", "3", {}, "p", {}, {}, 1, m.addMSecs(-1), 0, "F3", {}, {}, {}, {}, {}, {}, {}, {}});
    insertPersonal(*a, {"A", "T4", "4", {}, "p", {}, {}, 1, {}, 0, "F4", {}, {}, {}, {}, {}, {}, {}, {}});

    int count = -1;
    QString text;
    // Since exactly at m keeps the rows stamped at m: the bound is inclusive.
    GetTableChanges(dmA.TablePersonal, count, sinceOf(m), text);
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(text.contains(QString(Bs) + "F1" + Bs) && text.contains(QString(Bs) + "F2" + Bs));

    GetTableChanges(dmA.TablePersonal, count, sinceOf(m.addSecs(1)), text);
    EXPECT_EQ(count, 0);
    const QStringList lines = SplitSyncText(text);
    // With no records the text is table name, field names and the trailer "Records:0".
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[2], "Records:0");
    // A text with no records changes nothing.
    EXPECT_EQ(apply(text), 0);
    EXPECT_EQ(b->scalar("SELECT COUNT(*) FROM PERSONAL").toInt(), 0);

    // NUMLOG has no MODIFIED column, so it cannot be selected by a since value and the call
    // throws.
    EXPECT_THROW(GetTableChanges(dmA.TableNumlog, count, QStringLiteral("0"), text), kv::db::DbError);
    // A since that is not a number throws before any row is read.
    EXPECT_THROW(GetTableChanges(dmA.TablePersonal, count, QStringLiteral("yesterday"), text), std::invalid_argument);
}

TEST_F(SyncText, ApplyKeepsNewerRowsTakesOthersAndAppendsWithoutDefaults) {
    const QDateTime m = at(2024, 6, 1, 8, 0, 0);
    // Stored one second after the record's MODIFIED, so this row must keep its values and DIRTY 1.
    insertPersonal(*b, {"A", "T1", "1", {}, "newer on server", {}, {}, 1, m.addSecs(1), 0, "F1", {}, {}, {}, {}, {}, {}, {}, {}});
    // Stored at the same moment as the record, and an equal stamp does not count as later, so the
    // record is taken.
    insertPersonal(*b, {"A", "T2", "2", {}, "old payee", {}, {}, 1, m, 0, "F2", {}, {}, {}, {}, {}, {}, {}, {}});

    // Names in a different order from the table, plus one the table lacks; apply matches by name
    // and skips NOSUCHFIELD without failing.
    const QStringList names{"TRANS_ID", "ACCOUNTID", "PAYEE", "MODIFIED", "FITID", "AMOUNT", "TRANSDATE", "NOSUCHFIELD"};
    const QString mod = m.toString("yyyy-MM-dd HH:mm:ss.zzz");
    const QString text = textOf(names, {{"T1", "A", "from client", mod, "F1", "5", "2024-06-01", "x"},
                                        {"T2", "A", "from\tclient", mod, "F2", "not a number", "2024-06-01", "x"},
                                        {"T9", "ACC9", "brand new", mod, "F9", "-7.25", "2023-01-02", "x"}});
    EXPECT_EQ(apply(text), 3);

    auto row = [&](const QString &fitid) {
        return b->rows("SELECT PAYEE, DIRTY, MODIFIED, AMOUNT, TRANS_ID, ACCOUNTID, TRANSDATE, CATID FROM PERSONAL WHERE FITID = ?",
                       {fitid});
    };
    EXPECT_EQ(row("F1")[0][0].toString(), "newer on server"); // stored MODIFIED one second later
    EXPECT_EQ(row("F1")[0][1].toInt(), 1);
    const auto f2 = row("F2");
    EXPECT_EQ(f2[0][0].toString(), "from\tclient");
    EXPECT_EQ(f2[0][1].toInt(), 0);
    EXPECT_EQ(f2[0][2].toDateTime(), m);
    // AMOUNT "not a number" is left out of the update, so the stored NULL stays.
    EXPECT_TRUE(f2[0][3].isNull()); // a value that does not fit is left out
    const auto f9 = row("F9");
    ASSERT_EQ(f9.size(), 1);
    EXPECT_EQ(f9[0][0].toString(), "brand new");
    EXPECT_EQ(f9[0][1].toInt(), 0);
    // Money keeps 10000 units per unit: -7.25 is -72500 units, as 12.50 is 125000 below.
    EXPECT_EQ(f9[0][3].value<kv::Money>(), kv::Money::fromUnits(-72500));
    // The new row takes TRANS_ID and ACCOUNTID from the text, not values the insert would
    // otherwise generate.
    EXPECT_EQ(f9[0][4].toString(), "T9"); // no new unique IDs from insert defaults
    EXPECT_EQ(f9[0][5].toString(), "ACC9");
    EXPECT_EQ(f9[0][6].toDate(), QDate(2023, 1, 2));
    EXPECT_TRUE(f9[0][7].isNull());
}

TEST_F(SyncText, ABrokenTextIsRefusedAndStoresNothing) {
    const QStringList names{"TRANS_ID", "MODIFIED", "FITID", "PAYEE"};
    const QString good = "2024-01-01 00:00:00";
    // In every case the first record is well formed, so the count check below proves the whole
    // text is refused, not only the bad record.
    const struct { const char *what; QString text; } cases[] = {
        {"trailer missing", textOf(names, {{"T1", good, "F1", "p"}, {"T2", good, "F2", "p"}}).section(Tab, 0, -2)},
        {"trailer counts more", textOf(names, {{"T1", good, "F1", "p"}}, 2)},
        {"a record with a value too many", textOf(names, {{"T1", good, "F1", "p"}, {"T2", good, "F2", "p", "extra"}})},
        {"a MODIFIED that is no date", textOf(names, {{"T1", good, "F1", "p"}, {"T2", "next week", "F2", "p"}})},
    };
    for (const auto &c : cases) {
        EXPECT_THROW(apply(c.text), kv::db::DbError) << c.what;
        EXPECT_EQ(b->scalar("SELECT COUNT(*) FROM PERSONAL").toInt(), 0) << c.what;
    }
    int count = 0;
    // An empty table argument with a table name that does not exist is refused.
    EXPECT_THROW(dmB.ApplyTableChanges(QString(), SplitSyncText(QString("NOSUCHTABLE") + Tab + Tab + "Records:0"), count),
                 kv::db::DbError);
    // The table argument says CATEGORY while the text names PERSONAL, and the call throws.
    EXPECT_THROW(dmB.ApplyTableChanges(QStringLiteral("CATEGORY"), SplitSyncText(textOf(names, {})), count), kv::db::DbError);
    // A table with no column that could match a record's row.
    const QString numlog = QString("NUMLOG") + Tab + "NUM" + Bs + Tab + "7" + Bs + Tab + "Records:1";
    // NUMLOG's only field NUM cannot match a record to a row, so the text is refused and no row is
    // stored.
    EXPECT_THROW(dmB.ApplyTableChanges(QString(), SplitSyncText(numlog), count), kv::db::DbError);
    EXPECT_EQ(b->scalar("SELECT COUNT(*) FROM NUMLOG").toInt(), 0);
}

TEST_F(SyncText, RowsAreMatchedByTheirTablesOwnKey) {
    // A split of -30 and -70: both lines carry their parent's FITID.
    const QDateTime m = at(2024, 6, 1, 8, 0, 0);
    // Both split lines share TRANS_ID T1 and FITID F1, so only the split's own key tells them
    // apart on B.
    for (const auto &[split, amount] : {std::pair{"S1", "-30"}, std::pair{"S2", "-70"}})
        a->execute(QStringLiteral("INSERT INTO PERSONALSPLIT (ACCOUNTID, TRANS_ID, FITID, SPLITID, AMOUNT, MODIFIED) "
                                  "VALUES ('A', 'T1', 'F1', ?, ?, ?)"),
                   {split, amount, m});
    // Two transactions of one bank statement line, imported into two accounts.
    insertPersonal(*a, {"A", "T2", {}, {}, "fee", {}, {}, 1, m, 0, "BANK1", {}, "-1", {}, {}, {}, {}, {}, {}});
    // Same FITID as T2 in another account: matching by FITID alone would merge the two rows.
    insertPersonal(*a, {"B", "T3", {}, {}, "fee", {}, {}, 1, m, 0, "BANK1", {}, "-2", {}, {}, {}, {}, {}, {}});

    // Reads A's changes since m from a closed dataset and applies them into B, returning B's
    // count.
    auto carry = [&](kv::db::Table &from, const QString &table) {
        int count = 0;
        QString text;
        from.close();
        GetTableChanges(from, count, sinceOf(m), text);
        int applied = 0;
        dmB.ApplyTableChanges(table, SplitSyncText(text), applied);
        return applied;
    };
    auto splits = [&] {
        return b->rows("SELECT SPLITID, AMOUNT FROM PERSONALSPLIT WHERE TRANS_ID = 'T1' ORDER BY SPLITID");
    };
    // The second round must update the rows the first appended: the counts stay 2 and no
    // duplicates appear.
    for (int round = 0; round < 2; ++round) { // the second time updates the same rows
        EXPECT_EQ(carry(dmA.TablePersonalSplit, QStringLiteral("PERSONALSPLIT")), 2);
        const auto lines = splits();
        ASSERT_EQ(lines.size(), 2) << round;
        EXPECT_EQ(lines[0][0].toString() + "=" + lines[0][1].value<kv::Money>().toString(), "S1=-30");
        EXPECT_EQ(lines[1][0].toString() + "=" + lines[1][1].value<kv::Money>().toString(), "S2=-70");

        EXPECT_EQ(carry(dmA.TablePersonal, QStringLiteral("PERSONAL")), 2);
        EXPECT_EQ(b->rows("SELECT TRANS_ID, AMOUNT FROM PERSONAL WHERE FITID = 'BANK1' ORDER BY 1").size(), 2) << round;
    }

    // A transaction whose FITID changed on the peer is still the same row.
    a->execute("UPDATE PERSONAL SET FITID = 'BANK2', PAYEE = 'renamed', MODIFIED = ? WHERE TRANS_ID = 'T3'", {m.addSecs(5)});
    carry(dmA.TablePersonal, QStringLiteral("PERSONAL"));
    EXPECT_EQ(b->rows("SELECT FITID, PAYEE FROM PERSONAL WHERE TRANS_ID = 'T3'"),
              (QVector<QVariantList>{{QStringLiteral("BANK2"), QStringLiteral("renamed")}}));

    // A table keyed by FITID still matches by it: the template's account types.
    const int types = b->scalar("SELECT COUNT(*) FROM ACCTYPE").toInt();
    // ACCTYPE rows are matched by FITID; an unchanged row count after the carry shows the row was
    // updated, not appended.
    a->execute("UPDATE ACCTYPE SET TYPE = 'Current', MODIFIED = ? WHERE FITID = '240101000000000002'", {m});
    carry(dmA.TableAccType, QStringLiteral("ACCTYPE"));
    EXPECT_EQ(b->scalar("SELECT COUNT(*) FROM ACCTYPE").toInt(), types);
    EXPECT_EQ(b->scalar("SELECT TYPE FROM ACCTYPE WHERE FITID = '240101000000000002'").toString(), "Current");
}

TEST_F(SyncText, ChangesFollowTheDatasetsFilterAndOrder) {
    const QDateTime m = at(2024, 3, 1, 12, 0);
    insertPersonal(*a, {"A", "T1", "1", {}, "pear", {}, {}, 1, m, 0, "F1", {}, {}, {}, {}, {}, {}, {}, {}});
    insertPersonal(*a, {"B", "T2", "2", {}, "apple", {}, {}, 1, m, 0, "F2", {}, {}, {}, {}, {}, {}, {}, {}});
    insertPersonal(*a, {"A", "T3", "3", {}, "fig", {}, {}, 1, m, 0, "F3", {}, {}, {}, {}, {}, {}, {}, {}});
    insertPersonal(*a, {"A", "T4", "4", {}, "banana", {}, {}, 1, m.addDays(-1), 0, "F4", {}, {}, {}, {}, {}, {}, {}, {}});

    kv::db::Table &t = dmA.TablePersonal;
    // The filter keeps T1, T3 and T4; T4 is a day older than m, so only T1 and T3 pass the since
    // value.
    t.setFilter(QStringLiteral("ACCOUNTID = ? OR PAYEE = ?"), {QStringLiteral("A"), QStringLiteral("banana")});
    t.setFiltered(true);
    // Sorted by PAYEE, so fig comes before pear in the text even though T1 was inserted first.
    t.setIndexFieldNames(QStringLiteral("PAYEE"));
    int count = -1;
    QString text;
    GetTableChanges(t, count, sinceOf(m), text);
    EXPECT_EQ(count, 2);
    const QStringList lines = SplitSyncText(text);
    // Five parts: table name, field names, two records and the trailer.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[2].contains(QString(Bs) + "fig" + Bs)) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].contains(QString(Bs) + "pear" + Bs)) << lines[3].toStdString();
    EXPECT_FALSE(t.active()); // the dataset is not opened to write the text
}

TEST_F(SyncText, ApplyComparesMODIFIEDToTheMillisecond) {
    // The stored MODIFIED against the record's 12:00:00.500: a stored time is
    // later only from the next millisecond on; NULL is the earliest time.
    const QString recordMod = QStringLiteral("2024-06-01 12:00:00.500");
    // The stored stamps carry four fractional digits; within one millisecond of 12:00:00.500 (up
    // to .5009) they count as equal and the record is taken, from .5010 on they are later and
    // kept. With no record stamp, a stored 1899-12-30 wins while a stored NULL loses.
    const struct {
        const char *stored; // NULL for none
        QString text;       // the record's MODIFIED
        bool updated;
    } cases[] = {
        {"2024-06-01 12:00:00.4990", recordMod, true},
        {"2024-06-01 12:00:00.5000", recordMod, true},
        {"2024-06-01 12:00:00.5009", recordMod, true},
        {"2024-06-01 12:00:00.5010", recordMod, false},
        {"2024-06-02 00:00:00.0000", recordMod, false},
        {nullptr, recordMod, true},
        {"1899-12-30 00:00:00.0000", QString(), false},
        {nullptr, QString(), true},
    };
    for (const auto &c : cases) {
        // Each case starts from an empty table with one stored row.
        b->execute("DELETE FROM PERSONAL");
        // Written by the engine: a bound value would carry whole milliseconds only.
        const QString stored = c.stored ? QStringLiteral("CAST('%1' AS TIMESTAMP)").arg(QString::fromLatin1(c.stored))
                                        : QStringLiteral("NULL");
        b->execute(QStringLiteral("INSERT INTO PERSONAL (TRANS_ID, FITID, PAYEE, DIRTY, MODIFIED) "
                                  "VALUES ('T1', 'F1', 'stored', 1, %1)").arg(stored));
        // "<null>" makes textOf write the record's MODIFIED as NULL.
        const QString modText = c.text.isNull() ? QStringLiteral("<null>") : c.text;
        // The count is 1 whether or not the stored row was kept.
        EXPECT_EQ(apply(textOf({"TRANS_ID", "FITID", "PAYEE", "MODIFIED"}, {{"T1", "F1", "received", modText}})), 1);
        const auto row = b->rows("SELECT PAYEE, DIRTY FROM PERSONAL");
        ASSERT_EQ(row.size(), 1) << (c.stored ? c.stored : "NULL");
        EXPECT_EQ(row[0][0].toString(), c.updated ? "received" : "stored") << (c.stored ? c.stored : "NULL");
        // A taken record clears DIRTY; a kept row stays DIRTY 1.
        EXPECT_EQ(row[0][1].toInt(), c.updated ? 0 : 1) << (c.stored ? c.stored : "NULL");
    }
}

TEST_F(SyncText, ApplyLeavesOutValuesThatDoNotFitAndStampsRowsWhoseTextHasNoMODIFIED) {
    // A fixed clock makes the stamp written for a text without MODIFIED predictable; it is reset
    // before the assertions so later tests see the real clock.
    kv::Clock::setFixed(at(2025, 2, 3, 4, 5, 6, 7));
    // T1 stores AMOUNT 12.50 (125000 units) and PAYTYPE 3, the values that must survive a text
    // whose values for them do not fit.
    insertPersonal(*b, {"A", "T1", "1", {}, "old", {}, {}, 1, at(2024, 1, 1), 0, "F1", 3, "12.50", {}, {}, {}, {}, {}, {}});
    insertPersonal(*b, {"A", "T2", "2", {}, "old", {}, {}, 1, {}, 0, "F2", {}, {}, {}, {}, {}, {}, {}, {}});
    const QString mod = QStringLiteral("2024-06-01 08:00:00.000");
    // T1: AMOUNT and PAYTYPE do not fit and keep their stored values, the
    // other values are taken; T5: a new row without them.
    apply(textOf({"TRANS_ID", "FITID", "PAYEE", "MODIFIED", "AMOUNT", "PAYTYPE", "DELETED"},
                 {{"T1", "F1", "new", mod, "lots", "x", "<null>"}, {"T5", "F5", "new", mod, "lots", "7", "y"}}));
    // T2: a text without MODIFIED; the row is stamped with the time of the change.
    apply(textOf({"TRANS_ID", "FITID", "PAYEE"}, {{"T2", "F2", "stamped"}}));
    kv::Clock::reset();

    const auto rows = b->rows("SELECT TRANS_ID, PAYEE, AMOUNT, PAYTYPE, DELETED, DIRTY, MODIFIED FROM PERSONAL ORDER BY TRANS_ID");
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0][1].toString(), "new");
    EXPECT_EQ(rows[0][2].value<kv::Money>(), kv::Money::fromUnits(125000));
    EXPECT_EQ(rows[0][3].toInt(), 3);
    // DELETED "<null>" in T1's record stores NULL, while T5's "y" does not fit and the new row
    // gets the default 0.
    EXPECT_TRUE(rows[0][4].isNull()); // a NULL in the text is stored as NULL
    EXPECT_EQ(rows[0][5].toInt(), 0);
    // T1 takes the record's MODIFIED, not the fixed clock.
    EXPECT_EQ(rows[0][6].toDateTime(), at(2024, 6, 1, 8));
    EXPECT_EQ(rows[1][1].toString(), "stamped");
    EXPECT_EQ(rows[1][5].toInt(), 0);
    // T2's text had no MODIFIED, so the row is stamped with the fixed clock's time.
    EXPECT_EQ(rows[1][6].toDateTime(), at(2025, 2, 3, 4, 5, 6, 7));
    EXPECT_EQ(rows[2][0].toString(), "T5");
    EXPECT_TRUE(rows[2][2].isNull());
    EXPECT_EQ(rows[2][3].toInt(), 7);
    EXPECT_EQ(rows[2][4].toInt(), 0); // the column's default
}

TEST_F(SyncText, TimesOfTheHourTheClocksSkipAndSinceOnSuchADay) {
    // 31 March 2024 in London: the clocks go from 01:00 straight to 02:00.
    const kv::test::TimeZoneScope london("Europe/London");
    a->execute("INSERT INTO PERSONAL (TRANS_ID, FITID, PAYEE, MODIFIED) "
               "VALUES ('T1', 'F1', 'skipped hour', CAST('2024-03-31 01:30:00' AS TIMESTAMP))");
    a->execute("INSERT INTO PERSONAL (TRANS_ID, FITID, PAYEE, MODIFIED) "
               "VALUES ('T2', 'F2', 'noon', CAST('2024-03-31 12:00:00' AS TIMESTAMP))");
    a->execute("INSERT INTO PERSONAL (TRANS_ID, FITID, PAYEE, MODIFIED) "
               "VALUES ('T3', 'F3', 'before noon', CAST('2024-03-31 11:59:59' AS TIMESTAMP))");

    // 45382.5 is noon of 31 March 2024 on the clock.
    int count = -1;
    QString text;
    // Noon of that day: T2 at exactly 12:00 is selected, T3 at 11:59:59 and T1 at 01:30 are not.
    GetTableChanges(dmA.TablePersonal, count, QStringLiteral("45382.5"), text);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(text.contains(QString(Bs) + "noon" + Bs));

    // Midnight of that day selects all three rows.
    GetTableChanges(dmA.TablePersonal, count, QStringLiteral("45382"), text);
    EXPECT_EQ(count, 3);
    // The time inside the skipped hour is written as stored, 01:30, not moved to another hour.
    EXPECT_TRUE(text.contains(QString(Bs) + "2024-03-31 01:30:00.000" + Bs));
    EXPECT_EQ(apply(text), 3);
    // Read back through the engine's own text so the stored value is seen with no local time
    // conversion.
    EXPECT_EQ(b->scalar("SELECT CAST(MODIFIED AS VARCHAR(30)) FROM PERSONAL WHERE TRANS_ID = 'T1'").toString(),
              "2024-03-31 01:30:00.0000");
    // A received record with such a time is stored as written.
    EXPECT_EQ(apply(textOf({"TRANS_ID", "FITID", "MODIFIED"}, {{"T9", "F9", "2024-03-31 01:45:00.000"}})), 1);
    EXPECT_EQ(b->scalar("SELECT CAST(MODIFIED AS VARCHAR(30)) FROM PERSONAL WHERE TRANS_ID = 'T9'").toString(),
              "2024-03-31 01:45:00.0000");
}

// A stored secret is sealed under the key of the computer that stored it: the
// sync never carries it, and a text that names one (an earlier build's) leaves
// the receiver's own as it is. Every other value of the row goes across.
TEST_F(SyncText, StoredSecretsStayOnTheComputerThatSealedThem) {
    const QDateTime m = at(2024, 6, 1, 8, 0, 0);
    // A's A1 is ten seconds newer than B's, so its name and user go across while B keeps its own
    // OFXUSERPASS.
    a->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, OFXUSERPASS, OFXUSERID, MODIFIED, DELETED) VALUES "
               "('A1', 'Checking', 'SB1:sealed-on-a', 'jo', ?, 0)",
               {m.addSecs(10)});
    b->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, OFXUSERPASS, OFXUSERID, MODIFIED, DELETED) VALUES "
               "('A1', 'Old name', 'SB1:sealed-on-b', 'old', ?, 0)",
               {m});
    // A plain password on A2 is not carried either: the column stays home whatever its content,
    // and B's new row has NULL there.
    a->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, OFXUSERPASS, MODIFIED, DELETED) VALUES ('A2', 'Card', 'plain pw', ?, 0)",
               {m.addSecs(10)});
    a->execute("UPDATE GLOBALS SET EMAILPASSWORD = 'SB1:mail-a', EMAILAUTHPASS = 'SB1:auth-a', EMAILUSERNAME = 'me', MODIFIED = ?",
               {m.addSecs(10)});
    // B's GLOBALS row is older, yet its EMAILPASSWORD and NULL EMAILAUTHPASS stay while
    // EMAILUSERNAME is taken.
    b->execute("UPDATE GLOBALS SET EMAILPASSWORD = 'SB1:mail-b', EMAILAUTHPASS = NULL, MODIFIED = ?", {m});
    dmA.OpenTable(dmA.TableAccounts);
    dmA.OpenTable(dmA.TableGlobals);
    for (const QString &table : {QStringLiteral("ACCOUNTS"), QStringLiteral("GLOBALS")}) {
        SCOPED_TRACE(table.toStdString());
        int count = 0;
        QString text;
        GetTableChanges(*dmA.GetTableByName(table), count, QStringLiteral("0"), text);
        EXPECT_GT(count, 0);
        // Neither the secret column names nor any of their values may appear anywhere in the text.
        for (const char *secret : {"OFXUSERPASS", "EMAILPASSWORD", "EMAILAUTHPASS", "SB1:", "plain pw"})
            EXPECT_FALSE(text.contains(QLatin1String(secret))) << secret;
        dmB.ApplyTableChanges(table, SplitSyncText(text), count);
    }
    EXPECT_EQ(b->rows("SELECT NAME, OFXUSERID, OFXUSERPASS FROM ACCOUNTS ORDER BY ACCOUNTID"),
              (QVector<QVariantList>{{"Checking", "jo", "SB1:sealed-on-b"}, {"Card", QVariant(), QVariant()}}));
    EXPECT_EQ(b->rows("SELECT EMAILUSERNAME, EMAILPASSWORD, EMAILAUTHPASS FROM GLOBALS"),
              (QVector<QVariantList>{{"me", "SB1:mail-b", QVariant()}}));

    // A text of an earlier build names the secret: the receiver keeps its own.
    const QString old = QStringLiteral("ACCOUNTS") + Tab + "ACCOUNTID" + Bs + "NAME" + Bs + "OFXUSERPASS" + Bs + "MODIFIED" + Bs +
                        Tab + "A1" + Bs + "Renamed" + Bs + "SB1:from-elsewhere" + Bs + m.addSecs(20).toString("yyyy-MM-dd HH:mm:ss") +
                        Bs + Tab + QStringLiteral("Records:1");
    int count = 0;
    dmB.ApplyTableChanges(QStringLiteral("ACCOUNTS"), SplitSyncText(old), count);
    EXPECT_EQ(b->rows("SELECT NAME, OFXUSERPASS FROM ACCOUNTS WHERE ACCOUNTID = 'A1'"),
              (QVector<QVariantList>{{"Renamed", "SB1:sealed-on-b"}}));
}

// No stored stamp counts as later than the receiver's now. A row changed on
// this computer while its clock ran ahead (DIRTY 1) counts as changed now: it
// is kept against an earlier record and goes out with the next push. A row
// stamped ahead that no writer here changed (a file made with later dates)
// counts as unstamped and takes the record.
TEST_F(SyncText, AStampAheadOfTheReceiversClockCountsAsNow) {
    // The stored row is stamped two days after this fixed now, and the record one hour before it.
    const QDateTime now = at(2026, 12, 17, 10, 0, 0);
    kv::Clock::setFixed(now);
    const struct {
        const char *what;
        int dirty;
        const char *payee; // after the apply
        QDateTime modified;
    } cases[] = {
        {"changed here while the clock ran ahead", 1, "changed here", now},
        {"made with a later date", 0, "from the other computer", now.addSecs(-3600)},
    };
    const QString fitid = QStringLiteral("F1");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        b->execute("DELETE FROM PERSONAL");
        // Only DIRTY differs between the cases: 1 keeps the row and rewrites its MODIFIED to now,
        // 0 lets the record win and take its stamp.
        insertPersonal(*b, {"A", "T1", "1", {}, "changed here", {}, {}, c.dirty, now.addDays(2), 0, fitid, {}, {}, {}, {}, {}, {}, {}, {}});
        const QString text = textOf({"TRANS_ID", "ACCOUNTID", "PAYEE", "MODIFIED", "FITID"},
                                    {{"T1", "A", "from the other computer", now.addSecs(-3600).toString("yyyy-MM-dd HH:mm:ss.zzz"), fitid}});
        EXPECT_EQ(apply(text), 1);
        const auto r = b->rows("SELECT PAYEE, MODIFIED FROM PERSONAL WHERE FITID = ?", {fitid});
        ASSERT_EQ(r.size(), 1);
        EXPECT_EQ(r[0][0].toString(), QLatin1String(c.payee));
        EXPECT_EQ(r[0][1].toDateTime(), c.modified);
        // What the next push since the last sync carries.
        int count = 0;
        QString out;
        // A push since one minute before now carries the row only when its stamp became now, the
        // DIRTY case.
        GetTableChanges(dmB.TablePersonal, count, sinceOf(now.addSecs(-60)), out);
        EXPECT_EQ(count, c.dirty == 1 ? 1 : 0);
    }
    // Reset after both cases so later tests run on the real clock.
    kv::Clock::reset();
}
