#pragma once
// The advertisement server's settings (the three paths its methods read at
// the start of every call, and the program's own).
#include <QString>
#include <QStringList>

// The paths every method that needs them reads first.
struct TAdsPaths {
    QString DataPath;   // setting AdsDataPath: the folder of ADS.FDB
    QString DataAdPath; // setting AdsSiteURL: the server's public base address, ending in "/"
    QString ImgPath;    // setting AdsImagePath: the folder of the advertisers' image folders, ending in "/"
};
// Reads the settings. Defaults: <common application data>/Kestrova/Ads,
// "http://127.0.0.1:<AdsPort>/" and <common application data>/Kestrova/AdImages/.
TAdsPaths GetRegPaths();

// The database file of a data path: the path itself when it names ADS.FDB
// (letter case ignored), else the folder + "/ADS.FDB".
QString AdsDatabaseFile(const QString &dataPath);

// The program's listening address and port (settings AdsAddress, default
// 127.0.0.1, and AdsPort, default 8090) and the further names its Host
// header may give (setting AdsHostNames, separated by commas).
QString AdsAddress();
int AdsPort();
QStringList AdsHostNames();

// The product's and the maker's web sites, ending in "/" (settings
// MenuProductSiteURL and AdsMakerSiteURL).
QString ProductSiteURL();
QString MakerSiteURL();
