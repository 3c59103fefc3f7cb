/*
 * Draws a TInvoiceLayout onto A4 PDF pages with cairo and pango. Canvas owns the PDF surface, a
 * cairo context scaled so one unit is a tenth of a millimetre, and a single pango layout. Every
 * measure, text and flow call re-prepares that layout, so a measurement holds only until the next
 * call. InvoiceDrawer walks down the page with one cursor y_, drawing header, item table, totals
 * and notes in that order; notes depends on totalsTop_ and notesRight_ set by totals. room and
 * flow start new pages, and finish emits the last page and turns any cairo error into an
 * exception.
 */
#include "finance/InvoicePDFLayout.h"
#include <QByteArray>
#include <algorithm>
#include <cairo-pdf.h>
#include <cairo.h>
#include <cstring>
#include <memory>
#include <pango/pangocairo.h>
#include <stdexcept>

namespace {

// The surface size converts these to points: 2100 × 72 / 254 ≈ 595.3.
constexpr double kPageWidth = 2100, kPageHeight = 2970; // tenths of a millimetre
// Used both for the cairo scale and as pango's resolution, so a 9-point font becomes 9 × 254 / 72
// = 31.75 units.
constexpr double kUnitsPerInch = 254;
constexpr double kTopMargin = 200, kBottomMargin = 200;
// A pango family list: the families are tried in order.
constexpr const char *kFontFamily = "Arial Unicode MS,DejaVu Sans,sans-serif";

struct Colour {
    double r, g, b;
};
constexpr Colour kBlack{0, 0, 0};
// Grey for secondary text, a light grey for all table lines and a lighter one for shaded cells.
constexpr Colour kGrey{0x80 / 255.0, 0x80 / 255.0, 0x80 / 255.0};
constexpr Colour kBorder{230 / 255.0, 230 / 255.0, 230 / 255.0};
constexpr Colour kShade{240 / 255.0, 240 / 255.0, 240 / 255.0};

enum class Align { Left, Right };

struct Font {
    // Defaults give 9-point regular black; the drawer builds each font it uses explicitly.
    double size = 9;
    bool bold = false;
    Colour colour = kBlack;
};

// Line breaks of stored texts (CR LF, CR) as pango's.
QByteArray utf8Text(const QString &text) {
    QString t = text;
    // CR LF is replaced before lone CR, so CR LF yields one break, not two.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    return t.toUtf8();
}

class Canvas {
public:
    explicit Canvas(const QString &file) {
        const QByteArray name = file.toLocal8Bit();
        // The surface is sized in points; all later drawing uses tenths of a millimetre after the
        // scale below.
        surface_ = cairo_pdf_surface_create(name.constData(), kPageWidth * 72 / kUnitsPerInch,
                                            kPageHeight * 72 / kUnitsPerInch);
        // Cairo returns an error surface rather than null. It is destroyed here because the
        // destructor does not run when the constructor throws.
        if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
            const std::string why = cairo_status_to_string(cairo_surface_status(surface_));
            cairo_surface_destroy(surface_);
            throw std::runtime_error("The PDF file " + name.toStdString() + " cannot be made: " + why);
        }
        cr_ = cairo_create(surface_);
        cairo_scale(cr_, 72 / kUnitsPerInch, 72 / kUnitsPerInch);
        context_ = pango_cairo_create_context(cr_);
        // With pango's resolution at 254 per inch and metrics hinting off below, measured heights
        // equal drawn heights in the scaled units.
        pango_cairo_context_set_resolution(context_, kUnitsPerInch);
        cairo_font_options_t *options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(context_, options);
        cairo_font_options_destroy(options);
        layout_ = pango_layout_new(context_);
        // WORD_CHAR breaks inside a word only when the word alone is wider than the box, so a long
        // number or address wraps instead of overflowing its cell.
        pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
        font_ = pango_font_description_from_string(kFontFamily);
    }
    // Frees in reverse order of creation: font, layout, context, cairo context, surface.
    ~Canvas() {
        pango_font_description_free(font_);
        g_object_unref(layout_);
        g_object_unref(context_);
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;

    void setTitle(const QString &title) {
        if (!title.isEmpty())
            cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, title.toUtf8().constData());
    }

    // The height of text set in width.
    double measure(const QString &text, double width, const Font &f) {
        // Uses the shared layout, so it also replaces whatever text the last call set.
        prepare(text, width, f, Align::Left);
        int w = 0, h = 0;
        pango_layout_get_size(layout_, &w, &h);
        return double(h) / PANGO_SCALE;
    }
    // The width of the widest line of text, unwrapped.
    double naturalWidth(const QString &text, const Font &f) {
        // Width -1 turns wrapping off, so the result is the longest line; the drawer uses it to
        // widen columns.
        prepare(text, -1, f, Align::Left);
        int w = 0, h = 0;
        pango_layout_get_size(layout_, &w, &h);
        return double(w) / PANGO_SCALE;
    }
    // Sets text in the box's width from its top left corner; returns its height.
    double text(const QString &text, double x, double y, double width, const Font &f, Align a = Align::Left) {
        prepare(text, width, f, a);
        cairo_set_source_rgb(cr_, f.colour.r, f.colour.g, f.colour.b);
        cairo_move_to(cr_, x, y);
        // pango_cairo_show_layout draws from the current point, which is the box's top left, not a
        // baseline.
        pango_cairo_show_layout(cr_, layout_);
        int w = 0, h = 0;
        pango_layout_get_size(layout_, &w, &h);
        return double(h) / PANGO_SCALE;
    }
    // Sets text line by line from y down, left-aligned; before a line that
    // would cross `bottom` it calls nextPage, which starts a page and returns
    // the new top. Returns the y below the last line.
    template <class NextPage>
    double flow(const QString &text, double x, double y, double width, const Font &f, double bottom,
                NextPage nextPage) {
        prepare(text, width, f, Align::Left);
        cairo_set_source_rgb(cr_, f.colour.r, f.colour.g, f.colour.b);
        PangoLayoutIter *it = pango_layout_get_iter(layout_);
        double shift = 0; // layout y of the page's first line
        do {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            // top is the line's y within the layout minus shift, so on a continued page lines
            // count from the first line moved there.
            const double top = double(logical.y) / PANGO_SCALE - shift, h = double(logical.height) / PANGO_SCALE;
            // A line moves to a new page only when its bottom passes bottom and it does not
            // already start at the top margin, so a line taller than the page is drawn anyway
            // rather than looping. Example: y 2600, line top 400, height 40 and bottom 2770 give
            // 3040 > 2770; the page turns, shift becomes 400 and the line draws at 200.
            if (y + top + h > bottom && y + top > kTopMargin) {
                const double newTop = nextPage();
                shift = double(logical.y) / PANGO_SCALE;
                y = newTop;
                // nextPage is the caller's code and may draw in other colours, so the text colour
                // is set again.
                cairo_set_source_rgb(cr_, f.colour.r, f.colour.g, f.colour.b);
            }
            const double baseline = double(pango_layout_iter_get_baseline(it)) / PANGO_SCALE - shift;
            // Lines are placed by baseline, unlike text(), offset by logical.x, the line's start
            // within the width.
            cairo_move_to(cr_, x + double(logical.x) / PANGO_SCALE, y + baseline);
            pango_cairo_show_layout_line(cr_, pango_layout_iter_get_line_readonly(it));
        } while (pango_layout_iter_next_line(it));
        int w = 0, h = 0;
        pango_layout_get_size(layout_, &w, &h);
        pango_layout_iter_free(it);
        // The layout's full height less shift: the y just below the last line on the current page.
        return y + double(h) / PANGO_SCALE - shift;
    }
    void fill(double x, double y, double w, double h, const Colour &c) {
        cairo_set_source_rgb(cr_, c.r, c.g, c.b);
        cairo_rectangle(cr_, x, y, w, h);
        cairo_fill(cr_);
    }
    void line(double x1, double y1, double x2, double y2, const Colour &c) {
        cairo_set_source_rgb(cr_, c.r, c.g, c.b);
        // Every line and rectangle is 2 units, 0.2 mm, wide.
        cairo_set_line_width(cr_, 2);
        cairo_move_to(cr_, x1, y1);
        cairo_line_to(cr_, x2, y2);
        cairo_stroke(cr_);
    }
    void rect(double x, double y, double w, double h, const Colour &c) {
        cairo_set_source_rgb(cr_, c.r, c.g, c.b);
        cairo_set_line_width(cr_, 2);
        cairo_rectangle(cr_, x, y, w, h);
        cairo_stroke(cr_);
    }
    // The picture scaled to fit the box, keeping its proportions, at its top left.
    void image(const QImage &picture, double x, double y, double w, double h) {
        // Format_ARGB32_Premultiplied has the same pixel layout as CAIRO_FORMAT_ARGB32, so rows
        // can be copied byte for byte.
        QImage img = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Enough pixels for 600 dpi in the box, no more.
        const int maxW = int(w / kUnitsPerInch * 600), maxH = int(h / kUnitsPerInch * 600);
        if (img.width() > maxW || img.height() > maxH)
            img = img.scaled(maxW, maxH, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                      .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // A null or empty picture draws nothing.
        if (img.isNull() || img.width() == 0 || img.height() == 0) return;
        // A surface cairo owns: the PDF keeps it until the page is written.
        cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, img.width(), img.height());
        cairo_surface_flush(s);
        unsigned char *data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        // Copied row by row because cairo's stride may differ from QImage's bytes per line.
        for (int row = 0; row < img.height(); ++row)
            std::memcpy(data + row * stride, img.constScanLine(row), size_t(img.width()) * 4);
        cairo_surface_mark_dirty(s);
        // One scale for both axes, the smaller ratio, so the picture fits the box with its
        // proportions kept.
        const double scale = std::min(w / img.width(), h / img.height());
        cairo_save(cr_);
        cairo_translate(cr_, x, y);
        cairo_scale(cr_, scale, scale);
        cairo_set_source_surface(cr_, s, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
        cairo_paint(cr_);
        cairo_restore(cr_);
        cairo_surface_destroy(s);
    }
    // cairo_show_page emits the page; the context's drawing state carries over to the next page.
    void newPage() { cairo_show_page(cr_); }
    void finish() {
        // Emits the last page and flushes the file. Write errors show only here in the surface
        // status, so they become an exception; the destructor still frees the objects.
        cairo_show_page(cr_);
        cairo_surface_finish(surface_);
        if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS)
            throw std::runtime_error(std::string("The PDF file cannot be written: ") +
                                     cairo_status_to_string(cairo_surface_status(surface_)));
    }

private:
    // Sets font size (points × 254 / 72 in pango units), weight, width, alignment and text on the
    // shared layout; a negative width means no wrapping.
    void prepare(const QString &text, double width, const Font &f, Align a) {
        pango_font_description_set_absolute_size(font_, f.size * kUnitsPerInch / 72 * PANGO_SCALE);
        pango_font_description_set_weight(font_, f.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_layout_set_font_description(layout_, font_);
        pango_layout_set_width(layout_, width < 0 ? -1 : int(width * PANGO_SCALE));
        pango_layout_set_alignment(layout_, a == Align::Right ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT);
        const QByteArray bytes = utf8Text(text);
        pango_layout_set_text(layout_, bytes.constData(), int(bytes.size()));
    }

    cairo_surface_t *surface_ = nullptr;
    cairo_t *cr_ = nullptr;
    PangoContext *context_ = nullptr;
    PangoLayout *layout_ = nullptr;
    PangoFontDescription *font_ = nullptr;
};

struct Cell {
    // Width in units and alignment of one item-table column.
    double width;
    Align align;
};

// The item and totals columns: 1740 units centred on the page.
constexpr double kTableLeft = (kPageWidth - 1740) / 2;
// Inner padding on each side of every cell's text; each cell height adds 2 × kPad.
constexpr double kPad = 10;
// Widths sum to 1740, so the table runs from x 180 to 1920.
const Cell kItemCells[] = {{900, Align::Left}, {320, Align::Right}, {200, Align::Right}, {320, Align::Right}};

class InvoiceDrawer {
public:
    InvoiceDrawer(Canvas &c, const TInvoiceLayout &l) : c_(c), l_(l) {}

    // Order matters: totals sets totalsTop_ and notesRight_ for notes, and finish must come last.
    void draw() {
        c_.setTitle(l_.Title);
        header();
        items();
        totals();
        notes();
        c_.finish();
    }

private:
    // Moves to a new page when h more units do not fit below y_.
    bool room(double h) {
        // Returns false, drawing nothing, when h fits above the bottom margin or the cursor is
        // already at the top. A block taller than a page is thus drawn there instead of turning
        // pages forever. True tells the caller a new page began.
        if (y_ + h <= kPageHeight - kBottomMargin || y_ <= kTopMargin) return false;
        c_.newPage();
        y_ = kTopMargin;
        return true;
    }

    void header() {
        // The logo box is 200 × 300 units, 2 × 3 cm, at the top left.
        if (!l_.Logo.isNull()) c_.image(l_.Logo, 200, 200, 200, 300);
        const Font grey{9, false, kGrey}, bold12{12, true, kBlack};
        // The blocks' own ends: a long company block or address pushes the
        // item table down instead of running under it.
        double blocksEnd = 450 + c_.text(l_.CompanyLines.join(u'\n'), 200, 450, 650, grey);
        c_.text(QStringLiteral("Invoice address"), 850, 180, 550, bold12);
        blocksEnd = std::max(blocksEnd, 240 + c_.text(l_.InvoiceAddress, 850, 240, 550, grey));
        c_.text(QStringLiteral("Delivery address"), 850, 480, 550, bold12);
        blocksEnd = std::max(blocksEnd, 540 + c_.text(l_.DeliveryAddress, 850, 540, 550, grey));
        // The heading is right-aligned in a 500-wide box ending at x 1900, where the details band
        // also ends.
        const double headingH = c_.text(l_.Heading, 1400, 180, 500, Font{14, true, kBlack}, Align::Right);
        // The tax number starts at 240, or just below a heading that wraps onto more lines.
        const double taxTop = std::max(240.0, 180 + headingH);
        const double taxH = c_.text(l_.TaxNumber, 1300, taxTop, 600, Font{6, false, kBlack}, Align::Right);

        // The details band, right-aligned under the heading.
        const Font cell{9, false, kBlack};
        // Columns of 300 and 220; a longer value widens the band to the left.
        double valueW = 220;
        for (const auto &detail : l_.Details)
            valueW = std::max(valueW, c_.naturalWidth(detail.second, cell) + 2 * kPad + 2);
        valueW = std::min(valueW, 600.0);
        const double labelW = 300, left = 1900 - labelW - valueW;
        // The band starts at 300 at the earliest, and otherwise 20 below the tax number.
        double y = std::max(300.0, taxTop + taxH + 20);
        c_.line(left, y, 1900, y, kBorder);
        for (const auto &[label, value] : l_.Details) {
            // The row height is the taller of the wrapped label and value, plus padding.
            const double h = std::max(c_.measure(label, labelW - 2 * kPad, cell),
                                      c_.measure(value, valueW - 2 * kPad, cell)) +
                             2 * kPad;
            c_.fill(left, y, labelW + valueW, h, kShade);
            c_.text(label, left + kPad, y + kPad, labelW - 2 * kPad, cell, Align::Right);
            c_.text(value, left + labelW + kPad, y + kPad, valueW - 2 * kPad, cell, Align::Right);
            // Vertical borders at the band's left, between the columns and on the right;
            // horizontals only at top and bottom.
            for (double x : {left, left + labelW, 1900.0}) c_.line(x, y, x, y + h, kBorder);
            y += h;
        }
        c_.line(left, y, 1900, y, kBorder);
        // Three empty paragraphs below whichever block ends lowest.
        y_ = std::max({y, 850.0, blocksEnd}) + 120;
    }

    // Takes the tallest of the given cell texts, each wrapped in its column's width less padding,
    // plus top and bottom padding; texts must have at most four entries to match kItemCells.
    double rowHeight(const QStringList &texts, const Font &f) {
        double h = 0;
        for (int i = 0; i < texts.size(); ++i) h = std::max(h, c_.measure(texts[i], kItemCells[i].width - 2 * kPad, f));
        return h + 2 * kPad;
    }

    // Drawn again at the top of each page the item rows continue on. Only the first label is not
    // bold, though the height is measured in bold for all.
    void itemHeader() {
        const QStringList labels{QStringLiteral("Item List"), QStringLiteral("Unit price"), QStringLiteral("Quantity"),
                                 QStringLiteral("Total")};
        const Font plain{9, false, kBlack}, bold{9, true, kBlack};
        const double h = rowHeight(labels, bold);
        // Its result is ignored: nothing needs repeating when the header itself starts the page.
        room(h);
        c_.fill(kTableLeft, y_, 1740, h, kShade);
        double x = kTableLeft;
        for (int i = 0; i < 4; ++i) {
            c_.text(labels[i], x + kPad, y_ + kPad, kItemCells[i].width - 2 * kPad, i == 0 ? plain : bold,
                    kItemCells[i].align);
            c_.line(x, y_, x, y_ + h, kBorder);
            x += kItemCells[i].width;
        }
        // The closing right border at x 1920, then the header's top and bottom lines.
        c_.line(x, y_, x, y_ + h, kBorder);
        c_.line(kTableLeft, y_, x, y_, kBorder);
        c_.line(kTableLeft, y_ + h, x, y_ + h, kBorder);
        y_ += h;
    }

    void items() {
        itemHeader();
        const Font f{9, false, kBlack};
        for (const TInvoiceItemLine &item : l_.Items) {
            const QStringList texts{item.Text, item.UnitPrice, item.Quantity, item.Amount};
            const double h = rowHeight(texts, f);
            // A row that does not fit moves to a new page, and the column headings are drawn again
            // before it.
            if (room(h)) itemHeader();
            double x = kTableLeft;
            for (int i = 0; i < 4; ++i) {
                c_.text(texts[i], x + kPad, y_ + kPad, kItemCells[i].width - 2 * kPad, f, kItemCells[i].align);
                x += kItemCells[i].width;
            }
            // Item rows get only a bottom border, no verticals.
            c_.line(kTableLeft, y_ + h, x, y_ + h, kBorder);
            y_ += h;
        }
    }

    void totals() {
        const Font f{9, false, kBlack};
        // The label column is 200 wide; a longer label widens it to the left.
        double labelW = 200;
        for (const auto &[label, value] : l_.Totals)
            labelW = std::max(labelW, c_.naturalWidth(label, f) + 2 * kPad + 2);
        labelW = std::min(labelW, 700.0);
        // The value column ends at kTableLeft + 1740, flush with the item table, and labelX moves
        // left as labelW grows: with 200 it is 1400.
        const double valueW = 320, labelX = kTableLeft + 1420 - labelW;
        // Notes must end 20 units left of the label column.
        notesRight_ = labelX - 20;
        y_ += 50;
        totalsTop_ = y_;
        for (const auto &[label, value] : l_.Totals) {
            const double h =
                std::max(c_.measure(label, labelW - 2 * kPad, f), c_.measure(value, valueW - 2 * kPad, f)) + 2 * kPad;
            // After a page break the totals restart at the top, so notes measure from there and
            // not from a position on the previous page.
            if (room(h)) totalsTop_ = y_;
            c_.text(label, labelX + kPad, y_ + kPad, labelW - 2 * kPad, f, Align::Right);
            c_.text(value, labelX + labelW + kPad, y_ + kPad, valueW - 2 * kPad, f, Align::Right);
            c_.rect(labelX, y_, labelW, h, kBorder);
            c_.rect(labelX + labelW, y_, valueW, h, kBorder);
            y_ += h;
        }
    }

    // Comment and terms beside the totals (200 units up from their end, never
    // above them), left of the totals column.
    void notes() {
        if (l_.Comment.trimmed().isEmpty() && l_.Terms.trimmed().isEmpty()) return;
        y_ = std::max(totalsTop_, y_ - 200);
        // With the narrowest label column the notes are 1180 wide, from 200 to 1380.
        const double left = 200, width = notesRight_ - left;
        const Font heading{9, true, kBlack}, body{9, false, kGrey};
        for (const auto &[title, text] :
             {std::pair{QStringLiteral("COMMENTS"), l_.Comment}, std::pair{QStringLiteral("TERMS"), l_.Terms}}) {
            if (text.trimmed().isEmpty()) continue;
            // Adds 40 units above each section present; an empty section adds nothing.
            y_ += 40;
            // The title stays with the first lines of its text.
            room(c_.measure(title, width, heading) + 10 + std::min(150.0, c_.measure(text, width, body)));
            y_ += c_.text(title, left, y_, width, heading) + 10;
            // flow continues long text on new pages; the callback only starts a page and repeats
            // no heading.
            y_ = c_.flow(text, left, y_, width, body, kPageHeight - kBottomMargin, [this] {
                c_.newPage();
                return kTopMargin;
            });
        }
    }

    // c_ and l_ are references, so the canvas and layout must outlive the drawer.
    Canvas &c_;
    const TInvoiceLayout &l_;
    // The y where the next block starts, moved by every drawing step and reset to kTopMargin by
    // each page break.
    double y_ = kTopMargin;
    // Top of the totals block on its current page; notes never start above it.
    double totalsTop_ = kTopMargin;
    // Right edge of the notes column; totals overwrites it, and this default equals what the
    // narrowest label column gives.
    double notesRight_ = kTableLeft + 1200;
};

} // namespace

void DrawInvoicePDF(const TInvoiceLayout &layout, const QString &file) {
    // When drawing throws, the file stays partly written; Canvas's destructor still frees the
    // cairo and pango objects as the exception leaves.
    Canvas canvas(file);
    InvoiceDrawer(canvas, layout).draw();
}
