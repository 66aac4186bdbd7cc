// The app's entry routine, run by the program once its main window exists.

#include "main/app_entry.h"

#include "build_settings.h"
#include "kit/restartwidget.h"
#include "kit/zo_emoji_font.h"
#include "kit/zo_first_paint.h"
#include "kit/zo_form_wheel.h"
#include "kit/zo_plain_text.h"
#include "service/zo_globalvar.h"
#include "service/zo_log.h"
#include "service/zo_memory.h"
#include "kit/zo_other.h"
#include "kit/zo_showcase.h"
#include "service/zo_task.h"
#include "service/zo_tls.h"
#include "main/velnor_app.h"

#include "velnor/engine.h"
#include "velnor/plugin_registry.h"
#include "velnor/push_core.h"

#include <QLocale>
#include <QVBoxLayout>
#include <QWidget>

using velnor::print;

namespace velnor {

QString systemLanguage()
{
    const QString code = QLocale::system().name().section(QLatin1Char('_'), 0, 0);
    return code;
}

PushOptions pushOptions()
{
    return {QString::fromUtf8(build::kPushApiKey),    QString::fromUtf8(build::kPushAppId),
            QString::fromUtf8(build::kPushSenderId),  QString::fromUtf8(build::kPushProjectId),
            QString::fromUtf8(build::kPushAuthDomain), QString::fromUtf8(build::kPushStorageBucket)};
}

QWidget* buildAppRoot(QWidget* parent)
{
    return new RestartWidget(
        [](QWidget* p) -> QWidget* {
            return new ShowCaseWidget([](QWidget* host) -> QWidget* { return new Velnor(host); }, p);
        },
        parent);
}

bool runEntry(Engine* engine, const QString& systemLanguageCode)
{
    if (!engine || !engine->view())
        return false;
    zoLimitAllocatorArenas();
    zoMapLargeBlocks();
    print(QStringLiteral("enter main ^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^"));
    if (isMakerHost(g_host))
        g_wechatAppId = QString::fromUtf8(build::kWechatAppId);
    print(QStringLiteral("systemLocale: %1").arg(systemLanguageCode));
    g_uiLanguage = systemLanguageCode == QLatin1String("zh") ? QStringLiteral("zh") : QStringLiteral("en");

    windows_initialized();
    // Installed when the application object is made, unless the library was still loading on
    // another thread at that moment; then here (twice does nothing).
    installPlainToolTips();
    installFormWheelRule();

    // The guarded zone: from here every printed line also reaches the log file, and errors that
    // escape an event handler are printed instead of ending the program.
    installMessageHandler();
    auto onError = [](const QString& error, const QString& trace) {
        print(QStringLiteral("Error: ") + error + QLatin1Char('\n') + trace);
    };
    engine->setErrorHandler(onError);
    setErrorHandler(onError);  // errors of tasks that nobody awaits
    PrintRedirect::start();
    PrintRedirect::cleanOldLogs();
    if (auto* push = PluginRegistry::instance().get<PushCore>(plugin_keys::PushCore)) {
        if (!push->initializeApp(pushOptions()))
            print(QStringLiteral("push-messaging core: initialisation failed"));
    }

    QWidget* view = engine->view();
    auto* layout = view->layout() ? view->layout() : new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* root = buildAppRoot(view);
    layout->addWidget(root);
    // Work the first frame does not need waits for it: reading the system's font list for the
    // emoji fallback, and loading the TLS library (the service client's first connection asks for
    // it itself if that comes sooner).
    new FirstPaintAction(
        view,
        [] {
            zoUseEmojiFallback();
            trustConfiguredCertificates();
        },
        true);
    g_navigatorKey = view->window();
    return true;
}

}  // namespace velnor

extern "C" Q_DECL_EXPORT bool velnor_app_main(velnor::Engine* engine)
{
    return velnor::runEntry(engine, velnor::systemLanguage());
}
