/*
 * Turns a skin number into the application's look and into the colours the windows paint with. A
 * fixed table maps each number to a skin file and its captions in the two selectors. ReadSkinFile
 * parses such a JSON file into a palette built on Fusion's standard palette, three panel colours
 * and a style sheet. The one controller from Skins() keeps state across calls: the style in force
 * before the first skin, whether it installed Fusion, and the last skin file it loaded, which
 * keeps giving the panel colours after skins are turned off.
 */
#include "desktop/widgets/Skins.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStyle>
#include <QStyleFactory>

#include <memory>

namespace kv::desktop {

namespace {

// Indexed by skin number, with 37 rows for numbers 0-36. Captions are nullptr only in trailing
// rows (Caption2 from row 32, Caption3 from row 30), so a selector's item index still equals the
// skin number: the first selector lists 0-31, the second 0-29.
const TSkinEntry kSkins[kSkinFileCount] = {
    {"Black.skinres", "Black", "Black", "Black"},
    {"Blue.skinres", "Blue", "Blue", "Blue"},
    {"Caramel.skinres", "Caramel", "Caramel", "Caramel"},
    {"Coffee.skinres", "Coffee", "Coffee", "Coffee"},
    {"Foggy.skinres", "Foggy", "Foggy", "Foggy"},
    {"GlassOceans.skinres", "GlassOceans", "Glass Oceans", "GlassOceans"},
    {"iMaginary.skinres", "iMaginary", "iMaginary", "iMaginary"},
    {"lilian.skinres", "Lilian", "Lilian", "Lilian"},
    {"LiquidSky.skinres", "LiquidSky", "Liquid Sky", "LiquidSky"},
    {"LondonLiquidSky.skinres", "LondonLiquidSky", "London Liquid Sky", "LondonLiquidSky"},
    {"mcskin.skinres", "McSkin", "Mac Skin", "McSkin"},
    {"MoneyTwins.skinres", "MoneyTwins", "Money Twins", "MoneyTwins"},
    {"Office2007Black.skinres", "Office2007Black", "Office 2007 Black", "Office2007Black"},
    {"Office2007Blue.skinres", "Office2007Blue", "Office 2007 Blue", "Office2007Blue"},
    {"Office2007Green.skinres", "Office2007Green", "Office 2007 Green", "Office2007Green"},
    {"Office2007Pink.skinres", "Office2007Pink", "Office 2007 Pink", "Office2007Pink"},
    {"Office2010Silver.skinres", "Office2010Silver", "Office 2007 Silver", "Office2007Silver"},
    {"Silver.skinres", "Silver", "Silver", "Silver"},
    {"Pumpkin.skinres", "Pumpkin", "Pumpkin", "Pumpkin"},
    {"Seven.skinres", "Seven", "Seven", "Seven"},
    {"Springtime.skinres", "Springtime", "Spring time", "Springtime"},
    {"StarDust.skinres", "Stardust", "Star dust", "Stardust"},
    {"Summer2008.skinres", "Summer2008", "Summer 2008", "Summer2008"},
    {"Valentine.skinres", "Valentine", "Valentine", "Valentine"},
    {"Xmas2008Blue.skinres", "Xmas2008Blue", "Christmas blue", "Xmas2008Blue"},
    {"Office2010Black.skinres", "Office2010Black", "Office 2010 Black", "Office2010Black"},
    {"Office2010Blue.skinres", "Office2010Blue", "Office 2010 Blue", "Office2010Blue"},
    {"Office2010Silver.skinres", "Office2010Silver", "Office 2010 Silver", "Office2010Silver"},
    {"London.skinres", "London", "London", "London"},
    {"LiquidSkyLight.skinres", "LiquidSkyLight", "Liquid Sky Light", "LiquidSkyLight"},
    {"sharp.skinres", "sharp", "Sharp", nullptr},
    {"sharpplus.skinres", "sharpplus", "Sharp Plus", nullptr},
    {"darkside.skinres", "darkside", nullptr, nullptr},
    {"darkroom.skinres", "darkroom", nullptr, nullptr},
    {"metrodark.skinres", "metrodark", nullptr, nullptr},
    {"metrolight.skinres", "metrolight", nullptr, nullptr},
    {"metroblue.skinres", "metroblue", nullptr, nullptr},
};

// Rows of Pumpkin and sharp in kSkins; Paint gives these two skins their own grid colours, so the
// numbers must follow any reordering of the table.
constexpr int kPumpkin = 18;
constexpr int kSharp = 30;

// Reads one caption field of each row through a pointer to member and skips rows where that field
// is nullptr; the order is the table's.
QStringList Captions(const char *TSkinEntry::*caption) {
    QStringList items;
    for (const TSkinEntry &e : kSkins)
        if (e.*caption) items << QString::fromUtf8(e.*caption);
    return items;
}

// A missing key and a string QColor cannot parse both give an invalid colour, so either counts as
// absent.
std::optional<QColor> ColourOf(const QJsonObject &o, const char *key) {
    const QColor c = QColor::fromString(o.value(QLatin1String(key)).toString());
    if (!c.isValid()) return std::nullopt;
    return c;
}

const std::pair<const char *, QPalette::ColorRole> kRoles[] = {
    {"Window", QPalette::Window},           {"WindowText", QPalette::WindowText},
    {"Base", QPalette::Base},               {"AlternateBase", QPalette::AlternateBase},
    {"Text", QPalette::Text},               {"Button", QPalette::Button},
    {"ButtonText", QPalette::ButtonText},   {"BrightText", QPalette::BrightText},
    {"Highlight", QPalette::Highlight},     {"HighlightedText", QPalette::HighlightedText},
    {"ToolTipBase", QPalette::ToolTipBase}, {"ToolTipText", QPalette::ToolTipText},
    {"Link", QPalette::Link},               {"Light", QPalette::Light},
    {"Midlight", QPalette::Midlight},       {"Mid", QPalette::Mid},
    {"Dark", QPalette::Dark},               {"Shadow", QPalette::Shadow},
    {"PlaceholderText", QPalette::PlaceholderText},
};

} // namespace

// Any number outside 0-36, including the skins-off numbers 37 and 38, gives nullptr, which Paint
// uses to tell a skin from the other cases.
const TSkinEntry *SkinEntry(int number) {
    return number >= 0 && number < kSkinFileCount ? &kSkins[number] : nullptr;
}

QStringList SkinCombo2Items() { return Captions(&TSkinEntry::Caption2); }
QStringList SkinCombo3Items() { return Captions(&TSkinEntry::Caption3); }

// Failing to open or parse the file, a top level that is not an object, or any of the three
// colours missing yields nothing, never a half-filled skin; a missing "Name" just stays empty.
std::optional<TSkinFile> ReadSkinFile(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    const auto content = ColourOf(o, "ContentColor");
    const auto border = ColourOf(o, "ContainerBorderColor");
    const auto text = ColourOf(o, "ContentTextColor");
    if (!content || !border || !text) return std::nullopt;
    TSkinFile skin;
    skin.Name = o.value(QLatin1String("Name")).toString();
    skin.ContentColor = *content;
    skin.ContainerBorderColor = *border;
    skin.ContentTextColor = *text;
    // Roles the file leaves out keep the Fusion style's own colours.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    skin.Palette = fusion->standardPalette();
    const QJsonObject roles = o.value(QLatin1String("Palette")).toObject();
    for (const auto &[key, role] : kRoles)
        if (const auto c = ColourOf(roles, key)) skin.Palette.setColor(role, *c);
    // One "DisabledText" colour goes to the Disabled group of the three text roles only; it runs
    // after the loop, so it wins over a per-role colour for that group.
    if (const auto disabled = ColourOf(roles, "DisabledText"))
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            skin.Palette.setColor(QPalette::Disabled, role, *disabled);
    // Each array element is one line; a non-string element becomes an empty line, and no array
    // gives an empty style sheet.
    QStringList lines;
    for (const QJsonValue &line : o.value(QLatin1String("StyleSheet")).toArray()) lines << line.toString();
    skin.StyleSheet = lines.join(u'\n');
    return skin;
}

TSkinController &Skins() {
    static TSkinController controller;
    return controller;
}

// Fusion is set only while fusion_ is false, so going from one skin to another keeps the style
// already in place; the palette goes in before the style sheet.
void TSkinController::Apply(const TSkinFile &skin) {
    if (!fusion_) {
        QApplication::setStyle(QStringLiteral("Fusion"));
        fusion_ = true;
    }
    QApplication::setPalette(skin.Palette);
    qApp->setStyleSheet(skin.StyleSheet);
}

// Puts back the saved start-up style only if this controller had set Fusion and a name was saved,
// then takes the current style's standard palette.
void TSkinController::SkinsOff() {
    qApp->setStyleSheet(QString());
    if (fusion_) {
        if (!systemStyle_.isEmpty()) QApplication::setStyle(systemStyle_);
        fusion_ = false;
    }
    QApplication::setPalette(QApplication::style()->standardPalette());
}

// Each call resets highlight, background, text and SkinsOn; Content, Border and InactiveText carry
// over unless set below. A number 0-36 whose file reads is applied, a failed read leaves the look
// alone, 37 and 38 turn skins off, and any other number changes only the reset fields.
TSkinColors TSkinController::Paint(int number, const QString &folder) {
    if (!systemSaved_) {
        // The style the program started with (a style sheet in force hides its name).
        systemStyle_ = qApp->styleSheet().isEmpty() ? QApplication::style()->name() : QString();
        systemSaved_ = true;
    }
    colors_.SkinsOn = true;
    colors_.Highlight = QColor(0xDA, 0xDD, 0xF5);
    colors_.Background = Qt::white;
    colors_.Text = Qt::black;
    if (const TSkinEntry *entry = SkinEntry(number)) {
        QString path = folder;
        // Joins folder and file with one '/': "skins" and "skins/" both give "skins/Black.skinres"
        // for number 0; an empty folder leaves the bare file name.
        if (!path.isEmpty() && !path.endsWith(u'/')) path += u'/';
        if (auto skin = ReadSkinFile(path + QString::fromUtf8(entry->File))) {
            Apply(*skin);
            loaded_ = std::move(skin);
            colors_.LoadedSkin = QString::fromUtf8(entry->Name);
            if (number == kPumpkin) {
                colors_.Background = QColor(0x64, 0x64, 0x64);
                colors_.Text = Qt::white;
            } else if (number == kSharp) {
                colors_.Text = QColor(0x42, 0x45, 0x54);
            }
        }
    } else if (number == kSkinsOff || number == kSkinsOff + 1) {
        // The system palette gives Content and Border here, but a skin loaded earlier in this run
        // overrides them just below.
        SkinsOff();
        colors_.SkinsOn = false;
        const QPalette system = QApplication::style()->standardPalette();
        colors_.Content = system.color(QPalette::Button);
        colors_.Border = system.color(QPalette::Mid);
    }
    // The skin loaded in this run gives the panels' colours, also once skins are off.
    if (loaded_) {
        colors_.Content = loaded_->ContentColor;
        colors_.Border = loaded_->ContainerBorderColor;
        colors_.InactiveText = loaded_->ContentTextColor;
    } else if (!colors_.Content.isValid()) {
        const QPalette p = QApplication::palette();
        colors_.Content = p.color(QPalette::Button);
        colors_.Border = p.color(QPalette::Mid);
    }
    return colors_;
}

} // namespace kv::desktop
