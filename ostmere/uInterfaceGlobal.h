#pragma once
// Ostmere, the global-settings class: the data-file selection list of the
// logon page (which prepares each listed data file's web folder on the way,
// WebFolders.h), the language list, the computer name, a mobile advertisement
// fragment and the advertisement request (AdRequest.h).
//
// A page makes one TOstmere per request, calls one method and drops it. A
// method that reads the global database (DATAMAIN.FDB) opens its own TDMGlob
// and closes it before it returns, also when it fails; nothing survives a
// call and calls running at once share nothing. Ostmere writes no rows and
// tells no object context that its work is complete. A failed call raises
// std::runtime_error with its message.
#include "data/MethodAccess.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class TOstmere;

// One row of the method table: the method's DISPID and name, its parameters
// in order (the result parameter is not listed), who may call it through the
// web host, and the typed member it calls.
struct TOstmereMethod {
    int DispID = 0;
    QString Name;
    QStringList Params;
    TAccess Access = TAccess::Session;
    QString (*Invoke)(TOstmere &object, const QStringList &args) = nullptr;
};

// Every method, in the order of the interface (DISPIDs 201 to 209).
const std::vector<TOstmereMethod> &OstmereMethodTable();
// The row of a method, its name compared without regard to letter case;
// null when there is none.
const TOstmereMethod *FindOstmereMethod(const QString &name);

class TOstmere {
public:
    // Runs a wait on another host (the advertisement server) with the caller's
    // bounded resources lent out meanwhile (the web host's method slot). Unset:
    // the wait just runs.
    std::function<void(const std::function<void()> &wait)> WaitOutside;

    // Calls a method as a late-bound caller: the name without regard to letter
    // case, the argument count checked.
    QString CallByName(const QString &name, const QStringList &args);
    QString Call(const TOstmereMethod &method, const QStringList &args);

    // "Test".
    QString GetRegValue(const QString &TheVar);
    // The <select> of the data files of QSITE that are not suspended, the one
    // named Profile (default "Default", letter case ignored) selected; each
    // listed data file's web folder is prepared from the template. Names are
    // HTML-escaped.
    QString GetDataBasesSelect(const QString &Profile);
    // The <select> of the languages (English), DefLanguage selected; CR LF
    // after every line.
    QString GetLanguages(const QString &DefLanguage);
    QString GetTest();
    // This computer's name (GetTheComputerName, data/Funcs.h).
    QString GetTheComputerName();
    // A fixed fragment.
    QString GetMobileAd(const QString &Profile, const QString &Theme);
    // "appPath: " and the path of the global database.
    QString GetDataBasesSelectTest(const QString &Profile);
    // The advertisement server's reply to a request for the interests of
    // GetInterests and Device; the other arguments do not enter the request.
    QString GetAds(const QString &WindowHeight, const QString &Profile, const QString &Theme, const QString &Country,
                   const QString &City, const QString &Catagories, const QString &degLength,
                   const QString &degBreed, const QString &Device);
    // GetAds for the phone pages of the data file DataFromPath.
    QString GetMobAd(const QString &DataFromPath, const QString &Theme, const QString &MyQryVars,
                     const QString &MyFrmVars, const QString &MySesVars, const QString &MySerVars,
                     const QString &Device);

    // The advertisement interests: the selected CATAGORYADS categories,
    // trimmed, in order, joined with ",", or "Finance" when none is selected;
    // in double quotes.
    QString GetInterests(const QString &Profile);
};
