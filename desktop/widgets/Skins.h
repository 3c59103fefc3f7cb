#pragma once
// The skins of the desktop program: the Fusion style with one colour and
// style-sheet file per skin, installed beside the program (<program
// folder>/<file>, a JSON object with the keys "Name", "ContentColor",
// "ContainerBorderColor", "ContentTextColor", "Palette" (colour role ->
// "#rrggbb") and "StyleSheet" (lines)). Skin numbers 0-36 name a file (16 and
// 27 the same one), 37 and 38 turn skins off, other numbers load nothing.
#include <QColor>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <optional>

namespace kv::desktop {

constexpr int kSkinFileCount = 37; // numbers 0-36
constexpr int kSkinsOff = 37;      // 37 and 38

struct TSkinEntry {
    const char *File;     // the skin file, in the program's folder
    const char *Name;     // the skin's own name
    const char *Caption2; // its item in the first "Theme" selector; nullptr: none
    const char *Caption3; // its item in the second; nullptr: none
};
// The entry of a skin number 0-36; nullptr for any other number.
const TSkinEntry *SkinEntry(int number);
// The items of the two "Theme" selectors: the item index is the skin number.
QStringList SkinCombo2Items();
QStringList SkinCombo3Items();

// What a skin file holds.
struct TSkinFile {
    QString Name;
    QColor ContentColor, ContainerBorderColor, ContentTextColor;
    QPalette Palette;
    QString StyleSheet;
};
// Reads a skin file; nothing when it is missing, unreadable or lacks a valid
// colour for any of the three colour keys.
std::optional<TSkinFile> ReadSkinFile(const QString &path);

// The colours every window paints with, as the last skin change left them.
struct TSkinColors {
    QColor Highlight{0xDA, 0xDD, 0xF5};
    QColor Background{Qt::white}; // grids' background and text
    QColor Text{Qt::black};
    QColor Content;               // panels, splitters, odd rows and the inactive rows
    QColor Border;                // borders and the main splitter
    std::optional<QColor> InactiveText; // the loaded skin's "ContentTextColor"
    bool SkinsOn = true;
    QString LoadedSkin;           // the name of the skin loaded in this run; "" before any
};

// The process's skin state: applies a skin number to the application (style,
// palette and style sheet) and gives the colours that follow from it. A skin
// file that cannot be read is ignored: the look stays, the grids get the
// default background and text colours.
class TSkinController {
public:
    // folder: where the skin files lie (with or without a final separator).
    TSkinColors Paint(int number, const QString &folder);
    const TSkinColors &Colors() const { return colors_; }

private:
    void SkinsOff();
    void Apply(const TSkinFile &skin);
    TSkinColors colors_;
    std::optional<TSkinFile> loaded_; // the last skin loaded in this run
    QString systemStyle_;             // the style in use before the first skin
    bool systemSaved_ = false;
    bool fusion_ = false; // this controller put the Fusion style in place
};

// The one controller of the program.
TSkinController &Skins();

} // namespace kv::desktop
