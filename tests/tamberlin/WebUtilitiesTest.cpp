// RC4 and the encoded text field, the sealed secrets, the alert box, the file helpers, version
// strings, the text shortener and the server-group page head.
#include "DataFolder.h"
#include "data/FuncsWeb.h"
#include "data/RC4.h"
#include "Settings.h"
#include "data/StoredSecret.h"
#include "TestSupport.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// Runs key setup and then the cipher over the whole input in one pass, and returns the result as
// uppercase hexadecimal so that it can be compared with the hex strings of the tests.
QByteArray rc4(const QByteArray &key, const QByteArray &plain) {
    TRC4Context ctx;
    RC4KeySetup(ctx, reinterpret_cast<const uint8_t *>(key.constData()), int(key.size()));
    QByteArray out(plain.size(), '\0');
    RC4Process(ctx, reinterpret_cast<const uint8_t *>(plain.constData()), reinterpret_cast<uint8_t *>(out.data()),
               int(plain.size()));
    return out.toHex().toUpper();
}

// A fixed 16-byte key, so the encoded text field can be tested without reading or writing the
// EncodeKey setting.
const QByteArray TestKey = QByteArray::fromHex("00112233445566778899AABBCCDDEEFF");

// Creates any missing parent folders first, so a test can name a file deep in a folder that does
// not exist yet.
void writeFile(const QString &path, const QByteArray &data = "x") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// A file that cannot be opened reads as an empty array, so a missing file compares equal to an
// empty one.
QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(RC4, PublishedVectors) {
    EXPECT_EQ(rc4("Key", "Plaintext"), "BBF316E8D940AF0AD3");
    EXPECT_EQ(rc4("Wiki", "pedia"), "1021BF0420");
    EXPECT_EQ(rc4("Secret", "Attack at dawn"), "459448701A190F4FA514250A38D4");
}

TEST(RC4, KeyLengthSavedStateAndWipe) {
    TRC4Context ctx;
    const QByteArray longKey(257, 'k');
    // A key of 257 bytes and a key of 0 bytes are both refused, while the 3-byte and 16-byte keys
    // used elsewhere in these tests are accepted.
    EXPECT_THROW(RC4KeySetup(ctx, reinterpret_cast<const uint8_t *>(longKey.constData()), 257), std::invalid_argument);
    EXPECT_THROW(RC4KeySetup(ctx, reinterpret_cast<const uint8_t *>(longKey.constData()), 0), std::invalid_argument);
    try {
        RC4KeySetup(ctx, nullptr, 0);
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "RC4: Invalid key length");
    }

    // After a restore the same key stream comes again.
    RC4KeySetup(ctx, reinterpret_cast<const uint8_t *>("Key"), 3);
    uint8_t a[9], b[9];
    RC4Process(ctx, reinterpret_cast<const uint8_t *>("Plaintext"), a, 9);
    // Restoring rewinds the context to the state it had right after key setup, so the second pass
    // over the same text gives the same bytes as the first.
    RC4RestoreState(ctx);
    RC4Process(ctx, reinterpret_cast<const uint8_t *>("Plaintext"), b, 9);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(a), 9), QByteArray(reinterpret_cast<char *>(b), 9));

    // Wiping overwrites both the working state and the saved copy with 255 in every byte, so no
    // key material is left in the context.
    RC4Wipe(ctx);
    for (uint8_t x : ctx.State) ASSERT_EQ(x, 255);
    for (uint8_t x : ctx.Saved) ASSERT_EQ(x, 255);
}

TEST(RC4, EncodedTextFieldForm) {
    const QString empty = RC4EncodeText(QString(), TestKey);
    // An empty text still encodes to a full 50 digits, which is 25 bytes written as two hex digits
    // each. Decoding it gives back an empty string.
    EXPECT_EQ(empty.size(), 50);
    EXPECT_EQ(empty, empty.toUpper());
    EXPECT_EQ(RC4DecodeText(empty, TestKey), QString());

    const struct { QString in, out; } cases[] = {
        {QStringLiteral("secret pw"), QStringLiteral("secret pw")},
        // 30 characters keep their first 25.
        {QStringLiteral("abcdefghijklmnopqrstuvwxyz0123"), QStringLiteral("abcdefghijklmnopqrstuvwxy")},
        // A character outside 20..130 ends the text there.
        {QStringLiteral("abc") + QChar(0x10) + QStringLiteral("def"), QStringLiteral("abc")},
        {QStringLiteral("ab\u00e9cd"), QStringLiteral("ab")},
        // Above 255 only the low 8 bits are kept: U+0141 is stored as 0x41.
        {QStringLiteral("x\u0141y"), QStringLiteral("xAy")},
    };
    for (const auto &c : cases) {
        const QString enc = RC4EncodeText(c.in, TestKey);
        EXPECT_EQ(enc.size(), 50) << c.in.toStdString();
        EXPECT_EQ(RC4DecodeText(enc, TestKey), c.out) << c.in.toStdString();
        // Decoding accepts lowercase digits as well as the uppercase ones the encoder writes.
        EXPECT_EQ(RC4DecodeText(enc.toLower(), TestKey), c.out);
    }

    const QString full = QStringLiteral("abcdefghijklmnopqrstuvwxy");
    const QString enc = RC4EncodeText(full, TestKey);
    // Digits after the 50th are not read; with 49 digits 24 pairs are.
    EXPECT_EQ(RC4DecodeText(enc + QStringLiteral("FFFF"), TestKey), full);
    // With 49 digits only 24 whole pairs can be read, so the first 24 characters decode correctly
    // and the 25th is lost or changed.
    EXPECT_EQ(RC4DecodeText(enc.left(49), TestKey).left(24), full.left(24));
    EXPECT_NE(RC4DecodeText(enc.left(49), TestKey), full);
}

TEST(RC4, TextFieldKeyIsASettingMadeOnceWhenMissing) {
    kv::test::TempRoot root;
    qunsetenv("KESTROVA_ENCODEKEY");
    const QString enc = RC4EncodeText(QStringLiteral("pw1"));
    const QString stored = kv::platform::setting(QStringLiteral("EncodeKey"));
    // 32 hexadecimal digits, so the key made on first use is 16 bytes.
    ASSERT_EQ(stored.size(), 32);
    // The same key from then on: what was encoded stays readable.
    EXPECT_EQ(RC4DecodeText(enc), "pw1");
    EXPECT_EQ(RC4TextFieldKey(), QByteArray::fromHex(stored.toLatin1()));
    EXPECT_FALSE(readFile(kv::platform::settingsFilePath()).isEmpty());
    // The settings file that holds the key must give no read permission to group or other users.
    EXPECT_EQ(QFileInfo(kv::platform::settingsFilePath()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);

    kv::platform::setSetting(QStringLiteral("EncodeKey"), QString::fromLatin1(TestKey.toHex()));
    EXPECT_EQ(RC4EncodeText(QStringLiteral("pw1")), RC4EncodeText(QStringLiteral("pw1"), TestKey));
    kv::platform::setSetting(QStringLiteral("EncodeKey"), QStringLiteral("not a key"));
    // A stored key that is not valid hex makes encoding throw. It does not fall back to some other
    // key.
    EXPECT_THROW(RC4EncodeText(QStringLiteral("pw1")), std::runtime_error);
}

// The box of a sealed value: nonce (24 bytes), tag (16), then the cipher text.
QByteArray sealedBox(const QString &sealed) {
    // The sealed form is the SB1: prefix followed by base64; mid(4) skips those four prefix
    // characters before decoding.
    EXPECT_TRUE(sealed.startsWith(QLatin1String("SB1:"))) << sealed.toStdString();
    return QByteArray::fromBase64(sealed.mid(4).toLatin1());
}

TEST(StoredSecret, EveryValueHasItsOwnNonceAndATamperedOneIsRefused) {
    kv::test::TempRoot root;
    qunsetenv("KESTROVA_SECRETKEY");
    const QString a = QStringLiteral("mail-password-one"), b = QStringLiteral("bank-password-two");
    const QString sa = SealSecret(a), sb = SealSecret(b), sa2 = SealSecret(a);
    EXPECT_EQ(OpenSecret(sa), a);
    EXPECT_EQ(OpenSecret(sb), b);
    EXPECT_EQ(OpenSecret(sa2), a);
    EXPECT_NE(sa, sa2);
    const QByteArray ba = sealedBox(sa), bb = sealedBox(sb), ba2 = sealedBox(sa2);
    // The first 24 bytes are the nonce. They differ between different secrets, and also between
    // two sealings of the same secret.
    EXPECT_NE(ba.left(24), bb.left(24));
    EXPECT_NE(ba.left(24), ba2.left(24));
    // Knowing a and its stored form gives no key stream for b.
    QByteArray guess(b.size(), '\0');
    // The cipher text starts at byte 40, after the 24-byte nonce and the 16-byte tag. If both
    // values had been sealed with the same key stream, XORing the two cipher texts with a would
    // yield b.
    for (int i = 0; i < b.size(); ++i) guess[i] = char(bb[40 + i] ^ ba[40 + i] ^ a.toLatin1()[i]);
    EXPECT_NE(guess, b.toLatin1());

    // A 25-character password fits its column (VARCHAR(255)); empty stays empty.
    EXPECT_LE(SealSecret(QString(25, u'~')).size(), 92);
    EXPECT_EQ(SealSecret(QString()), QString());
    EXPECT_EQ(OpenSecret(QString()), QString());

    // Changed, cut, or under another key: refused, never read as something else.
    for (int at : {0, 24, 40, int(ba.size()) - 1}) {
        QByteArray t = ba;
        t[at] = char(t[at] ^ 1);
        EXPECT_THROW(OpenSecret(QStringLiteral("SB1:") + QString::fromLatin1(t.toBase64())), ESecretRefused) << at;
    }
    // 39 bytes is one byte short of the nonce and tag alone, so the box is cut off before any
    // cipher text.
    EXPECT_THROW(OpenSecret(QStringLiteral("SB1:") + QString::fromLatin1(ba.left(39).toBase64())), ESecretRefused);
    EXPECT_THROW(OpenSecret(QStringLiteral("SB1:not base64!")), ESecretRefused);
    // A different 32-byte key fails the tag check instead of decrypting to a wrong text.
    EXPECT_THROW(OpenSecret(sa, QByteArray(32, 'k')), ESecretRefused);

    // The key: 64 hexadecimal digits made once in the owner-only settings file.
    const QString key = kv::platform::setting(QStringLiteral("SecretKey"));
    // 64 hex digits give a 32-byte key, which is the size the wrong-key case above uses.
    ASSERT_EQ(key.size(), 64);
    EXPECT_EQ(StoredSecretKey(), QByteArray::fromHex(key.toLatin1()));
    EXPECT_EQ(QFileInfo(kv::platform::settingsFilePath()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    // Only the key is written to the settings file. The secret itself never appears there.
    EXPECT_FALSE(readFile(kv::platform::settingsFilePath()).contains(a.toUtf8()));
    kv::platform::setSetting(QStringLiteral("SecretKey"), QStringLiteral("short"));
    // A stored key of the wrong length makes sealing throw instead of using that key.
    EXPECT_THROW(SealSecret(a), std::runtime_error);
}

TEST(StoredSecret, EarlierFormsAreReadAndResealed) {
    kv::test::TempRoot root;
    qunsetenv("KESTROVA_SECRETKEY");
    qunsetenv("KESTROVA_ENCODEKEY");
    const struct { QString stored, text; } cases[] = {
        {RC4EncodeText(QStringLiteral("old pw")), QStringLiteral("old pw")}, // an encoded text field
        {QStringLiteral("typed pw"), QStringLiteral("typed pw")},            // kept as typed
        {QStringLiteral("ABC123"), QStringLiteral("ABC123")},                // hexadecimal, but no encoded field
    };
    for (const auto &c : cases) {
        // None of the earlier forms looks sealed: an RC4 field, plain typed text, and a short hex
        // string that is not a 50-digit field.
        EXPECT_FALSE(IsSealedSecret(c.stored));
        EXPECT_EQ(OpenSecret(c.stored), c.text) << c.stored.toStdString();
        const QString sealed = ResealSecret(c.stored);
        EXPECT_TRUE(IsSealedSecret(sealed));
        EXPECT_EQ(OpenSecret(sealed), c.text);
        // Resealing a value that is already sealed returns it unchanged, so running the conversion
        // twice keeps the same nonce.
        EXPECT_EQ(ResealSecret(sealed), sealed);
    }
    EXPECT_EQ(ResealSecret(QString()), QString());
}

TEST(Funcs, AlertShortenVersionAndPageHead) {
    EXPECT_EQ(GetAlertHTML(QStringLiteral("red"), QStringLiteral("<b>No</b>")),
              "<div class=\"alert alert-danger\" role=\"alert\"><b>No</b></div>");
    EXPECT_EQ(GetAlertHTML(QStringLiteral("green"), QStringLiteral("Saved")),
              "<div class=\"alert alert-success\" role=\"alert\">Saved</div>");
    // Red with a capital letter gets the warning class, not the danger class. The colour names are
    // matched case-sensitively.
    EXPECT_EQ(GetAlertHTML(QStringLiteral("Red"), QStringLiteral("x")),
              "<div class=\"alert alert-warning\" role=\"alert\">x</div>");

    // 22 characters are within the limit and come back unchanged, even though each one takes two
    // bytes in UTF-8.
    const QString a22 = QString(22, QChar(0x00e4)); // ä
    EXPECT_EQ(ShortenText(a22), a22);
    const QString u23 = QStringLiteral("Überweisung Müller-Lüdß");
    ASSERT_EQ(u23.size(), 23);
    // 23 characters are over the limit. They are cut to the first 19 and then "..." is added,
    // giving 22 in total.
    EXPECT_EQ(ShortenText(u23), QStringLiteral("Überweisung Müller-...")); // 19 characters + "..."
    EXPECT_EQ(ShortenText(u23).size(), 22);
    // A surrogate pair across the cut is not split.
    const QString emoji = QString(18, u'a') + QStringLiteral("\U0001F600") + QString(5, u'b');
    EXPECT_EQ(ShortenText(emoji), QString(18, u'a') + QStringLiteral("..."));

    QString product = QStringLiteral("p"), file = QStringLiteral("f");
    // The server module gives the product version for both outputs. A file with no version
    // information, such as /bin/sh, leaves both outputs as they were.
    GetProductVersion(ServerModuleFileName(), product, file);
    EXPECT_EQ(product, kv::db::productVersion());
    EXPECT_EQ(file, kv::db::productVersion());
    product = QStringLiteral("p"), file = QStringLiteral("f");
    GetProductVersion(QStringLiteral("/bin/sh"), product, file);
    EXPECT_EQ(product, "p");
    EXPECT_EQ(file, "f");

    const QString head = GetServerGroupPageHead();
    EXPECT_TRUE(head.startsWith(QStringLiteral("<html><head>\r\n<script language=\"JavaScript\">\r\n")));
    EXPECT_TRUE(head.endsWith(QStringLiteral("</style>\r\n</head>\r\n")));
    EXPECT_TRUE(head.contains(QStringLiteral("\r\n</script> \r\n<script language=\"JAVASCRIPT\">\r\n")));
    EXPECT_TRUE(head.contains(QStringLiteral("./LeftBottom.asp?ServerGrp=")));
    // The head ends with a CRLF, so splitting on CRLF leaves an empty last element. The regular
    // expression then makes sure no bare LF appears anywhere.
    const QStringList lines = head.split(QStringLiteral("\r\n"));
    EXPECT_TRUE(lines.last().isEmpty());
    EXPECT_FALSE(head.contains(QRegularExpression(QStringLiteral("[^\r]\n"))));
    // Finds the last line that starts with .SubmitText. The Warning rule must close on that same
    // line, not on a line of its own.
    int submit = -1;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(QStringLiteral(".SubmitText"))) submit = i;
    ASSERT_GE(submit, 0);
    EXPECT_TRUE(lines[submit].contains(QStringLiteral("}.Warning {")));
}

TEST(Funcs, ListingCopyingAndDeletingFilesOfOneFolder) {
    kv::test::TempRoot root;
    const QString src = root.file(QStringLiteral("src"));
    writeFile(src + "/a.txt", "A");
    writeFile(src + "/B.txt", "B");
    writeFile(src + "/.hidden", "H");
    writeFile(src + "/sub/inner.txt", "I");

    QStringList plain, slash, backslash;
    // Hidden files are listed but files in sub-folders are not. A trailing slash or backslash
    // gives the same list in the same order.
    LoadFilesIntoList(src, plain);
    LoadFilesIntoList(src + "/", slash);
    LoadFilesIntoList(src + "\\", backslash);
    const QSet<QString> expected{src + "/a.txt", src + "/B.txt", src + "/.hidden"};
    EXPECT_EQ(QSet<QString>(plain.begin(), plain.end()), expected);
    EXPECT_EQ(slash, plain);
    EXPECT_EQ(backslash, plain);
    QStringList appended{QStringLiteral("kept")};
    // The names are appended to what the list already holds: one kept entry plus three files gives
    // 4.
    LoadFilesIntoList(src, appended);
    EXPECT_EQ(appended.size(), 4);
    QStringList none;
    // A missing folder and a path of only spaces both add nothing and raise no error.
    LoadFilesIntoList(root.file("missing"), none);
    LoadFilesIntoList(QStringLiteral("   "), none);
    EXPECT_TRUE(none.isEmpty());

    // Keep-existing leaves a target alone; without it the target is replaced.
    const QString dst = root.file(QStringLiteral("deep/dst"));
    writeFile(dst + "/a.txt", "old");
    // With keep-existing set, the old a.txt stays as it was while B.txt and .hidden are copied.
    // The sub folder is never copied.
    EXPECT_TRUE(CopyAllFiles(src, dst, true));
    EXPECT_EQ(readFile(dst + "/a.txt"), "old");
    EXPECT_EQ(readFile(dst + "/B.txt"), "B");
    EXPECT_FALSE(QFileInfo::exists(dst + "/sub"));
    EXPECT_TRUE(CopyAllFiles(src + "/", dst, false));
    EXPECT_EQ(readFile(dst + "/a.txt"), "A");
    // a.txt, B.txt and .hidden: three files, with no temporary files left behind by the replacing
    // copy.
    EXPECT_EQ(QDir(dst).entryList(QDir::Files | QDir::Hidden).size(), 3); // no copy leftovers
    // A missing source still reports success, and the target folder is not created.
    EXPECT_TRUE(CopyAllFiles(root.file("missing"), root.file("never"), false));
    EXPECT_FALSE(QFileInfo::exists(root.file("never")));

    // Read-only files go too; the folder and its sub-folders stay.
    QFile::setPermissions(src + "/a.txt", QFile::ReadOwner);
    // The spaces around the path are ignored, and so is the trailing slash.
    DeleteAllFilesFromDir(QStringLiteral("  ") + src + "/  ");
    EXPECT_TRUE(QDir(src).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(src + "/sub/inner.txt"));
}

TEST(Funcs, CreationTimesAndDeletingAllButTheNewest) {
    kv::test::TempRoot root;
    const QString dir = root.file(QStringLiteral("up"));
    writeFile(dir + "/one.pdf");
    writeFile(dir + "/two.pdf");
    writeFile(dir + "/three.pdf");
    const QStringList files{dir + "/one.pdf", dir + "/two.pdf", dir + "/three.pdf"};

    // Real files always have a time (the creation time, or where the file
    // system keeps none, the time of the last change); nothing matching gives 0.
    const QDateTime t = GetFileCreationTime(files[0]);
    EXPECT_TRUE(t.isValid());
    EXPECT_GT(t, QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    // A wildcard pattern takes the time from a matching file. A pattern with no match, and a plain
    // name that does not exist, both give ZeroDateTime.
    EXPECT_EQ(GetFileCreationTime(dir + "/t*.pdf").isValid(), true);
    EXPECT_EQ(GetFileCreationTime(dir + "/none*.pdf"), ZeroDateTime());
    EXPECT_EQ(GetFileCreationTime(dir + "/none.pdf"), ZeroDateTime());

    auto existing = [&]() {
        QStringList out;
        for (const QString &f : files)
            if (QFileInfo::exists(f)) out << QFileInfo(f).fileName();
        return out;
    };
    const QDateTime base(QDate(2024, 5, 1), QTime(10, 0));
    // No creation times at all: nothing is deleted.
    DeleteAllButNewest(files, [](const QString &) { return QDateTime(); });
    DeleteAllButNewest(files, [](const QString &) { return ZeroDateTime(); });
    EXPECT_EQ(existing().size(), 3);
    // Two files of the same newest moment both stay; an unknown time stays.
    QHash<QString, QDateTime> times{{files[0], base}, {files[1], base}, {files[2], QDateTime()}};
    DeleteAllButNewest(files, [&](const QString &f) { return times.value(f); });
    EXPECT_EQ(existing().size(), 3);
    // two.pdf is now 1 ms newer, so only one.pdf is older than the newest and gets deleted.
    // three.pdf, with an unknown time, stays.
    times[files[1]] = base.addMSecs(1);
    DeleteAllButNewest(files, [&](const QString &f) { return times.value(f); });
    EXPECT_EQ(existing(), (QStringList{"two.pdf", "three.pdf"}));

    // With the file system's own times the newest one survives.
    writeFile(dir + "/one.pdf");
    QString newest;
    QDateTime best;
    // Finds the newest time with the same function the deletion uses. The strict > keeps the first
    // file of a tie.
    for (const QString &f : files) {
        const QDateTime ft = GetFileCreationTime(f);
        if (!best.isValid() || ft > best) best = ft, newest = f;
    }
    DeleteAllButNewest(files);
    EXPECT_TRUE(QFileInfo::exists(newest));
    // Every file that survives has the newest time, so files tied at that time all remain.
    for (const QString &f : files) {
        if (QFileInfo::exists(f)) {
            EXPECT_EQ(GetFileCreationTime(f), best);
        }
    }
}
