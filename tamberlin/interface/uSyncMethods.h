#pragma once
// The sync exchange with a data file's per-user sync copy, the data paths, the
// remote sync settings and the download of a data file from the file server.
//
// A data file P and a user U name folders directly under the profiles root:
// names holding "/", "\", ":", ".." or NUL name nothing. The sync copy of P
// for U is the folder "<root>P - U" with its own DATA.FDB, made from the
// template DATA.FDB on first use; it is made only for a user of P.
//
// Settings: "FileServerAddress" (base address of the file server; a data file
// D lies at <base>D/data.fdb; https only, plain http only to a loopback host
// when "FileServerAllowLoopbackHttp" is 1), "SampleDataFileAddress" (the
// answer of GetDBFilenameOnServer), "FileServerConnectTimeoutMs",
// "FileServerTimeoutMs" and "FileServerMaxBytes". None has a built-in address.
#include <QString>

// The sync copy's DATA.FDB for dataFile and userName; empty when either is no
// valid name.
QString SyncCopyDatabase(const QString &dataFile, const QString &userName);

// Copies the resource at url into fileName (replaced). Status: "Download
// complete" only for an HTTP 200 answer read to its end and written whole;
// otherwise an "Error: ..." text. A file that cannot be created or written
// raises std::runtime_error.
void DownloadDataFile(const QString &url, QString &status, const QString &fileName);
