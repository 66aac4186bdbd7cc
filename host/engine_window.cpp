#include "engine_window.h"

#include "velnor/register_plugins.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

namespace velnor {

EngineWindow::EngineWindow(QString appLibraryPath, QStringList arguments)
    : m_appLibraryPath(std::move(appLibraryPath)), m_arguments(std::move(arguments))
{
    setWindowTitle(QStringLiteral("PendrelCloud"));
    setGeometry(0, 0, 1920, 1080);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new QWidget(this);
    layout->addWidget(m_view);
}

bool EngineWindow::create()
{
    m_library.setFileName(m_appLibraryPath);
    if (!m_library.load()) {
        std::fprintf(stderr, "velnor: cannot load %s: %s\n", qPrintable(m_appLibraryPath),
                     qPrintable(m_library.errorString()));
        return false;
    }
    auto appMain = reinterpret_cast<VelnorAppMain>(m_library.resolve(VELNOR_APP_MAIN_SYMBOL));
    if (!appMain) {
        std::fprintf(stderr, "velnor: %s has no entry point\n", qPrintable(m_appLibraryPath));
        return false;
    }
    RegisterAllPlugins(this);
    qApp->installEventFilter(this);
    if (!appMain(this))
        return false;
    // The window stays hidden until the app's content has been rendered once.
    QTimer::singleShot(0, this, [this] { renderFirstFrame(); });
    return true;
}

void EngineWindow::renderFirstFrame()
{
    if (layout())
        layout()->activate();
    QPixmap frame(size());
    render(&frame);
    if (!isVisible())
        showNormal();
}

void EngineWindow::setErrorHandler(std::function<void(const QString&, const QString&)> handler)
{
    m_errorHandler = std::move(handler);
}

void EngineWindow::reportError(const QString& error, const QString& trace) const
{
    if (m_errorHandler)
        m_errorHandler(error, trace);
    else
        std::fprintf(stderr, "Error: %s\n%s\n", qPrintable(error), qPrintable(trace));
}

bool EngineWindow::eventFilter(QObject* watched, QEvent* e)
{
    // The first paint of any widget of this window, after it has been shown, is the first frame.
    if (e->type() == QEvent::Paint && !m_firstFramePainted && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this && isVisible())
        onFirstFramePainted();
    return false;
}

void EngineWindow::closeEvent(QCloseEvent* e)
{
    QWidget::closeEvent(e);
    if (!e->isAccepted())
        return;
    // A window of the program's own besides this one (a sign-in window) would keep it running
    // with nothing to come back to: the program ends here. The app goes first (this window is
    // deleted as it closes), so nothing it waited on in those windows reaches it as they close.
    QTimer::singleShot(0, qApp, [] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget* w : windows)
            if (w->isVisible())
                w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::exit(0);
    });
}

void EngineWindow::onFirstFramePainted()
{
    m_firstFramePainted = true;
    qApp->removeEventFilter(this);
    // Start-up measurements wait for this line.
    const QByteArray report = qgetenv("VELNOR_REPORT_FIRST_FRAME");
    if (report.isEmpty())
        return;
    std::printf("velnor: first frame\n");
    std::fflush(stdout);
    if (report == "exit")
        QTimer::singleShot(0, this, &QWidget::close);
}

}  // namespace velnor
