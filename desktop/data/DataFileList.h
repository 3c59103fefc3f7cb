#pragma once
// The data-file list outside the dialogs: Sites.csv (a text copy of QSITE),
// the checks of a new data file's name and the writing of new list rows.
#include <QString>
#include <QStringList>

class TDMMain;

namespace kv::desktop {

// One Sites.csv line (without its line end): NAME, PATHNAME and LOCALEID as
// CSV fields, each as kv::csvQuote writes it (ReadSitesCsv keeps blanks of an
// unquoted field).
QString SitesCsvLine(const QString &name, const QString &path, const QString &localeId);

// Writes every QSITE row into the file (CR LF line ends, UTF-8), in the
// table's order. False when the file cannot be written.
bool WriteSitesCsv(::TDMMain &dmMain, const QString &path);

struct SitesRestore {
    int restored = 0;
    int skipped = 0; // lines with fewer than two fields (or a blank name)
};
// Reads the file back into QSITE, only when the file exists and QSITE has no
// rows. LOCALEID is the third field as a whole number, 2048 when it is 0,
// missing or no number.
SitesRestore ReadSitesCsv(::TDMMain &dmMain, const QString &path);

// Why a new data file's name cannot name a folder under the data-file folder:
// empty when it can. Refused: "/", "\", "..", control characters (NUL
// included), names that are only dots.
QString BadDataFileName(const QString &name);

// The widths of QSITE.NAME and QSITE.PATHNAME, in characters.
constexpr int kSiteNameLength = 100;
constexpr int kSitePathLength = 200;
// Why a list row with this NAME and PATHNAME cannot be stored: empty when it can.
QString SiteTooLong(const QString &name, const QString &path);

// True when a QSITE row has the name (case-insensitive, trailing blanks not
// significant).
bool AddrBookExists(::TDMMain &dmMain, const QString &name);

// Appends a QSITE row with the insert defaults and the given columns; a null
// locale leaves LOCALEID as the defaults set it. A failed post raises and
// leaves no pending insert.
void AppendSite(::TDMMain &dmMain, const QString &name, const QString &path, const QVariant &localeId,
                const QString &absFolder = {});

} // namespace kv::desktop
