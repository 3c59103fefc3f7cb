#pragma once
// The category pages (list, new, rename, delete, CSV import) and the import
// rules of a statement import (categorising a staged row, storing, listing
// and deleting rules).
#include <QByteArray>
#include <QString>

class TDM;

// Deletes the rule and un-categorises (empty CATID, CATEGORY and RULEID) the
// staged rows it set; one transaction.
void DeleteRule(TDM &dm, const QString &ruleId);
// A CSV field as stored: double quotes removed, every line trimmed, the whole
// trimmed.
QString CleanCsvText(const QString &text);
// The text of an uploaded file: UTF-8 (a byte-order mark dropped) when the
// bytes are valid UTF-8, else Windows-1252.
QString DecodeUploadedText(const QByteArray &bytes);
