// fuzz-sources: client/service/zo_log.cpp client/service/zo_paths.cpp
// fuzz-runs: 60000
// Redaction of printed lines: whatever a line holds before it, a secret written on a line of its
// own in one of the forms the program prints (a JSON member, escaped or not, a query item, a
// header, a form body, an e-mail address) never comes out, and a line cut for printing keeps that true.

#include "service/zo_log.h"
#include "fuzz_support.h"

#include <QString>

namespace {

const QString kSecret = QStringLiteral("Zq9XkLwP7secret");

// The secret in one of the printed forms, on a line of its own.
QString secretLine(int form)
{
    switch (form % 10) {
    case 0:
        return QStringLiteral("{\"access_token\":\"%1\",\"code\":0}").arg(kSecret);
    case 1:
        return QStringLiteral("{\"data\":\"{\\\"password\\\":\\\"%1\\\"}\"}").arg(kSecret);
    case 2:
        return QStringLiteral("https://h/p?a=1&token=%1&b=2").arg(kSecret);
    case 3:
        return QStringLiteral("Authorization: Bearer %1").arg(kSecret);
    case 4:
        return QStringLiteral("password=%1&user=x").arg(kSecret);
    case 5:
        return QStringLiteral("{'pin': '%1'}").arg(kSecret);
    case 6:
        return QStringLiteral("next=https%3A%2F%2Fo%2Fcb%3Faccess_token%3D%1%26x").arg(kSecret);
    case 8:
        return QStringLiteral("{\"contactphone\":\"%1\",\"email\":\"x\"}").arg(kSecret);
    case 9:
        return QStringLiteral("reach me at %1@mail.example.com").arg(kSecret);
    default:
        return QStringLiteral("sent with Bearer %1").arg(kSecret);
    }
}

}  // namespace

FUZZ_TARGET(data, size)
{
    FuzzedDataProvider fdp(data, size);
    const int form = fdp.ConsumeIntegral<uint8_t>();
    const bool cut = fdp.ConsumeBool();
    const std::string rest = fdp.ConsumeRemainingBytesAsString();
    const QString prefix = QString::fromUtf8(rest.data(), qsizetype(rest.size()));

    // Any text at all: read without failing, in one pass.
    const QString alone = velnor::redactSecrets(prefix);
    // Each value replaced, at a "=" (or "%3D"), a ":" or a "bearer", becomes "***" in the quotes it
    // had: at most its own length and three more.
    const qsizetype places = prefix.count(QLatin1Char('=')) + prefix.count(QLatin1Char('%')) +
                             prefix.count(QLatin1Char(':')) + prefix.count(QLatin1String("bearer"), Qt::CaseInsensitive);
    FUZZ_CHECK(alone.size() <= 2 * prefix.size() + 3 * places);
    if (prefix.contains(kSecret.left(4)))
        return 0;

    // A line of its own after whatever came before: its secret goes.
    const QString text = prefix + QLatin1Char('\n') + secretLine(form);
    const QString out = cut ? velnor::printableLine(text) : velnor::redactSecrets(text);
    FUZZ_CHECK(!out.contains(kSecret.left(4)));
    return 0;
}
