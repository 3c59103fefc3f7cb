#pragma once
// Dialog templates: an HTML file of the web site whose placeholders, line
// tokens and field tokens are filled from the request and from the record the
// caller has positioned; and the small readers the dialogs share.
//
// Request values put into the page are HTML-escaped, with "{" and "}" as
// entities so that they never become tokens; values inside script arrays are
// JavaScript-escaped. Include files are read only from inside the web data
// folder.
#include <QDateTime>
#include <QString>
#include <QStringList>

class TDM;

// Fills Lines with the page made from the template file TemplateFile (a full
// path the caller has checked). Raises when the template (or a Logout.inc it
// asks for) cannot be read, and on the failures of the field tokens.
void FillDialogTemplate(TDM &dm, const QString &TemplateFile, QStringList &Lines, const QString &TheAction,
                        const QString &Operation, const QString &Unique_ID, const QString &TableName,
                        const QString &SelectedTab, const QString &Skin, const QString &Language,
                        const QString &UserID, const QString &ReadOnly, const QString &MyVars,
                        const QString &LocalID, const QString &TheType, const QString &IssueID);

// Reads a template file: UTF-8 or UTF-16 by its byte-order mark, else
// Windows-1252; one entry per line.
QStringList LoadTemplateLines(const QString &path);

// GetRegistryValue, the web server's control settings: data/Funcs.h.

// Splits an ASP variable string into parallel name and value lists: CR LF,
// LF CR and LF inside become "CRLF"; U+00FF, "&" and CR end a pair; a piece
// without "=" has an empty name and is its own value.
void SplitVars(const QString &Vars, QStringList &Names, QStringList &Values);
// The text after the first "=" behind the first occurrence of Name anywhere
// in Vars (case-sensitive), up to the next U+00FF or the end; empty when Name
// is absent.
QString GetTemplateVar(const QString &Name, const QString &Vars);
// The first line of Vars (split at U+00FF and line breaks) that contains
// Name + "=" gives the text after that line's first "="; else empty.
QString GetVarLineValue(const QString &Vars, const QString &Name);
// Whether transId names an opening-balance row ("BBF" and what follows):
// its amount is shown and saved as stored, while every other row's is shown
// negated (as spending) and negated back by the save.
bool IsOpeningBalanceTransID(const QString &transId);
// "yyyy-mm-dd hh:mm[:ss]" as kv::isoDateTime reads it; raises std::invalid_argument on
// anything else or an impossible date.
QDateTime ParseDateTimeText(const QString &Text);
// Lower-cased and trimmed when it holds "_" ("a_b_name" gives "a_b"); names
// without "_" stay as they are.
QString NormalizeTokenName(const QString &Name);

// ---- generators ----
QString InsertListArray(TDM &dm, const QString &tableWord, const QString &fieldWord);
QString GetValidateMessages(TDM &dm, const QString &Language);
QString BuildTransTypeSelect(const QString &V);
QString BuildLocaleSelect(TDM &dm, const QString &Tb, const QString &F, const QString &C, const QString &R,
                          bool emptyOption);
QStringList GetLanguageColumns(TDM &dm);
QString BuildLanguageSelect(TDM &dm, const QString &Tb, const QString &F, const QString &C, const QString &R,
                            bool emptyOption);
QString BuildTeamUsersTable(TDM &dm, const QString &LocalID);
QString GetFooterButtonCell(const QString &caption, const QString &link, const QString &picture,
                            const QString &rollOver, const QString &alt, const QString &name);
QString GetPhoneIconBar(TDM &dm, const QString &Language);
QString FormatLocaleCurrency(TDM &dm, int lcid, double x);
// The newest file directly in folder (older ones deleted), or "ProfilePhoto.gif".
QString GetProfilePhotoFile(const QString &folder);
QString GetCaptionText(TDM &dm, const QString &Raw, const QString &Language);
QString BuildCustomFieldsTable();
QString BuildPayTypeSwitch(TDM &dm);
