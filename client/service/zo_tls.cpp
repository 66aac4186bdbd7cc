/*
 * Widens the set of certificate authorities that TLS connections accept by adding PEM certificates
 * to the process-wide default SSL configuration. The environment route runs once and keeps its
 * answer, while the file route does its work on each call.
 */
#include "zo_tls.h"

#include "zo_log.h"

#include "build_settings.h"

#include <QSslCertificate>
#include <QSslConfiguration>

namespace velnor {

bool trustCertificateFile(const QString& pemPath)
{
    const auto certs = QSslCertificate::fromPath(pemPath, QSsl::Pem);
    if (certs.isEmpty()) {
        print(QStringLiteral("no certificate in %1").arg(pemPath));
        return false;
    }
    // A copy is extended and set back as the default, so connections configured earlier keep their
    // old list.
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.addCaCertificates(certs);
    QSslConfiguration::setDefaultConfiguration(conf);
    return true;
}

bool trustConfiguredCertificates()
{
    // Once: start-up calls it after the first frame, and the service client before its first
    // connection, whichever comes first.
    static const bool trusted = [] {
        const QString path = qEnvironmentVariable("VELNOR_TRUSTED_CA");
        if (path.isEmpty())
            return false;
        if (!build::kHonoursTrustedCaEnvironment) {
            print(QStringLiteral("VELNOR_TRUSTED_CA is ignored: this build trusts only the system's authorities"));
            return false;
        }
        return trustCertificateFile(path);
    }();
    return trusted;
}

}  // namespace velnor
