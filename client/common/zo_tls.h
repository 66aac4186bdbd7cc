#pragma once

#include <QString>

namespace velnor {
// Adds the certificate authorities named by VELNOR_TRUSTED_CA (a PEM file) to those every TLS
// connection trusts. Certificate checks stay on; this only widens whom they accept.
void trustConfiguredCertificates();
bool trustCertificateFile(const QString& pemPath);
}  // namespace velnor
