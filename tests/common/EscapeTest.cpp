/*
 * Drives the escaping and quoting helpers through one table of inputs and expected outputs. It
 * then checks what the table cannot express: CSV fields read back what csvQuote wrote, and lone
 * UTF-16 surrogates become U+FFFD in JSON and XML. It also checks that URL encoding round-trips
 * through decoding. The last test covers the case-insensitive comparisons and the padding and
 * truncation helpers.
 */
#include "Escape.h"
#include "Text.h"
#include <gtest/gtest.h>
#include <functional>

namespace {

// One table row. The name is printed on failure, and fn is a std::function so that plain escaping
// functions and lambdas that fix extra arguments share one type.
struct Case {
    const char *name;
    std::function<QString(const QString &)> fn;
    QString in;
    QString out;
};

// Builds a QString from a UTF-16 literal, using the literal's length in code units. Rows can then
// hold non-ASCII text, with characters beyond the Basic Multilingual Plane stored as surrogate
// pairs.
QString operator""_q(const char16_t *s, size_t n) { return QString::fromUtf16(s, qsizetype(n)); }

} // namespace

TEST(Escape, TableOfCases) {
    // urlDecode and csvQuote take extra parameters, so they are wrapped in lambdas; their function
    // type keeps both parameters and would not fit a one-argument std::function. urlDecode turns +
    // into a space unless its second argument is false, and leaves malformed percent sequences as
    // written. csvQuote quotes only text holding the separator, a quote or a line break.
    // csvTextField always quotes, and puts an apostrophe before a leading =, -, +, @, tab or
    // carriage return.
    const Case cases[] = {
        {"html", kv::htmlEscape, u"<a href=\"x\">Tom & Jerry's</a>"_q,
         u"&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;"_q},
        {"html plain", kv::htmlEscape, u"Caf\u00e9 100%"_q, u"Caf\u00e9 100%"_q},
        {"js quotes", kv::jsEscape, u"it's \"so\" `x`"_q, u"it\\x27s \\x22so\\x22 \\x60x\\x60"_q},
        {"js backslash and breaks", kv::jsEscape, u"a\\b\r\n\tc"_q, u"a\\\\b\\r\\n\\tc"_q},
        {"js script end", kv::jsEscape, u"</script><!--"_q, u"\\x3C/script\\x3E\\x3C!--"_q},
        {"js separators", kv::jsEscape, u"a\u2028b\u2029c\x01"_q, u"a\\u2028b\\u2029c\\x01"_q},
        {"js ampersand", kv::jsEscape, u"&amp;"_q, u"\\x26amp;"_q},
        {"url unreserved", kv::urlEncode, u"AZaz09-._~"_q, u"AZaz09-._~"_q},
        {"url reserved", kv::urlEncode, u"a b&c=d/e?f+g%"_q, u"a%20b%26c%3Dd%2Fe%3Ff%2Bg%25"_q},
        {"url utf8", kv::urlEncode, u"\u00e9\u20ac\U0001F600"_q, u"%C3%A9%E2%82%AC%F0%9F%98%80"_q},
        {"url decode", [](const QString &s) { return kv::urlDecode(s); }, u"a%20b+c%C3%A9%e2%82%ac"_q, u"a b c\u00e9\u20ac"_q},
        {"url decode keeps plus", [](const QString &s) { return kv::urlDecode(s, false); }, u"a+b"_q, u"a+b"_q},
        {"url decode bad percent", [](const QString &s) { return kv::urlDecode(s); }, u"100%%zz%4"_q, u"100%%zz%4"_q},
        {"url decode non-ascii", [](const QString &s) { return kv::urlDecode(s); }, u"\u00e9%21\U0001F600"_q, u"\u00e9!\U0001F600"_q},
        {"json", kv::jsonEscape, u"say \"hi\"\\ \b\f\n\r\t/"_q, u"say \\\"hi\\\"\\\\ \\b\\f\\n\\r\\t/"_q},
        {"json control", kv::jsonEscape, u"\x01\x1f\u2028"_q, u"\\u0001\\u001F\\u2028"_q},
        {"json surrogates", kv::jsonEscape, u"\U0001F600"_q, u"\U0001F600"_q},
        {"json string", kv::jsonString, u"a\"b"_q, u"\"a\\\"b\""_q},
        {"json script string", kv::jsonScriptString, u"</script><!--\"x\""_q, u"\"\\u003c/script>\\u003c!--\\\"x\\\"\""_q},
        {"csv plain", [](const QString &s) { return kv::csvQuote(s); }, u"plain text"_q, u"plain text"_q},
        {"csv separator", [](const QString &s) { return kv::csvQuote(s); }, u"a,b"_q, u"\"a,b\""_q},
        {"csv quote", [](const QString &s) { return kv::csvQuote(s); }, u"say \"x\""_q, u"\"say \"\"x\"\"\""_q},
        {"csv line break", [](const QString &s) { return kv::csvQuote(s); }, u"a\r\nb"_q, u"\"a\r\nb\""_q},
        {"csv other separator", [](const QString &s) { return kv::csvQuote(s, u';'); }, u"a,b;c"_q, u"\"a,b;c\""_q},
        {"csv text plain", [](const QString &s) { return kv::csvTextField(s); }, u"Caf\u00e9"_q, u"\"Caf\u00e9\""_q},
        {"csv text quotes", [](const QString &s) { return kv::csvTextField(s); }, u"a \"b\",\nc"_q, u"\"a \"\"b\"\",\nc\""_q},
        {"csv text formula", [](const QString &s) { return kv::csvTextField(s); }, u"=HYPERLINK(\"x\")"_q, u"\"'=HYPERLINK(\"\"x\"\")\""_q},
        {"csv text minus", [](const QString &s) { return kv::csvTextField(s); }, u"-5% discount"_q, u"\"'-5% discount\""_q},
        {"csv text plus", [](const QString &s) { return kv::csvTextField(s); }, u"+1"_q, u"\"'+1\""_q},
        {"csv text at", [](const QString &s) { return kv::csvTextField(s); }, u"@cmd"_q, u"\"'@cmd\""_q},
        {"csv text tab", [](const QString &s) { return kv::csvTextField(s); }, u"\t=1+2"_q, u"\"'\t=1+2\""_q},
        {"csv text cr", [](const QString &s) { return kv::csvTextField(s); }, u"\r=1"_q, u"\"'\r=1\""_q},
        {"csv text inner sign", [](const QString &s) { return kv::csvTextField(s); }, u"a=1+2"_q, u"\"a=1+2\""_q},
        {"csv text apostrophe", [](const QString &s) { return kv::csvTextField(s); }, u"'=1"_q, u"\"'=1\""_q},
        {"csv number", [](const QString &s) { return kv::csvQuote(s); }, u"-5.00"_q, u"-5.00"_q},
        {"csv text empty", [](const QString &s) { return kv::csvTextField(s); }, QString(), u"\"\""_q},
        {"pipe field", kv::pipeFieldEscape, u"a|b <&> \"c\" ||"_q, u"a&#124;b &lt;&amp;&gt; &quot;c&quot; &#124;&#124;"_q},
        {"pipe field text", kv::pipeFieldText, u"o'brien+inv&co@x.test | \"Q\" <b>"_q, u"o'brien+inv&co@x.test &#124; \"Q\" <b>"_q},
        {"pipe field js", kv::pipeFieldJsEscape, u"a|b 'c'"_q, u"a\\x7Cb \\x27c\\x27"_q},
        {"sgml", kv::sgmlEscape, u"AT&T <x> \"q\""_q, u"AT&amp;T &lt;x&gt; \"q\""_q},
        {"xml", kv::xmlEscape, u"A&B <x> \"q\" 'a'\t\r\n\u00e9\U0001F600"_q,
         u"A&amp;B &lt;x&gt; &quot;q&quot; &apos;a&apos;&#9;&#13;&#10;\u00e9\U0001F600"_q},
        {"xml controls", kv::xmlEscape, u"a\x01\x1f\uFFFFb"_q, u"a\uFFFD\uFFFD\uFFFDb"_q},
    };
    // Every row runs even after a failure, since EXPECT_EQ records the failure and carries on.
    for (const Case &c : cases) EXPECT_EQ(c.fn(c.in), c.out) << c.name;
}

TEST(Escape, CsvFieldsReadBackWhatCsvQuoteWrote) {
    // The list holds both an empty field and a field of two quote characters, so the quoting must
    // keep them apart on the way back.
    const QStringList fields{u"plain"_q, u"a,b"_q, u"say \"x\""_q, QString(), u"\"\""_q, u" blank "_q};
    QStringList quoted;
    for (const QString &f : fields) quoted << kv::csvQuote(f);
    EXPECT_EQ(kv::csvFields(quoted.join(u',')), fields);
    // Empty input still yields one empty field, not an empty list.
    EXPECT_EQ(kv::csvFields(QString()), QStringList{QString()});
    EXPECT_EQ(kv::csvFields(u"\"open,quote"_q), QStringList{u"open,quote"_q}); // an unclosed quote runs to the end
}

TEST(Escape, LoneSurrogatesInJson) {
    QString s = QStringLiteral("a");
    // 0xD800 is a high surrogate with no low surrogate after it.
    s += QChar(0xD800);
    s += u'b';
    EXPECT_EQ(kv::jsonEscape(s), QString::fromUtf16(u"a\uFFFDb"));
}

TEST(Escape, LoneSurrogatesInXml) {
    QString s = QStringLiteral("a");
    // A low surrogate comes first and a high one ends the string. Neither forms a pair, so each is
    // replaced on its own.
    s += QChar(0xDC00);
    s += QChar(0xD800);
    EXPECT_EQ(kv::xmlEscape(s), QString::fromUtf16(u"a\uFFFD\uFFFD"));
}

TEST(Escape, UrlRoundTrip) {
    const QString text = QString::fromUtf16(u"K\u00f8benhavn & Z\u00fcrich / 50% + \U0001F600");
    EXPECT_EQ(kv::urlDecode(kv::urlEncode(text)), text);
}

TEST(Text, Helpers) {
    // padLeft only widens: text already as long as the width or longer comes back unchanged.
    EXPECT_EQ(kv::padLeft(QStringLiteral("7"), 3, u'0'), QStringLiteral("007"));
    EXPECT_EQ(kv::padLeft(QStringLiteral("1234"), 3, u'0'), QStringLiteral("1234"));
    EXPECT_EQ(kv::leftChars(QStringLiteral("abcdef"), 3), QStringLiteral("abc"));
    EXPECT_EQ(kv::leftChars(QStringLiteral("ab"), 5), QStringLiteral("ab"));
    EXPECT_EQ(kv::leftChars(QStringLiteral("ab"), -1), QString());
    EXPECT_EQ(kv::leftChars(QString::fromUtf16(u"\u00e9t\u00e9"), 2), QString::fromUtf16(u"\u00e9t"));
    // a pair is not cut in half
    EXPECT_EQ(kv::leftChars(QString::fromUtf16(u"a\U0001F600b"), 2), QStringLiteral("a"));
    // The comparison helpers ignore case, accented letters included. startsText, endsText and
    // containsText take the text first and the piece to look for second.
    EXPECT_TRUE(kv::sameText(QString::fromUtf16(u"\u00c9t\u00c9"), QString::fromUtf16(u"\u00e9t\u00e9")));
    EXPECT_FALSE(kv::sameText(QStringLiteral("abc"), QStringLiteral("abd")));
    EXPECT_TRUE(kv::startsText(QStringLiteral("DATA.FDB"), QStringLiteral("data")));
    EXPECT_FALSE(kv::startsText(QStringLiteral("data"), QStringLiteral("DATA.FDB")));
    EXPECT_TRUE(kv::endsText(QStringLiteral("DATA.FDB"), QStringLiteral(".fdb")));
    EXPECT_TRUE(kv::containsText(QStringLiteral("c:\\DataMain\\DATAMAIN.FDB"), QStringLiteral("datamain.fdb")));
    EXPECT_FALSE(kv::containsText(QStringLiteral("abc"), QStringLiteral("x")));
}
