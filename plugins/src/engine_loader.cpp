#include "engine_loader.h"

#include <QFileInfo>
#include <QLibrary>
#include <QOpenGLContext>
#include <dlfcn.h>
#include <unistd.h>

// QtGui's process-wide share context, which the web engine renders through. Qt makes it at start
// only when asked to; made here instead, the program's start does not pay for OpenGL.
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace velnor {

namespace {
QString pluginsFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&resolveWebEngine), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return QString();
}
}  // namespace

QString webEngineBlocker()
{
    // Chromium refuses to run as root with its sandbox and ends the whole process when asked to;
    // the engine is not started at all then, unless the run switched the sandbox off.
    if (::geteuid() != 0)
        return QString();
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.split(' ').contains("--no-sandbox") || qEnvironmentVariableIntValue("QTWEBENGINE_DISABLE_SANDBOX") == 1)
        return QString();
    return QStringLiteral("the web engine cannot run as root with its sandbox");
}

QFunctionPointer resolveWebEngine(const char* symbol)
{
    static QLibrary library(pluginsFolder() + QStringLiteral("/velnor_webengine.so"));
    if (!library.isLoaded()) {
        if (!webEngineBlocker().isEmpty())
            return nullptr;
        if (!qt_gl_global_share_context()) {
            auto* share = new QOpenGLContext();  // lives for the process, as Qt's own would
            share->create();
            qt_gl_set_global_share_context(share);
        }
        if (!library.load())
            return nullptr;
    }
    return library.resolve(symbol);
}

QFunctionPointer resolveMultimedia(const char* symbol)
{
    static QLibrary library(pluginsFolder() + QStringLiteral("/velnor_multimedia.so"));
    if (!library.isLoaded() && !library.load())
        return nullptr;
    return library.resolve(symbol);
}

}  // namespace velnor
