#pragma once
// tamberlin/finance: the finance workers (statement import, OFX, invoicing, PDF, e-mail, calendar, spreadsheet, business settings).
// The customer (contact) form of the sales documents: loading a contact's
// fields and saving the posted form into ADDRBOOK, and the contact search of
// the document editor.
//
// A save writes only CustomerFormColumns(); any other posted name (a key, a
// flag, an owner, a button) is ignored.
#include <QString>
#include <QStringList>

class TDM;

// The ADDRBOOK columns the form shows and saves, in the order of its fields.
const QStringList &CustomerFormColumns();
// The choice list of a select column of the form (MR_MS, GENDER, IDSTATUS,
// STATUS), the empty value first; empty for any other column.
const QStringList &CustomerChoiceList(const QString &column);

// Saves the posted contact form (an ASP variable string) and returns its pair
// lines (FormPairLines). The row is the contact whose UNIQUE_ID is the posted
// unique_id; an empty or "undefined" unique_id appends a contact with a new
// record key, and one that names no contact appends a contact under it when
// it has the form of a record key (18 digits), else under a new key. Only the
// form's columns are written, values as posted with their line breaks, and
// MODIFIED := now. A text longer than its column refuses the save with
// std::invalid_argument naming the column, before anything is written.
QString SaveCustomer(TDM &dm, const QString &DataFromPath, const QString &MyFrmVars);
// The worker behind SaveCustomer (the table name is not used; the scratch
// list receives the pair lines one by one).
QString SaveContactRecord(TDM &dm, const QString &TableName, const QString &Posted, QStringList &Lines);

// The 16 "|"-separated fields of the form for the contact Key: NAME, SURNAME,
// EMAIL, COMPANY, the MR_MS select, the GENDER select, MOBILPHONE, PHONE,
// HOME_PHONE, FAX, ADDRESS, ADDRINV, ADDRDEL, the IDSTATUS select, the STATUS
// select and COUNTRY. Texts go through pipeFieldEscape (line breaks kept). A
// key that names no contact gives empty texts and selects with their empty
// first value selected.
QString GetCustomerFields(TDM &dm, const QString &Key);

// A select element: "<select name=" Name " class=\"form-control\">", one
// option per value (" selected " on the one equal to Current exactly), then
// "</select>". Names and values are HTML-escaped.
QString BuildSelectHTML(TDM &dm, const QString &Name, const QString &Current, const QStringList &Values);

// The contact search of the document editor: at most 20 contacts whose
// COMPANY, NAME or SURNAME contains Search (any letter case), as the JSON
// object {"result":[...],"hasMore":false}. Texts are the stored values (the
// addresses with <br> for their line breaks) written as JSON strings.
QString SearchCustomersJSON(TDM &dm, const QString &Search);
// The most contacts SearchCustomersJSON answers.
constexpr int CustomerSearchLimit = 20;

// The fixed sample answer of the customer search box for the text q (echoed
// as a JSON string's content).
QString SearchCustSample(const QString &q);

// The product workers: they do nothing.
void SaveProductStub();
void GetProductListStub();
void GetProductStub();
