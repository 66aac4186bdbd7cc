#pragma once

#include <QString>

namespace velnor {
// Adds the certificate authorities named by VELNOR_TRUSTED_CA (a PEM file) to those every TLS
// connection trusts, in builds made for tests and the run command (CMake option
// VELNOR_ENV_TRUSTED_CA); other builds ignore the variable. Certificate checks stay on; this
// only widens whom they accept. False when nothing was added. Only the first call reads the file;
// it loads the TLS library, so start-up makes it after the first frame.
bool trustConfiguredCertificates();
bool trustCertificateFile(const QString& pemPath);
}  // namespace velnor
