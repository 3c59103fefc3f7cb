#pragma once
// tamberlin/finance: the finance workers (statement import, OFX, invoicing, PDF, e-mail, calendar, spreadsheet, business settings).
// The business settings page of a data file: the GLOBALS columns it shows and
// stores. This is the one list of the columns that the page's save
// (SaveGlobalSettings, behind SetLocaleID and SetEmailSettings) may write and
// that the page's fields (GetGlobalSettings) show, in the page's order; no
// other GLOBALS column is written from a posted page. A save writes the
// columns posted and no other (StoreSettingsFields, SettingsRow.h): a post of
// part of the page leaves the rest as it was.
//
// The e-mail passwords (EMAILPASSWORD, EMAILAUTHPASS) are secrets: stored
// sealed (SealSecret, StoredSecret.h), never in clear, never shown; an empty
// posted value keeps the stored one, which the save writes sealed when it was
// stored in an earlier form.
#include "data/SettingsRow.h"
#include <QString>
#include <QStringList>

struct TFormatSettings;

class TDM;
namespace kv::db {
class Connection;
}

// The 34 columns of the page, in the order of its fields.
const QStringList &GlobalSettingsPageColumns();
// The columns among them that hold secrets.
const QStringList &GlobalSettingsSecretColumns();
// The text boxes shown with the EMAILSSL and EMAILTLS check boxes, which the
// page that shows them posts, empty or not (EMAILNAME, EMAILEMAIL,
// EMAILUSERNAME, EMAILAUTHUSER, EMAILSMTPSERVER, EMAILPORTNUMBER; the
// password boxes aside, which a page may leave out to keep the stored ones).
const QStringList &GlobalSettingsMailBoxColumns();
// A secret the encoded text field keeps exactly: at most 25 characters, each
// a printable ASCII character.
bool IsStorableSettingsSecret(const QString &value);

// A posted page made ready to store: its values checked and its secrets
// sealed, before anything is written.
struct TGlobalSettingsPost {
    TSettingsFields Values; // the columns to write: texts as posted (secrets sealed), the check boxes 0 or 1
    QString Error;          // why the page cannot be stored; empty: it can
    QString PairLines;      // the posted name=value lines, CR LF of values as U+00FE
};
// Reads the posted page (an ASP variable string): every name=value entry
// whose name is a page column (without regard to case; "action" and other
// names are ignored); an empty secret is left out (the stored one stays). A
// secret that cannot be kept exactly, or an EMAILEMAIL that is not empty and
// not one address a message can go from (MailAddressRefusal), sets Error.
// EMAILSSL and EMAILTLS are check boxes, posted (with any value) only when
// ticked: a box posted as its own entry is 1; an unposted one is 0 only when
// the post is the page that shows it (it carries every one of
// GlobalSettingsMailBoxColumns), and is otherwise left out (the stored value
// stays). A name or value of another entry never counts as a box. The
// posted numbering counters are checked against the data file db
// (CheckGlobalSettingsCounters): every save of the page goes through here. A
// tax rate (TAXRATE1-3) is read as the data file's locale fs writes a decimal
// (ReadFormTaxRate: "7,5" under German); one it cannot read sets Error in
// plain words; an empty one is left out (the stored one stays).
TGlobalSettingsPost PrepareGlobalSettings(kv::db::Connection &db, const TFormatSettings &fs, const QString &posted);
// Refuses posted numbering counters (NEXTINV, NEXTEST, NEXTPAY, NEXTCRED,
// NEXTRECUR) that would hand out a number already used in ORDERS: a counter
// not above the highest number used under the prefix that will apply (the
// posted one, else the stored one) sets Error when it is still empty. A
// counter that is no whole number is left to the store, which skips it.
void CheckGlobalSettingsCounters(kv::db::Connection &db, TGlobalSettingsPost &post);
// Stores a prepared page into the data file's settings row, with the fields
// also given (a writer's own, such as the locale) first: the posted columns
// and no other (StoreSettingsFields); values a column cannot take are
// skipped. A stored secret the post did not replace is written sealed when it
// was stored in an earlier form. True when it wrote.
bool StoreGlobalSettings(kv::db::Connection &db, const TGlobalSettingsPost &post, const TSettingsFields &also = {});
// All three: stores the posted page into the data file db (its counters
// checked against it); throws std::invalid_argument with Error when it cannot
// be stored. Tax rates are read in the locale the data file names. Returns
// the pair lines.
QString SaveGlobalSettings(kv::db::Connection &db, const QString &posted);

// The 34 "|"-separated fields of the page from the data file's GLOBALS row,
// in the order of GlobalSettingsPageColumns(): texts as the stored plain
// text (pipeFieldText: a page that fills its boxes from them and saves them
// stores them unchanged),
// tax rates as plain decimal text in the data file's locale (the decimal
// separator its typed rates are read with), an empty counter as "1"; the two password
// places are always empty (a stored password is never sent to the page).
QString GetGlobalSettingsFields(TDM &dm);
