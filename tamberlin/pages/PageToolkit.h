#pragma once
// tamberlin/pages: the page toolkit and the record dialogs.
// Small builders that several pages share: the tool bar of the task pages
// with its caption helpers, the head of the server-management pages, the
// opening of a responsive table, the user conditions of the grid pages and
// the day-group captions of dated lists.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>

class TDM;

// The tool bar: the task views for "ToolsTasks", the opportunity views for
// "ToolsOpportunities" (each button only when the user's ROPPOR and IOPPOR
// are both 1), then always the quick-message, users, theme and clock groups.
// Lines joined and ended by CR LF; captions pass TDM::Translate. Skin is not used.
QString GetToolbarHTML(TDM &dm, const QString &Toolbarname, const QString &Skin, const QString &Language,
                       const QString &UserID);

// A caption of up to 16 characters stays whole (one part). A longer one is
// split at the blank nearest its middle (searched m, m+1, m-1, m+2, ... with
// m = length div 2, 1-based, up to length-1); in both parts blanks become
// "&nbsp;" and "-" is removed. No blank: one part, whole.
QStringList SplitCaption(const QString &caption);
// "<nobr>first</nobr>" and, when split, "<br><nobr>second</nobr>"; the
// caption is translated first.
QString GetNobrCaption(TDM &dm, const QString &caption, const QString &language);
// Appends one button when both flags are set; opens a row ("<tr>") when
// counter is 0, which returns to 0 once it reaches buttonsPerRow.
void AddToolbarButton(TDM &dm, const QString &language, QStringList &lines, const QString &script, const QString &icon,
                      const QString &caption, int &counter, bool flag1, bool flag2, int buttonsPerRow);

// The start of an HTML page: head, the style sheet (link styles unless
// withoutLinkStyles), the body element and the font element.
QString GetPageHeaderHTML(const QString &headText, const QString &topMargin, const QString &bgColour,
                          const QString &afterStyle, const QString &bodyAttributes, bool withoutLinkStyles);
// The opening of a responsive table; the caller writes the rows and closes both elements.
QString GetTableStartHTML();

// SQL conditions on USERID for a comma-separated list of user IDs, each
// trimmed and written as a string literal (quotes doubled). One user: that
// ID or five blanks; a list: any of the IDs.
QString GetUserIDFilter(TDM &dm, const QString &Users);
// " USERID IN ('a','b') ".
QString GetUserIDInList(const QString &Users);
// The same conditions with "?" in place of each ID, the IDs appended to params.
QString UserIDFilterBound(const QString &Users, QVariantList &params);
QString UserIDInListBound(const QString &Users, QVariantList &params);

// The caption of the day group of moment, by whole days from today (past
// positive): "Today", "Yesterday", "Last 7 days", ..., "Future"; an invalid
// moment (a NULL date) is "Unknown dates". Translated with Language.
QString GetDateGroupCaption(TDM &dm, const QString &Language, const QDateTime &moment);
