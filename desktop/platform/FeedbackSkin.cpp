/*
 * Creates, reads and writes single keys of FeedbackSkin.ini. Each call opens its own TSharedIni on
 * FileName(), so no values are kept between calls.
 */
#include "desktop/platform/FeedbackSkin.h"

#include "desktop/platform/SharedIni.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kv::desktop {

QString TFeedbackSkin::FileName() { return FeedbackSkinPath(); }

bool TFeedbackSkin::EnsureExists() {
    const QString path = FileName();
    // An existing file is left as it is, and false is returned.
    if (QFileInfo::exists(path)) return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::NewOnly | QIODevice::WriteOnly)) return false; // another program made it meanwhile
    f.write(" \r\n");
    return true;
}

int TFeedbackSkin::ReadCurrentSkin() {
    const QString text = TSharedIni(FileName()).ReadString(QStringLiteral("Skins"), QStringLiteral("CurrentSkin"), QString());
    bool ok = false;
    const int skin = text.toInt(&ok);
    // A text of "12" gives 12. An empty or non-numeric text, such as "abc", gives DefaultSkin
    // (28).
    return ok ? skin : DefaultSkin;
}

QString TFeedbackSkin::ReadCurrentEmail() {
    return TSharedIni(FileName()).ReadString(QStringLiteral("Connection"), QStringLiteral("CurrentEMail"), QString());
}

void TFeedbackSkin::StoreSkin(int skin) {
    // Key by key under the file's lock: other programs write their own keys.
    TSharedIni(FileName()).WriteInteger(QStringLiteral("Skins"), QStringLiteral("CurrentSkin"), skin);
}

} // namespace kv::desktop
