// The program velnor: opens the main window, starts the app from data/ and runs the event loop.

#include "engine_window.h"

#include <QApplication>
#include <QDir>
#include <QThread>
#include <dlfcn.h>
#include <execinfo.h>
#include <exception>
#include <thread>
#include <unistd.h>

namespace {

QString stackTrace()
{
    void* frames[64];
    int n = backtrace(frames, 64);
    char** symbols = backtrace_symbols(frames, n);
    QString out;
    for (int i = 0; symbols && i < n; ++i)
        out += QString::fromLocal8Bit(symbols[i]) + QLatin1Char('\n');
    free(symbols);
    return out;
}

// Errors that escape an event handler are reported and the program keeps running.
class Application : public QApplication {
public:
    using QApplication::QApplication;
    velnor::EngineWindow* window = nullptr;

    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            report(QString::fromUtf8(e.what()));
        } catch (...) {
            report(QStringLiteral("unknown error"));
        }
        return false;
    }

private:
    void report(const QString& error) const
    {
        if (window)
            window->reportError(error, stackTrace());
    }
};

// data/app.so beside the program, found before Qt (and its idea of the program's folder) exists.
std::string appLibraryBesideProgram()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    std::string program(path, size_t(n));
    const size_t slash = program.rfind('/');
    return slash == std::string::npos ? std::string() : program.substr(0, slash) + "/data/app.so";
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt's GStreamer media backend crashes where GStreamer's own plugins are missing; the FFmpeg
    // backend ships with Qt Multimedia itself.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    // Loading the app library (reading it and binding its thousands of references to Qt) takes
    // several milliseconds; it runs on a thread of its own while Qt starts, and the window then
    // finds it loaded. Its entry point still runs once the window exists.
    // Qt takes the first thread that asks it for its thread as the main one: this one, before the
    // loading thread (whose libraries' initialisers might) can.
    QThread::currentThread();
    std::thread preload([library = appLibraryBesideProgram()] {
        if (!library.empty())
            dlopen(library.c_str(), RTLD_LAZY);  // kept for the life of the process, as the window keeps it
    });
    Application app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(true);

    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();

    // data/ is found beside the program, whatever the working folder is.
    const QString appPath = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/app.so"));
    auto* window = new velnor::EngineWindow(appPath, arguments);
    app.window = window;
    preload.join();
    if (!window->create()) {
        app.window = nullptr;
        delete window;
        return 1;
    }
    window->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(window, &QObject::destroyed, &app, [&app] { app.window = nullptr; });
    app.exec();
    return 0;
}
