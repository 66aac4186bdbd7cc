#include "fixture.h"

#include "service/zo_paths.h"
#include "service/zo_prefs.h"
#include "service/zo_tls.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <atomic>
#include <chrono>
#include <thread>

namespace testsupport {

Profile::Profile()
{
    QDir().mkpath(documents());
    velnor::Preferences::useDirectory(m_dir.path());
    velnor::setDocumentsDir(documents());
}

ServiceFixture::ServiceFixture(bool tls)
{
    if (standin.start(tls) < 0)
        qFatal("the stand-in cannot listen");
    if (tls) {
        static bool trusted = velnor::trustCertificateFile(QString::fromStdString(standin::Standin::caPath()));
        Q_UNUSED(trusted);
    }
    api = std::make_unique<Velnor_API>(host());
    wait(velnor::Preferences::instance().ready());
    api->protocol = tls ? QStringLiteral("https") : QStringLiteral("http");
    // init() finishes once the preferences are ready
    QTRY_VERIFY(api->prefs != nullptr);
}

ServiceFixture::~ServiceFixture()
{
    api.reset();
    // A request still on its way (a page's background fetch with a client of its own) may wait
    // for this thread in its TLS handshake while the stand-in waits for that request: the events
    // go on being served until the stand-in has stopped.
    std::atomic<bool> stopped{false};
    std::thread stopper([this, &stopped] {
        standin.stop();
        stopped = true;
    });
    while (!stopped) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stopper.join();
}

QString ServiceFixture::signInDemo()
{
    const QString token = QString::fromStdString(standin.issueToken("demo@velnor.test"));
    api->accessToken = token;
    // The account's information as a sign-in leaves it: what the account owns here goes by it.
    api->userInfo = standin.withData([](standin::Json& d) {
        Json info = Json::object();
        for (const auto& u : d["users"])
            if (u.value("email", "") == "demo@velnor.test")
                for (const char* key : {"username", "email", "appenckey"})
                    info[key] = u[key];
        return info;
    });
    return token;
}

FinishedReplies::FinishedReplies(Velnor_API* api)
{
    QObject::connect(api->httpClient, &QNetworkAccessManager::finished, &m_context,
                     [this](QNetworkReply* reply) { m_paths << reply->url().path(); });
}

int requestsUnderWay(const QObject* owner, const QString& path)
{
    int n = 0;
    for (const QNetworkReply* r : owner->findChildren<QNetworkReply*>())
        n += !r->isFinished() && (path.isEmpty() || r->url().path() == path);
    return n;
}

int FinishedReplies::count(const QString& path) const
{
    return path.isEmpty() ? int(m_paths.size()) : int(m_paths.count(path));
}

}  // namespace testsupport
