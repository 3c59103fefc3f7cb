// The host's page sends what is typed into a method's box the way the method
// reads it. Its method list names, for each parameter that a method reads as
// a field of a request string, that string and the field's name; a call made
// that way through the host stores what was typed: SaveOrder's customer,
// SetCredit's credit number. (The page's script is driven in a browser by
// scripts/front-page-walk.)
#include "Escape.h"
#include "FieldValue.h"
#include "HostFixture.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <map>

using kv::test::Reply;

namespace {

class FrontPageCalls : public kv::test::HostFixture {
protected:
    // The page's method list (METHODS), as its script gets it.
    static QJsonArray pageMethods() {
        const std::string page = get("/").body;
        const size_t from = page.find("var METHODS = ");
        if (from == std::string::npos) return {};
        const size_t start = from + 14, end = page.find(";\n", start);
        return QJsonDocument::fromJson(QByteArray::fromStdString(page.substr(start, end - start))).array();
    }
    static QJsonObject paramOf(const QJsonArray &methods, const QString &method, const QString &param) {
        for (const QJsonValue &m : methods) {
            if (m[QStringLiteral("name")].toString() != method) continue;
            for (const QJsonValue &p : m[QStringLiteral("params")].toArray())
                if (p[QStringLiteral("name")].toString() == param) return p.toObject();
        }
        return {};
    }
    // The call the page makes with the boxes filled: each where its entry in
    // the method list says (a field of the query string or of the form),
    // else as a form field of the parameter's name; then the extra form fields.
    static Reply callAsPage(const QString &method, const std::map<QString, QString> &boxes, const httplib::Params &extra,
                            const std::string &cookie) {
        const QJsonArray methods = pageMethods();
        httplib::Params form;
        std::string query;
        for (const auto &[name, value] : boxes) {
            const QJsonObject p = paramOf(methods, method, name);
            EXPECT_FALSE(p.isEmpty()) << method.toStdString() << " shows no box " << name.toStdString();
            const QString field = p.contains(QStringLiteral("field")) ? p[QStringLiteral("field")].toString() : name;
            if (p[QStringLiteral("to")].toString() == QLatin1String("query"))
                query += (query.empty() ? "?" : "&") + kv::urlEncode(field).toStdString() + '=' + kv::urlEncode(value).toStdString();
            else
                form.emplace(field.toStdString(), value.toStdString());
        }
        for (const auto &e : extra) form.insert(e);
        return call(method.toStdString(), form, cookie, query);
    }
    static std::unique_ptr<kv::db::Connection> demo() {
        return kv::test::connectTo(GetAddrBooksPath() + QStringLiteral("demo/DATA.FDB"));
    }
};

// The list says where each box goes; parameters the method reads as their
// argument say nothing.
TEST_F(FrontPageCalls, TheMethodListSaysWhereEachBoxGoes) {
    const QJsonArray methods = pageMethods();
    ASSERT_FALSE(methods.isEmpty());
    const struct {
        const char *method, *param, *to, *field;
    } cases[] = {
        {"SaveOrder", "Unique_ID", "form", "unique_id"},
        {"SaveOrder", "ounique_id", "form", "ounique_id"},
        {"SetCredit", "Trans_id", "query", "trans_id"},
        {"GetCredit", "Trans_id", "query", "trans_id"},
        {"GetPayment", "Trans_id", "query", "trans_id"},
        {"SetPayment", "Trans_id", nullptr, nullptr},
        {"SetCredit", "ounique_id", nullptr, nullptr},
        {"GetOrderList", "Unique_ID", nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.method) + ' ' + c.param);
        const QJsonObject p = paramOf(methods, QLatin1String(c.method), QLatin1String(c.param));
        ASSERT_FALSE(p.isEmpty());
        EXPECT_EQ(p[QStringLiteral("by")].toString(), "user");
        EXPECT_EQ(p[QStringLiteral("to")].toString(), c.to ? QLatin1String(c.to) : QString());
        EXPECT_EQ(p[QStringLiteral("field")].toString(), c.field ? QLatin1String(c.field) : QString());
    }
}

// An invoice saved with the customer's key in its box belongs to the
// customer; a credit saved again with its number in its box is that credit
// changed, never a second one, and the invoice's outstanding follows.
TEST_F(FrontPageCalls, WhatIsTypedInABoxReachesTheMethod) {
    const std::string admin = logon("demo", "admin", "Sesame");
    const QString customer = QStringLiteral("240101000000000077");
    ASSERT_EQ(callAsPage(QStringLiteral("SaveCust"), {{QStringLiteral("DataFromPath"), QStringLiteral("demo")}},
                         {{"unique_id", customer.toStdString()}, {"NAME", "Ann"}, {"SURNAME", "Lee"}}, admin)
                  .status,
              200);
    const httplib::Params invoice{{"thedoctype", "Invoice"},     {"docnum", "INV"},          {"docdate", "03/14/2024"},
                                  {"orderdate", "03/14/2024"},   {"recdate", "03/14/2024"},  {"docdata", "Pen|Blue|50.00|2|100.00"},
                                  {"subtotal", "100.00"},        {"thetotal", "100.00"},     {"due", "100.00"}};
    const Reply saved = callAsPage(QStringLiteral("SaveOrder"),
                                   {{QStringLiteral("DataFromPath"), QStringLiteral("demo")}, {QStringLiteral("Unique_ID"), customer}},
                                   invoice, admin);
    ASSERT_EQ(saved.status, 200) << saved.body;
    const QString key = QString::fromStdString(saved.body).section(u'|', 0, 0);
    EXPECT_EQ(QString::fromStdString(saved.body).section(u'|', 1, 1), customer);
    auto db = demo();
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT UNIQUE_ID FROM ORDERS WHERE OUNIQUE_ID = ? AND TRANS_TYPE = 'Invoice'"), {key}).toString(),
              customer);

    const httplib::Params credit{{"trans_type", "Credit"}, {"activedate", "03/15/2024"}, {"paymethod", "Cash"}};
    auto creditOf = [&](const char *amount, const QString &number) {
        httplib::Params posted = credit;
        posted.emplace("amount", amount);
        std::map<QString, QString> boxes{{QStringLiteral("DataFromPath"), QStringLiteral("demo")}, {QStringLiteral("ounique_id"), key}};
        if (!number.isEmpty()) boxes.emplace(QStringLiteral("Trans_id"), number);
        return callAsPage(QStringLiteral("SetCredit"), boxes, posted, admin);
    };
    ASSERT_EQ(creditOf("10.00", QString()).status, 200);
    const QString number =
        db->scalar(QStringLiteral("SELECT TRANS_ID FROM ORDERS WHERE OUNIQUE_ID = ? AND TRANS_TYPE = 'Credit'"), {key}).toString();
    ASSERT_FALSE(number.isEmpty());
    const Reply changed = creditOf("15.00", number);
    EXPECT_EQ(changed.status, 200);
    EXPECT_NE(changed.body.find("Payment was saved"), std::string::npos) << changed.body;
    const auto credits = db->rows(
        QStringLiteral("SELECT TRANS_ID, FINALAMT FROM ORDERS WHERE OUNIQUE_ID = ? AND TRANS_TYPE = 'Credit'"), {key});
    ASSERT_EQ(credits.size(), 1);
    EXPECT_EQ(credits[0][0].toString(), number);
    EXPECT_EQ(kv::db::moneyText(credits[0][1]), "-15");
    EXPECT_EQ(kv::db::moneyText(db->scalar(
                  QStringLiteral("SELECT OUTSTANDING FROM ORDERS WHERE OUNIQUE_ID = ? AND TRANS_TYPE = 'Invoice'"), {key})),
              "85");
}

} // namespace
