#include "desktop/program/ProgramEntry.h"

#include "desktop/platform/AccessKeys.h"
#include "desktop/platform/SingleInstance.h"
#include "desktop/platform/Translation.h"

#include <QApplication>
#include <QFont>
#include <QProcess>


namespace kv::desktop {

void PrepareApplication(QApplication &app) {
    QFont f = QApplication::font();
    const QStringList fallback = f.families();
    f.setFamilies(QStringList{QString::fromLatin1(kDefaultFontName)} + fallback);
    QApplication::setFont(f);
    app.setApplicationDisplayName(ApplicationTitle());
    RegisterTranslationExclusions();
    UseAccessKeys();
}

void RegisterTranslationExclusions() {
    // Whole classes: what they show is data or the engine's own text.
    for (const char *c : {"QAbstractItemView", "QAbstractSpinBox", "QComboBox", "QTextBrowser", "QNetworkAccessManager"})
        IgnoreClass(c);
    // Single properties: names and keys that are not texts for the user.
    IgnoreClassProperty("QAction", "whatsThis");
    IgnoreClassProperty("QWidget", "whatsThis");
    IgnoreClassProperty("QWidget", "accessibleName");
    IgnoreClassProperty("QWidget", "DataField");
}

bool StartAgain(const QString &program, const QStringList &arguments) {
    return QProcess::startDetached(program, arguments);
}

} // namespace kv::desktop
