#pragma once
// The window services: what every window asks of the main window, kept apart
// from it. Money texts and display masks in the open data file's formats, the
// grid look of the current skin, the status-bar counts of a grid, and the
// placing of the main window on the screen.
#include "data/FormatSettings.h"
#include "desktop/widgets/Skins.h"
#include "Money.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>

class QAbstractItemView;
class QTableView;
class QWidget;

namespace kv::desktop {

// Currency text with explicit format settings: value with the given digits,
// thousand separators and the settings' currency layouts.
QString CurrToStrF(double value, int digits, const TFormatSettings &fs);
// The same for an exact amount, rounded half away from zero to digits (0..4).
QString CurrToStrF(kv::Money value, int digits, const TFormatSettings &fs);
// An amount as the number format ",0.00;-,0.00" writes it with the settings'
// separators: two decimals, thousand separators, a leading "-". Without
// leadingDigit (the format ",.00") a value below 1 has no digit before the
// decimal separator (".04").
QString AmountText(kv::Money value, const TFormatSettings &fs, bool leadingDigit = true);
// An amount written by a display mask of GetCurrencyFormat's form: sections
// for positive, negative (written without the value's sign) and zero values,
// each text around a number pattern ("," groups thousands, the zeros after
// "." are the decimals), in the settings' separators.
QString FormatMasked(kv::Money value, const QString &mask, const TFormatSettings &fs);
// The display mask for currency columns (see TWindowServices::GetCurrencyFormat).
QString CurrencyMask(const TFormatSettings &fs, bool noSymbol);
// The formats of a data file's locale: 0 stands for 1078; a currency symbol
// beginning with "200$" loses those four characters.
TFormatSettings DataFileFormatSettings(int localeId);
// Row-separator colour of a skin.
QColor ColSepOfSkin(int skin);
// Where a window of the wanted size goes on a screen whose free area is
// available: the size kept within it (a size that is not valid gives
// 1200 by 800), centred in it.
QRect FitWindow(const QSize &wanted, const QRect &available);

class TWindowServices {
public:
    // panel writes the text of a status-bar panel (1: displayed, 2: selected).
    explicit TWindowServices(std::function<void(int, const QString &)> panel) : panel_(std::move(panel)) {}

    // The skin in use (its number), for the grid look.
    int CurrentSkin = 28;
    // The colours the last skin change left (PaintColor).
    TSkinColors SkinColors;
    // The open data file's formats.
    void SetFormats(const TFormatSettings &fs) { formats_ = fs; }
    const TFormatSettings &Formats() const { return formats_; }

    QString GetCurrencyFormat(bool noSymbol) const;
    QString FormatCurrency(double value) const;
    QString FormatNoCurrency(double value) const;
    QString FormatCurrency(kv::Money value) const;
    QString FormatNoCurrency(kv::Money value) const;
    // A sum of a grid's footer or group by the mask GetCurrencyFormat(noSymbol).
    QString FormatSum(kv::Money value, bool noSymbol = false) const;
    QColor GetColSep() const;
    int RowSeparatorWidth() const { return CurrentSkin == 11 ? 1 : 0; }
    // The grid look: the skin's grid background and text, alternate rows off,
    // the skin's row-separator colour, one-pixel separators only for skin 11.
    void SetGridDefaultColors(QTableView *view) const;
    // Status-bar counts of a grid: "Selected" and "Displayed" (the records
    // that pass its filter: a grouped grid's data rows, not its group and
    // footer rows); both 0 without a grid. The arguments are remembered and
    // the counts follow the grid's rows and selection from then on; when the
    // owner is a window of its own (a dialog) that hides or goes, the counts
    // are the page's again (ShowPageCount).
    void ShowSelectedCount(QAbstractItemView *grid, QWidget *owner, const QString &name,
                           QAbstractItemView *second = nullptr);
    // The grid of the main window's current page (null for a page without
    // one): counted now, and again whenever a window that counted its own
    // grid is gone.
    void ShowPageCount(QAbstractItemView *grid, QWidget *page);
    void SetRecordsDisplayed(int count);
    void SetRecordsSelected(int count);

private:
    void recount();
    void pageAgain();

    std::function<void(int, const QString &)> panel_;
    TFormatSettings formats_;
    QPointer<QAbstractItemView> countGrid_, countSecond_;
    QPointer<QWidget> countOwner_;
    QString countName_;
    QPointer<QAbstractItemView> pageGrid_;
    QPointer<QWidget> page_;
    // The connections that follow the counted grid; replaced with it.
    std::unique_ptr<QObject> follow_;
};

} // namespace kv::desktop
