#include "platform/sound/module.h"

#include "platform/error.h"
#include "platform/sound/log.h"

#include <QCoreApplication>

namespace conwav::sound {

QStringList moduleFolders(const QString& programFolder)
{
    return { programFolder + QStringLiteral("/" CONWAV_MODULE_FROM_BINDIR),
        programFolder + QStringLiteral("/" CONWAV_MODULE_DIR) };
}

QStringList programModuleFolders()
{
    return moduleFolders(QCoreApplication::applicationDirPath());
}

QFunctionPointer moduleEntry(const char* symbol, const QStringList& folders)
{
    return moduleEntry(kModuleFileName, symbol, folders);
}

QFunctionPointer moduleEntry(const char* fileName, const char* symbol, const QStringList& folders)
{
    QString reasons;
    for (const QString& folder : folders) {
        // Loading a library that is already loaded only counts it once more; QLibrary never
        // unloads it when it goes.
        QLibrary module(folder + u'/' + QString::fromLatin1(fileName));
        if (!module.load()) {
            reasons += module.errorString() + u'\n';
            continue;
        }
        if (const QFunctionPointer entry = module.resolve(symbol)) {
            qCDebug(lcSound) << "sound module" << module.fileName() << "gives" << symbol;
            return entry;
        }
        reasons += module.errorString() + u'\n';
    }
    qCDebug(lcSound).noquote() << "no sound module:" << reasons;
    throw PlatformError(Reason::SoundModuleNotLoaded, { reasons });
}

} // namespace conwav::sound
