// The request-variable readers and the result forms.
#include "data/AspVars.h"
#include "interface/uInterface.h"
#include "pages/DialogTemplates.h"
#include <gtest/gtest.h>

namespace {

// Test texts write U+00FF as "~", and a U+00FF inside a value as the
// writer puts it (AspVarEndInValue) as "^", and build the real strings from them.
QString vars(const char *text) {
    QString s = QString::fromUtf8(text);
    s.replace(u'~', QChar(0x00FF)).replace(u'^', AspVarEndInValue);
    return s;
}

enum Reader { FormVar, FormVarComma, ExtractVar, ExtractVarComma, ValFromVars, FormVarList };

struct Case {
    Reader reader;
    const char *name;
    const char *vars;
    const char *value;          // for FormVarList: the entries joined by "|"
    int hadComma = -1;          // -1: HadComma must stay false; 1: set
};

QString read(const Case &c, bool &hadComma) {
    QString value;
    const QString name = QString::fromUtf8(c.name), v = vars(c.vars);
    switch (c.reader) {
    case FormVar: GetFormVar(name, v, hadComma, value, false); break;
    case FormVarComma: GetFormVar(name, v, hadComma, value, true); break;
    case ExtractVar: ExtractVarValue(name, v, hadComma, value, false); break;
    case ExtractVarComma: ExtractVarValue(name, v, hadComma, value, true); break;
    case ValFromVars: value = GetValFromVars(name, v); break;
    case FormVarList: {
        QStringList list;
        GetFormVarList(name, v, value, list);
        EXPECT_TRUE(value.isEmpty());
        value = list.join(u'|');
        break;
    }
    }
    return value;
}

} // namespace

TEST(RequestVars, Readers) {
    const Case cases[] = {
        // A name is never found at the end of a longer name.
        {FormVar, "id", "userid=7~id=3~", "3"},
        {FormVar, "id", "userid=7~", ""},
        {ExtractVar, "id", "userid=7~id=3~", "3"},
        {ValFromVars, "id", "userid=7~id=3~", "3"},
        {FormVarList, "id", "userid=7~id=3,4~", "3|4"},
        // ... nor inside another entry's value, on its first line or a later one.
        {FormVar, "id", "memo=see id=5~id=3~", "3"},
        {FormVar, "id", "memo=line1\nid=9~id=3~", "3"},
        {ValFromVars, "id", "note=a\nid=9~", ""},
        {ExtractVar, "amount", "note=amount=5~amount=7~", "7"},
        // The first entry of the string counts, names are case-sensitive.
        {FormVar, "id", "id=1~x=2~", "1"},
        {FormVar, "ID", "id=1~", ""},
        {FormVar, "", "=1~", ""},
        // Line feeds end a value, except for note.
        {FormVar, "memo", "memo=line1\nline2~", "line1"},
        {FormVar, "note", "note=line1\nline2~", "line1\nline2"},
        {ExtractVar, "memo", "memo=line1\nline2~", "line1"},
        {ExtractVar, "note", "note=line1\nline2~", "line1\nline2"},
        {ExtractVar, "comments", "comments=a\nb~", "a\nb"},
        // A missing final separator.
        {FormVar, "x", "x=5", ""},
        {ExtractVar, "x", "x=5", ""},
        {ExtractVar, "note", "note=5", "5"},
        {ExtractVar, "terms", "terms=5", ""},
        {ValFromVars, "x", "x=5", "5"},
        {FormVarList, "del", "del=a,b", "a|b"},
        // "Name:value" entries for the readers that take them.
        {ExtractVar, "amount", "amount:5~", "5"},
        {FormVarList, "del", "del:a,b~", "a|b"},
        {FormVar, "amount", "amount:5~", ""},
        // Several values of one field.
        {FormVarComma, "cMonth", "cMonth=3, 4~", "4", 1},
        {FormVarComma, "cYear", "cYear=2023, 2024~", "2024", 1},
        {FormVarComma, "accountid", "accountid= A1 ,A2~", "A1", 1},
        {FormVar, "accountid", "accountid=A1,A2~", "A1,A2"},
        {FormVarComma, "accountid", "accountid=A1~", "A1"},
        {FormVarList, "del", "del=a,b,c~", "a|b|c"},
        {FormVarList, "del", "del=a, b,~", "a| b"},
        {FormVarList, "del", "del=~", ""},
        // Free text keeps its commas.
        {FormVarComma, "note", "note=a,b~", "a,b"},
        {FormVarComma, "payee", "payee=Smith, John~", "Smith, John"},
        {ExtractVarComma, "amount", "amount=1,234.50~", "1234.50"},
        {ExtractVarComma, "memo", "memo=1,234.50~", "1,234.50"},
        {ExtractVarComma, "terms", "terms=a,b~", "a,b"},
        // undefined is returned as it is; the methods decide what it means.
        {FormVar, "x", "x=undefined~", "undefined"},
        // A U+00FF inside a value comes back whole from every reader.
        {FormVar, "pw", "pw=a^b,^~x=1~", "a\u00ffb,\u00ff"},
        {FormVarComma, "pw", "pw=a^,b~", "a\u00ff", 1},
        {ExtractVar, "pw", "pw=^x~", "\u00ffx"},
        {ExtractVar, "comments", "comments=a^~", "a\u00ff"},
        {ValFromVars, "pw", "pw=^~", "\u00ff"},
        {FormVarList, "del", "del=a^,b~", "a\u00ff|b"},
    };
    for (const Case &c : cases) {
        bool hadComma = false;
        const QString got = read(c, hadComma);
        EXPECT_EQ(got, QString::fromUtf8(c.value)) << c.reader << " " << c.name << " in " << c.vars;
        EXPECT_EQ(hadComma, c.hadComma == 1) << c.reader << " " << c.name << " in " << c.vars;
    }
}

// What the writer makes of a U+00FF inside a value, the dialogs' readers
// read back whole too; one inside a name, or a U+E0FF of the request itself,
// becomes U+FFFD.
TEST(RequestVars, AValuesU00FFIsReadBackWholeByTheDialogsReaders) {
    const QString y(QChar(0x00FF));
    const QString v = AspVarString({{"a", "x" + y + "z"}, {"b", y}, {"c" + y, QString(AspVarEndInValue)}});
    EXPECT_EQ(AspVarEntries(v), (QStringList{"a=x" + y + "z", "b=" + y, QStringLiteral("c\ufffd=\ufffd")}));
    QStringList names, values;
    SplitVars(v, names, values);
    EXPECT_EQ(values, (QStringList{"x" + y + "z", y, QStringLiteral("\ufffd")}));
    EXPECT_EQ(GetTemplateVar(QStringLiteral("a"), v), "x" + y + "z");
    EXPECT_EQ(GetVarLineValue(v, QStringLiteral("b")), y);
}

TEST(RequestVars, HadCommaIsOnlyEverSetNeverCleared) {
    bool hadComma = true;
    QString value;
    GetFormVar(QStringLiteral("x"), vars("x=1~"), hadComma, value, true);
    EXPECT_TRUE(hadComma);
    ExtractVarValue(QStringLiteral("x"), vars("x=1,2~"), hadComma = false, value, true);
    EXPECT_FALSE(hadComma);
    EXPECT_EQ(value, "12");
}

TEST(ResultForms, SafeAndUtf8PageForm) {
    EXPECT_EQ(SafeResultText(QStringLiteral("abc")), "abc");
    const QString text = QStringLiteral("Caf\u00e9 \u20ac1 <b>");
    // The UTF-8 bytes, read back one character per byte in Windows-1252.
    EXPECT_EQ(Utf8PageForm(text), QStringLiteral("Caf\u00c3\u00a9 \u00e2\u201a\u00ac1 <b>"));
    EXPECT_EQ(Utf8PageForm(QStringLiteral("plain ascii")), "plain ascii");
    // A page that writes the form out in the ANSI code page sends the UTF-8 of
    // the text as it was.
    EXPECT_EQ(ResultBytes(TResultForm::SafeUtf8, ApplyResultForm(TResultForm::SafeUtf8, text)), text.toUtf8());
    EXPECT_EQ(ResultBytes(TResultForm::Plain, text), text.toUtf8());
    // Every byte survives the round trip, the five undefined ones too.
    QByteArray all;
    for (int b = 0; b < 256; ++b) all += char(b);
    const QString bytesText = QString::fromLatin1(all);
    EXPECT_EQ(ResultBytes(TResultForm::Utf8, Utf8PageForm(bytesText)), bytesText.toUtf8());
}
