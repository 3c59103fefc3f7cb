// The skins: the number table, the files installed beside the program, what
// applying a number does to the application and the colours every window
// paints with.
#include "desktop/widgets/Skins.h"

#include "TestSupport.h"
#include "ColourContrast.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStyle>
#include <gtest/gtest.h>

using namespace kv::desktop;

namespace {

// Folder of the program named by KV_KESTROVA; the skin files are installed beside that program, so
// every test reads them from here.
QString BuiltFolder() { return QFileInfo(QStringLiteral(KV_KESTROVA)).absolutePath(); }

using kv::test::Contrast;

} // namespace

TEST(Skins, TheThemeSelectorsListTheSkinsByNumber) {
    // The two selector lists differ in length and spelling, so each case gives its own name for
    // each list; a null name means the number lies past that list's end (31 is past the 30-item
    // list, 36 past the 32-item one).
    const QStringList two = SkinCombo2Items(), three = SkinCombo3Items();
    ASSERT_EQ(two.size(), 32);
    ASSERT_EQ(three.size(), 30);
    // Numbers 16 and 27 name the same file although the selectors label them differently, so the
    // file column alone cannot tell them apart.
    const struct { int number; const char *file, *two, *three; } cases[] = {
        {0, "Black.skinres", "Black", "Black"},
        {5, "GlassOceans.skinres", "Glass Oceans", "GlassOceans"},
        {10, "mcskin.skinres", "Mac Skin", "McSkin"},
        {16, "Office2010Silver.skinres", "Office 2007 Silver", "Office2007Silver"},
        {21, "StarDust.skinres", "Star dust", "Stardust"},
        {24, "Xmas2008Blue.skinres", "Christmas blue", "Xmas2008Blue"},
        {27, "Office2010Silver.skinres", "Office 2010 Silver", "Office2010Silver"},
        {29, "LiquidSkyLight.skinres", "Liquid Sky Light", "LiquidSkyLight"},
        {31, "sharpplus.skinres", "Sharp Plus", nullptr},
        {36, "metroblue.skinres", nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.number);
        // ASSERT ends this case before the dereference below if a number in range has no entry.
        ASSERT_NE(SkinEntry(c.number), nullptr);
        EXPECT_STREQ(SkinEntry(c.number)->File, c.file);
        if (c.two) {
            EXPECT_EQ(two[c.number], c.two);
        }
        if (c.three) {
            EXPECT_EQ(three[c.number], c.three);
        }
    }
    // Valid numbers run from 0 to 36; -1 and 37 to 39 have no entry, the numbers that Paint takes
    // as switching skins off or loading nothing.
    for (int none : {-1, 37, 38, 39}) EXPECT_EQ(SkinEntry(none), nullptr) << none;
}

TEST(Skins, EverySkinIsInstalledAndKeepsItsTextReadable) {
    QSet<QString> files;
    // Gathering the names into a set means a file shared by two numbers is read and checked once.
    for (int n = 0; n < kSkinFileCount; ++n) files << QString::fromUtf8(SkinEntry(n)->File);
    EXPECT_EQ(files.size(), 36); // 16 and 27 share one
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        // ReadSkinFile yields an empty result for a file it cannot read as a skin; the assertion
        // turns that into a failure named by the trace.
        const auto skin = ReadSkinFile(BuiltFolder() + u'/' + file);
        ASSERT_TRUE(skin);
        EXPECT_FALSE(skin->StyleSheet.isEmpty());
        const QPalette &p = skin->Palette;
        // Each pair is a background and the text drawn on it: five palette roles, plus the grid
        // content colours the skin carries beside its palette.
        const std::pair<QColor, QColor> pairs[] = {
            {p.color(QPalette::Window), p.color(QPalette::WindowText)},
            {p.color(QPalette::Base), p.color(QPalette::Text)},
            {p.color(QPalette::Button), p.color(QPalette::ButtonText)},
            {p.color(QPalette::Highlight), p.color(QPalette::HighlightedText)},
            {p.color(QPalette::ToolTipBase), p.color(QPalette::ToolTipText)},
            {skin->ContentColor, skin->ContentTextColor},
        };
        // Every pair must reach a ratio of at least 4.5 as Contrast computes it; a failure prints
        // both colours by name.
        for (const auto &[back, text] : pairs)
            EXPECT_GE(Contrast(back, text), 4.5) << back.name().toStdString() << " " << text.name().toStdString();
    }
}

TEST(Skins, PaintingANumberLoadsItsSkinOrTurnsSkinsOff) {
    kv::test::TempRoot root;
    const QString folder = BuiltFolder();
    // Taken before any Paint, so the switch-off cases can be compared with the style the
    // application started with.
    const QString systemStyle = QApplication::style()->name();
    // One controller serves all cases in order, and later cases depend on earlier ones: 37 still
    // reports metroblue because 36 came just before it.
    TSkinController skins;
    // The highlight colour is expected to be the same for every number, skinned or not.
    const QColor highlight(0xDA, 0xDD, 0xF5);
    // number -> skin loaded (the name), skins on, grid background and text.
    const struct { int number; const char *loaded; bool on; QRgb back, text; } cases[] = {
        {28, "London", true, 0xFFFFFF, 0x000000},
        {0, "Black", true, 0xFFFFFF, 0x000000},
        {16, "Office2010Silver", true, 0xFFFFFF, 0x000000},
        {27, "Office2010Silver", true, 0xFFFFFF, 0x000000},
        {18, "Pumpkin", true, 0x646464, 0xFFFFFF},
        {30, "sharp", true, 0xFFFFFF, 0x424554},
        {36, "metroblue", true, 0xFFFFFF, 0x000000},
        {37, "metroblue", false, 0xFFFFFF, 0x000000}, // off: the last skin's colours stay
        {38, "metroblue", false, 0xFFFFFF, 0x000000},
        {39, "metroblue", true, 0xFFFFFF, 0x000000},  // loads nothing
        {-1, "metroblue", true, 0xFFFFFF, 0x000000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.number);
        const TSkinColors colors = skins.Paint(c.number, folder);
        EXPECT_EQ(colors.LoadedSkin, c.loaded);
        EXPECT_EQ(colors.SkinsOn, c.on);
        EXPECT_EQ(colors.Background.rgb() & 0xFFFFFF, c.back);
        EXPECT_EQ(colors.Text.rgb() & 0xFFFFFF, c.text);
        EXPECT_EQ(colors.Highlight, highlight);
        // A number outside 0 to 36 loads nothing, so the colours to expect are those of file 36,
        // the last one the table loaded.
        const QString file = QString::fromUtf8(SkinEntry(c.number >= 0 && c.number < 37 ? c.number : 36)->File);
        const auto skin = ReadSkinFile(folder + u'/' + file);
        ASSERT_TRUE(skin);
        EXPECT_EQ(colors.Content, skin->ContentColor);
        EXPECT_EQ(colors.Border, skin->ContainerBorderColor);
        EXPECT_EQ(colors.InactiveText, skin->ContentTextColor);
        // Only a loaded skin sets the application palette and style sheet; 39 and -1 leave them as
        // the previous case set them, so nothing is checked for those.
        if (c.number >= 0 && c.number < 37) {
            EXPECT_EQ(QApplication::palette().color(QPalette::Window), skin->Palette.color(QPalette::Window));
            EXPECT_EQ(qApp->styleSheet(), skin->StyleSheet);
        } else if (!c.on) {
            EXPECT_EQ(QApplication::style()->name(), systemStyle);
            EXPECT_TRUE(qApp->styleSheet().isEmpty());
            EXPECT_EQ(QApplication::palette().color(QPalette::Window),
                      QApplication::style()->standardPalette().color(QPalette::Window));
        }
    }
    // A missing file is ignored: the look stays, the grid gets the default
    // background and text (Pumpkin's are not taken).
    const QString empty = root.file("program");
    QDir().mkpath(empty);
    // Black is loaded first so a later failed load can be seen to keep it.
    skins.Paint(0, folder);
    const QString blackSheet = qApp->styleSheet();
    // The empty folder has no Pumpkin file, so number 18 loads nothing: the name stays Black and
    // the application style sheet is untouched.
    const TSkinColors missing = skins.Paint(18, empty);
    EXPECT_EQ(missing.LoadedSkin, "Black");
    EXPECT_EQ(missing.Background, QColor(Qt::white));
    EXPECT_EQ(qApp->styleSheet(), blackSheet);
    // A file that is not a skin counts as missing.
    QFile bad(empty + "/Pumpkin.skinres");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("{\"ContentColor\": \"no colour\"}");
    bad.close();
    EXPECT_FALSE(ReadSkinFile(bad.fileName()));
    EXPECT_EQ(skins.Paint(18, empty).LoadedSkin, "Black");
    // Ends with skins switched off, leaving the application with the system style, palette and an
    // empty style sheet.
    skins.Paint(37, folder);
}

TEST(Skins, OffBeforeAnySkinTakesTheSystemColours) {
    // A fresh controller has never loaded a skin, so switching off has no skin colours to keep and
    // takes the system palette: Button for the content, Mid for the border.
    TSkinController skins;
    const TSkinColors colors = skins.Paint(38, BuiltFolder());
    EXPECT_FALSE(colors.SkinsOn);
    EXPECT_TRUE(colors.LoadedSkin.isEmpty());
    // No inactive text colour is set here, unlike after a skin, where it takes the skin's content
    // text colour.
    EXPECT_FALSE(colors.InactiveText);
    const QPalette system = QApplication::style()->standardPalette();
    EXPECT_EQ(colors.Content, system.color(QPalette::Button));
    EXPECT_EQ(colors.Border, system.color(QPalette::Mid));
}
