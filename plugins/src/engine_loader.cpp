#include "engine_loader.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QList>
#include <QOpenGLContext>
#include <QPair>
#include <QPointer>
#include <dlfcn.h>
#include <thread>
#include <unistd.h>
#include <utility>

// QtGui's process-wide share context, which the web engine renders through. Qt makes it at start
// only when asked to; made here instead, the program's start does not pay for OpenGL.
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace velnor {

namespace {
QString webEngineLibraryPath();

enum class BackgroundLoad { NotStarted, Running, Done };
BackgroundLoad g_backgroundLoad = BackgroundLoad::NotStarted;
QList<QPair<QPointer<QObject>, std::function<void()>>> g_waiting;

void ensureShareContext()
{
    if (!qt_gl_global_share_context()) {
        auto* share = new QOpenGLContext();  // lives for the process, as Qt's own would
        share->create();
        qt_gl_set_global_share_context(share);
    }
}

QString pluginsFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&resolveWebEngine), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return QString();
}

QString webEngineLibraryPath()
{
    return pluginsFolder() + QStringLiteral("/velnor_webengine.so");
}

}  // namespace

void loadWebEngineInBackground(QObject* context, std::function<void()> done)
{
    if (g_backgroundLoad == BackgroundLoad::Done || !webEngineBlocker().isEmpty()) {
        done();
        return;
    }
    g_waiting.append({QPointer<QObject>(context), std::move(done)});
    if (g_backgroundLoad == BackgroundLoad::Running)
        return;
    g_backgroundLoad = BackgroundLoad::Running;
    // The engine checks for the share context as it loads: it is made first, on this thread.
    ensureShareContext();
    std::thread([path = webEngineLibraryPath()] {
        // Mapping and relocating the engine's libraries (some hundreds of megabytes) is most of
        // its load; the UI thread's own load afterwards finds them loaded.
        QLibrary library(path);
        library.load();
        QMetaObject::invokeMethod(qApp, [] {
            g_backgroundLoad = BackgroundLoad::Done;
            const auto waiting = std::exchange(g_waiting, {});
            for (const auto& [guard, callback] : waiting)
                if (guard)
                    callback();
        }, Qt::QueuedConnection);
    }).detach();
}

QString webHostProgramPath()
{
    return pluginsFolder() + QStringLiteral("/velnor-webhost");
}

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
    static QLibrary library(webEngineLibraryPath());
    if (!library.isLoaded()) {
        if (!webEngineBlocker().isEmpty())
            return nullptr;
        ensureShareContext();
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
