#include "fixture.h"

#include "common/zo_paths.h"
#include "common/zo_prefs.h"
#include "common/zo_tls.h"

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
    standin.stop();
}

QString ServiceFixture::signInDemo()
{
    const QString token = QString::fromStdString(standin.issueToken("demo@velnor.test"));
    api->accessToken = token;
    return token;
}

}  // namespace testsupport
