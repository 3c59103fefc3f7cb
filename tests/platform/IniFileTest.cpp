/*
 * Tests IniFile, which reads and writes INI files by section and key. Reads fall back to the given
 * default and never create the file. Writes rewrite the whole file in UTF-8 with CRLF line ends
 * and keep comments, order and untouched sections, and section and key names match without regard
 * to case. The tests also cover seeing changes made by other objects or made to the file directly,
 * writes from several threads, refusal of text that would break the format, failed writes and
 * older encodings. The fixture gives each test a fresh temporary folder and raw byte access to one
 * file in it.
 */
#include "IniFile.h"
#include "FileStamp.h"
#include <chrono>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using kv::platform::IniFile;

namespace {

// path() only names the file inside the temporary folder and does not create it, so every test
// starts with no file unless it writes one.
struct IniFileTest : ::testing::Test {
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("Kestrova.ini")); }
    void writeRaw(const QByteArray &bytes) {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QByteArray readRaw() const {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace

// Every read here must give its default, and none of them may create the file.
TEST_F(IniFileTest, MissingFileGivesDefaultsAndIsNotCreatedByReads) {
    IniFile ini(path());
    EXPECT_EQ(ini.ReadString("Main", "Skin", "Blue"), QStringLiteral("Blue"));
    EXPECT_EQ(ini.ReadInteger("Main", "Port", 8080), 8080);
    EXPECT_TRUE(ini.ReadBool("Main", "Tray", true));
    EXPECT_FALSE(ini.SectionExists("Main"));
    EXPECT_FALSE(ini.ValueExists("Main", "Skin"));
    EXPECT_TRUE(ini.ReadSection("Main").isEmpty());
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(IniFileTest, RoundTripInUtf8WithCrLf) {
    {
        IniFile ini(path());
        ini.WriteString("Main", "Name", QString::fromUtf16(u"Z\u00fcrich \u20ac"));
        ini.WriteInteger("Main", "Port", -8080);
        ini.WriteBool("Flags", "Tray", true);
    }
    // Expected bytes: each line ends in CRLF, a blank line separates sections, the name is stored
    // as UTF-8 and a true boolean is written as 1.
    EXPECT_EQ(readRaw(), QByteArray("[Main]\r\nName=Z\xC3\xBCrich \xE2\x82\xAC\r\nPort=-8080\r\n\r\n[Flags]\r\nTray=1\r\n"));
    IniFile again(path());
    EXPECT_EQ(again.ReadString("Main", "Name", ""), QString::fromUtf16(u"Z\u00fcrich \u20ac"));
    EXPECT_EQ(again.ReadInteger("Main", "Port", 0), -8080);
    EXPECT_TRUE(again.ReadBool("Flags", "Tray", false));
}

TEST_F(IniFileTest, NamesAreCaseInsensitiveAndValuesTrimmed) {
    // LF line ends, a comment, a key and value padded with spaces, a quoted value, an empty value
    // and a second section whose name differs only in case.
    writeRaw("; settings\n[Main]\n  Skin =  Dark Blue  \nQuoted=\" padded \"\nEmpty=\n[main]\nSkin=second\n");
    IniFile ini(path());
    // Spaces around the value are trimmed and inner ones kept, and the first matching section wins
    // over the later "[main]".
    EXPECT_EQ(ini.ReadString("MAIN", "skin", "x"), QStringLiteral("Dark Blue"));
    EXPECT_EQ(ini.ReadString("main", "QUOTED", "x"), QStringLiteral(" padded "));
    EXPECT_EQ(ini.ReadString("Main", "Empty", "x"), QString()); // present but empty: not the default
    EXPECT_TRUE(ini.ValueExists("mAiN", "SKIN"));
    // Keys come back in file order with the spelling they have in the file, not the spelling asked
    // for.
    EXPECT_EQ(ini.ReadSection("MAIN"), (QStringList{"Skin", "Quoted", "Empty"}));

    ini.WriteString("MAIN", "SKIN", "Green");
    // The whole file is rewritten with CRLF. Only the text after "=" changes, the key keeps its
    // file spelling and leading spaces, and the second "[main]" section stays as it was.
    EXPECT_EQ(readRaw(), QByteArray("; settings\r\n[Main]\r\n  Skin =Green\r\nQuoted=\" padded \"\r\nEmpty=\r\n[main]\r\nSkin=second\r\n"));
}

TEST_F(IniFileTest, WritesKeepEverythingElse) {
    writeRaw("; top comment\r\n[A]\r\nx=1\r\n; about y\r\ny=2\r\n\r\n[B]\r\nz=3\r\n");
    IniFile ini(path());
    ini.WriteString("A", "new", "4");      // added at the end of its section
    ini.WriteString("C", "w", "5");        // new section at the end
    ini.DeleteKey("B", "Z");
    ini.WriteString("B", "q", "6");
    // The new key goes after y and before the blank line that ends A. After z is deleted and q
    // added, B holds only q, and the new section C follows after a blank line.
    EXPECT_EQ(readRaw(), QByteArray("; top comment\r\n[A]\r\nx=1\r\n; about y\r\ny=2\r\nnew=4\r\n\r\n[B]\r\nq=6\r\n\r\n[C]\r\nw=5\r\n"));

    ini.EraseSection("b");
    EXPECT_FALSE(ini.SectionExists("B"));
    EXPECT_EQ(ini.ReadString("C", "w", ""), QStringLiteral("5"));
    QStringList sections;
    ini.ReadSections(sections);
    EXPECT_EQ(sections, (QStringList{"A", "C"}));
    QStringList values;
    ini.ReadSectionValues("A", values);
    // ReadSectionValues gives name=value lines in file order.
    EXPECT_EQ(values, (QStringList{"x=1", "y=2", "new=4"}));
}

TEST_F(IniFileTest, IntegersAndBooleans) {
    // Values cover decimal, a padded negative, 0x and $ hex prefixes, trailing junk, empty, a
    // number too large for int, and boolean words.
    writeRaw("[N]\na=42\nb= -7 \nc=0x1F\nd=$ff\ne=12abc\nf=\ng=99999999999\nt=True\nn=no\nz=0\nk=2\n");
    IniFile ini(path());
    struct { const char *key; int expected; } ints[] = {
        {"a", 42}, {"b", -7}, {"c", 31}, {"d", 255}, {"e", -1}, {"f", -1}, {"g", -1}, {"missing", -1}};
    for (auto &c : ints) EXPECT_EQ(ini.ReadInteger("N", c.key, -1), c.expected) << c.key;
    EXPECT_TRUE(ini.ReadBool("N", "t", false));
    EXPECT_FALSE(ini.ReadBool("N", "n", true));
    EXPECT_FALSE(ini.ReadBool("N", "z", true));
    // A nonzero integer such as 2 reads as true, "True" reads as true, and "no" and 0 read as
    // false.
    EXPECT_TRUE(ini.ReadBool("N", "k", false));
    EXPECT_TRUE(ini.ReadBool("N", "e", true)); // not a flag: the default
}

// Two objects share one path, and the reader must see each of the writer's changes on its next
// read instead of keeping the copy it read first.
TEST_F(IniFileTest, SeesChangesMadeByOthers) {
    IniFile reader(path());
    EXPECT_EQ(reader.ReadString("S", "k", "none"), QStringLiteral("none"));
    IniFile writer(path());
    writer.WriteString("S", "k", "one");
    EXPECT_EQ(reader.ReadString("S", "k", "none"), QStringLiteral("one"));
    writer.WriteString("S", "k", "two");
    EXPECT_EQ(reader.ReadString("S", "k", "none"), QStringLiteral("two"));
    // The reader's write must merge into the file as it now is, so the writer's "two" survives.
    reader.WriteString("S", "other", "x"); // must not lose the writer's value
    EXPECT_EQ(IniFile(path()).ReadString("S", "k", ""), QStringLiteral("two"));
}

// What one object read is kept for the next objects of the path while the
// file's stamp is settled and unchanged; every change is read at once: the
// file edited in place (same size), replaced whole, removed.
TEST_F(IniFileTest, NewObjectsReadEveryChangeOfAFileReadBefore) {
    // Polls up to 200 times, 50 ms apart, so for about 10 s, until the file's stamp counts as
    // settled, and fails the test if it never does.
    auto settle = [&] {
        for (int i = 0; i < 200 && !kv::platform::FileStamp::of(path()).settled(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(kv::platform::FileStamp::of(path()).settled());
    };
    // Each call builds a new object, so the checks exercise what objects of the same path share
    // rather than one object's own state.
    auto value = [&] { return IniFile(path()).ReadString("S", "k", "none"); };
    writeRaw("[S]\r\nk=aaa\r\n");
    settle();
    EXPECT_EQ(value(), QStringLiteral("aaa"));
    EXPECT_EQ(value(), QStringLiteral("aaa"));
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Offset 7 is where "aaa" starts: "[S]" takes 3 bytes, CRLF 2 and "k=" 2. Overwriting
        // three bytes there keeps the file's size.
        ASSERT_TRUE(f.seek(7));
        f.write("bbb");
    }
    // The read straight after the same-size edit, before the stamp settles, must already see the
    // new value.
    EXPECT_EQ(value(), QStringLiteral("bbb"));
    settle();
    EXPECT_EQ(value(), QStringLiteral("bbb"));
    IniFile(path()).WriteString("S", "k", "ccc");
    EXPECT_EQ(value(), QStringLiteral("ccc"));
    settle();
    EXPECT_EQ(value(), QStringLiteral("ccc"));
    ASSERT_TRUE(QFile::remove(path()));
    // Once the file is removed, a new object falls back to the default.
    EXPECT_EQ(value(), QStringLiteral("none"));
}

// Four threads share one object, and each writes and reads back 25 keys in its own section.
TEST_F(IniFileTest, OneObjectOnSeveralThreadsLosesNoWrite) {
    IniFile ini(path());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&ini, t] {
            for (int i = 0; i < 25; ++i) {
                ini.WriteInteger(QStringLiteral("T%1").arg(t), QStringLiteral("k%1").arg(i), i);
                EXPECT_EQ(ini.ReadInteger(QStringLiteral("T%1").arg(t), QStringLiteral("k%1").arg(i), -1), i);
            }
        });
    }
    for (auto &th : threads) th.join();
    IniFile check(path());
    // Lower-case section names are asked for on purpose. Each section must hold all 25 keys, so no
    // concurrent write was lost.
    for (int t = 0; t < 4; ++t) EXPECT_EQ(check.ReadSection(QStringLiteral("t%1").arg(t)).size(), 25) << t;
}

TEST_F(IniFileTest, RefusesNamesAndValuesThatWouldBreakTheFile) {
    writeRaw("[S]\r\nk=1\r\n");
    IniFile ini(path());
    // A value with line breaks would add a section and key. The key "a=b" would split at "=", the
    // key is empty, and "]" or a newline would end a section header early.
    EXPECT_THROW(ini.WriteString("S", "k", "a\r\n[Settings]\r\nDbPassword=x"), std::invalid_argument);
    EXPECT_THROW(ini.WriteString("S", "a=b", "1"), std::invalid_argument);
    EXPECT_THROW(ini.WriteString("S", "", "1"), std::invalid_argument);
    EXPECT_THROW(ini.WriteString("S]x", "k", "1"), std::invalid_argument);
    EXPECT_THROW(ini.WriteString("S\n", "k", "1"), std::invalid_argument);
    // Each refusal throws before anything is written, so the file's bytes are unchanged.
    EXPECT_EQ(readRaw(), QByteArray("[S]\r\nk=1\r\n")); // unchanged
}

TEST_F(IniFileTest, FailedWriteIsReported) {
    // The parent folder does not exist, so the file cannot be written.
    IniFile ini(dir.filePath(QStringLiteral("missing-folder/x.ini")));
    EXPECT_THROW(ini.WriteString("S", "k", "v"), std::runtime_error);
    // After the failed write nothing is kept in memory, and the read gives the default.
    EXPECT_EQ(ini.ReadString("S", "k", "default"), QStringLiteral("default"));
}

TEST_F(IniFileTest, ReadsLegacyEncodings) {
    // A byte that is not valid UTF-8 is read as Latin-1.
    writeRaw("[S]\r\nk=Z\xFCrich\r\n"); // Latin-1
    EXPECT_EQ(IniFile(path()).ReadString("S", "k", ""), QString::fromUtf16(u"Z\u00fcrich"));
    // With a UTF-8 byte-order mark, the mark must not become part of the first line, or "[S]"
    // would not be found under "s".
    writeRaw(QByteArray("\xEF\xBB\xBF[S]\r\nk=\xC3\xA9\r\n"));
    EXPECT_EQ(IniFile(path()).ReadString("s", "K", ""), QString::fromUtf16(u"\u00e9"));
    const QString utf16 = QStringLiteral("[S]\r\nk=v16\r\n");
    QByteArray bytes("\xFF\xFE");
    // "\xFF\xFE" is a UTF-16 little-endian byte-order mark, followed by the text's UTF-16 code
    // units taken as raw bytes.
    bytes += QByteArray(reinterpret_cast<const char *>(utf16.utf16()), utf16.size() * 2);
    writeRaw(bytes);
    EXPECT_EQ(IniFile(path()).ReadString("S", "k", ""), QStringLiteral("v16"));
}
