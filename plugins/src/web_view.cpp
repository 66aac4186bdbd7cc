#include "velnor/web_view.h"

#include "engine_loader.h"
#include "paint_watcher.h"
#include "web_view_remote.h"
#include "window_cover.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <optional>

namespace velnor {

namespace {

using CreateEngineController = WebViewController* (*)(QWidget*);
using PrepareEngineWindow = void (*)(QWidget*);

// The web view as the screens see it: a holder widget that takes the settings and the page to
// load at once, has the engine's library loaded on a worker thread meanwhile, and starts the
// engine in steps once it has been painted on screen and the library is loaded:
// 1. a window that has not drawn an engine view yet is readied for one (its composition turns
//    to OpenGL, which recreates the native window: a picture of the window covers it until it
//    has drawn again, as a new native window shows blank until then);
// 2. after the window's next frame (its first in the new composition), the cover goes and the
//    engine's view is made inside the holder and given what was asked of the holder meanwhile.
// The engine's start is long (seconds on a first view): the screen's first frame, and a window
// that never turns blank while the engine starts, come before it.
class DeferredEngineController : public WebViewController {
public:
    explicit DeferredEngineController(QWidget* parent) : m_parent(parent) {}
    ~DeferredEngineController() override
    {
        clearCallbacks();
        m_engine.reset();  // the engine's view goes before its holder
        delete m_holder.data();
        uncover();
    }

    void initialize() override
    {
        if (m_holder)
            return;
        auto* holder = new QWidget(m_parent);
        holder->setObjectName(QStringLiteral("webViewHolder"));
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        m_paintWatcher = new PaintWatcher(holder, [this] { onHolderPainted(); });
        m_holder = holder;
        // The engine's library loads off the UI thread meanwhile.
        loadWebEngineInBackground(holder, [this] {
            m_libraryLoaded = true;
            if (m_stage == Stage::WaitingLibrary)
                readyWindow();
        });
    }

    QWidget* widget() const override { return m_holder; }

    void setBackgroundColor(const QColor& color) override
    {
        requireHolder();
        m_background = color;
        if (m_engine)
            m_engine->setBackgroundColor(color);
    }

    void setPopupWindowPolicy(PopupWindowPolicy policy) override
    {
        requireHolder();
        m_popupPolicy = policy;
        if (m_engine)
            m_engine->setPopupWindowPolicy(policy);
    }

    void loadUrl(const QUrl& url) override
    {
        requireHolder();
        m_load = [url](WebViewController& engine) { engine.loadUrl(url); };
        if (m_engine)
            m_engine->loadUrl(url);
    }

    void loadHtml(const QString& html) override
    {
        requireHolder();
        m_load = [html](WebViewController& engine) { engine.loadHtml(html); };
        if (m_engine)
            m_engine->loadHtml(html);
    }

private:
    enum class Stage { Waiting, WaitingLibrary, Readying, WaitingFrame, Started, Failed };

    void requireHolder() const
    {
        if (!m_holder)
            throw WebViewError(QStringLiteral("notInitialized"), QStringLiteral("the web view is not initialised"));
    }

    void onHolderPainted()
    {
        if (m_stage == Stage::Waiting) {
            m_stage = Stage::WaitingLibrary;
            if (m_libraryLoaded)
                readyWindow();
        } else if (m_stage == Stage::WaitingFrame) {
            startEngine();
        }
    }

    void readyWindow()
    {
        m_stage = Stage::Readying;
        auto prepare = reinterpret_cast<PrepareEngineWindow>(resolveWebEngine("velnor_webengine_prepare_window"));
        m_create = reinterpret_cast<CreateEngineController>(resolveWebEngine("velnor_webengine_create_controller"));
        if (!prepare || !m_create)
            return fail(QStringLiteral("unavailable"), QStringLiteral("the web engine cannot be loaded"));
        QWidget* window = m_holder->window();
        if (windowReadied(window)) {
            // A window that drew an engine view before keeps its composition: nothing to wait for.
            m_stage = Stage::WaitingFrame;
            return startEngine();
        }
        m_paintWatcher->paused = true;  // the cover's picture is no frame on screen
        m_cover = WindowCover::cover(window);
        m_paintWatcher->paused = false;
        if (m_cover)
            m_cover->setRemaking(true);
        prepare(window);
        if (m_cover) {
            m_cover->setRemaking(false);
            m_cover->raise();
        }
        // The view is made only once the window has painted in its new composition: a view made
        // before that finds no OpenGL composition in its window and stays blank. A window that is
        // not shown again makes none.
        m_stage = Stage::WaitingFrame;
        m_holder->update();
    }

    // Whether the window already draws through OpenGL (an engine view was readied in it before).
    static bool windowReadied(QWidget* window)
    {
        if (window->findChild<QWidget*>(QStringLiteral("webViewCompositionKeeper"), Qt::FindDirectChildrenOnly))
            return true;
        const QWindow* handle = window->windowHandle();
        return handle && handle->surfaceType() == QSurface::OpenGLSurface;
    }

    void startEngine()
    {
        if (m_stage != Stage::WaitingFrame)
            return;
        m_stage = Stage::Started;
        uncover();
        try {
            m_engine.reset(m_create(m_holder));
            m_engine->onUrlChanged = [this](const QUrl& url) {
                if (onUrlChanged)
                    onUrlChanged(url);
            };
            m_engine->onLoadingChanged = [this](bool loading) {
                if (onLoadingChanged)
                    onLoadingChanged(loading);
            };
            m_engine->onPageLost = [this](const QString& code, const QString& message) {
                if (onPageLost)
                    onPageLost(code, message);
            };
            m_engine->acceptNavigation = [this](const QUrl& url) { return !acceptNavigation || acceptNavigation(url); };
            m_engine->onPermissionRequested = [this](const WebPermissionRequest& request,
                                                     std::function<void(WebPermissionDecision)> answer) {
                if (onPermissionRequested)
                    onPermissionRequested(request, std::move(answer));
                else
                    answer(WebPermissionDecision::Deny);
            };
            m_engine->initialize();
            if (QWidget* view = m_engine->widget())
                m_holder->layout()->addWidget(view);
            if (m_background)
                m_engine->setBackgroundColor(*m_background);
            if (m_popupPolicy)
                m_engine->setPopupWindowPolicy(*m_popupPolicy);
            if (m_load)
                m_load(*m_engine);
        } catch (const WebViewError& e) {
            m_engine.reset();
            fail(e.code(), QString::fromUtf8(e.what()));
        }
    }

    void fail(const QString& code, const QString& message)
    {
        m_stage = Stage::Failed;
        uncover();
        if (onSetupFailed)
            onSetupFailed(code, message);
    }

    void uncover()
    {
        if (m_cover)
            m_cover->finish();
    }

    QWidget* m_parent;
    QPointer<QWidget> m_holder;
    PaintWatcher* m_paintWatcher = nullptr;  // owned by the holder
    QPointer<WindowCover> m_cover;
    Stage m_stage = Stage::Waiting;
    bool m_libraryLoaded = false;
    CreateEngineController m_create = nullptr;
    std::unique_ptr<WebViewController> m_engine;
    std::optional<QColor> m_background;
    std::optional<PopupWindowPolicy> m_popupPolicy;
    std::function<void(WebViewController&)> m_load;
};

}  // namespace

std::unique_ptr<WebViewController> QtWebEngineView::createController(QWidget* parent)
{
    const QString blocker = webEngineBlocker();
    if (!blocker.isEmpty())
        throw WebViewError(QStringLiteral("unavailable"), blocker);
    if (webHostUsable())
        return createRemoteWebViewController(parent);
    return std::make_unique<DeferredEngineController>(parent);
}

}  // namespace velnor
