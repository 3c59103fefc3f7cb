#pragma once
// FeedbackSkin.ini: the skin and address-report settings shared by the desktop
// program, Wexlan and WexlanService. Each program reads and writes single keys
// when it needs them; the last writer of a key wins.
#include <QString>

namespace kv::desktop {

constexpr int DefaultSkin = 28;

class TFeedbackSkin {
public:
    // The file in the settings folder: <CommonAppData>/Kestrova/FeedbackSkin.ini.
    static QString FileName();
    // Creates the file, when missing, as one line made of a single blank.
    // Returns true when it created it.
    static bool EnsureExists();

    // [Skins] CurrentSkin; a missing value or one that is no whole number gives 28.
    static int ReadCurrentSkin();
    // [Connection] CurrentEMail; empty when missing.
    static QString ReadCurrentEmail();
    // Stores [Skins] CurrentSkin alone: the other keys belong to the programs
    // that wrote them since.
    static void StoreSkin(int skin);
};

} // namespace kv::desktop
