#include "zo_recording_owner.h"

#include "zo_recording_names.h"

#include "service/zo_log.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <optional>

namespace velnor::recording {

namespace {
// An owner file holds one key (64 hex digits); anything much longer is not one.
constexpr qint64 kMaxOwnerBytes = 256;
}  // namespace

QString ownerFilePath(const QString& audioPath)
{
    const QFileInfo info(audioPath);
    return info.absolutePath() + QLatin1Char('/') + stemOf(info.fileName()) + QStringLiteral(".owner");
}

bool writeOwner(const QString& audioPath, const QString& accountKey)
{
    if (accountKey.isEmpty())
        return false;
    QSaveFile f(ownerFilePath(audioPath));
    if (!f.open(QIODevice::WriteOnly) || f.write(accountKey.toUtf8()) < 0 || !f.commit()) {
        velnor::print(QStringLiteral("cannot write %1: %2").arg(f.fileName(), f.errorString()));
        return false;
    }
    return true;
}

namespace {
// Whether the owner file of the recording names the account; nullopt when there is none.
std::optional<bool> ownerFileNames(const QString& audioPath, const QString& accountKey)
{
    QFile f(ownerFilePath(audioPath));
    if (!f.exists() && !QFileInfo(f.fileName()).isSymLink())
        return std::nullopt;
    // An owner file that cannot be read names nobody who asks: the recording stays untouched.
    if (accountKey.isEmpty() || !f.open(QIODevice::ReadOnly))
        return false;
    return QString::fromUtf8(f.read(kMaxOwnerBytes)).trimmed() == accountKey;
}
}  // namespace

bool claimOwner(const QString& audioPath, const QString& accountKey)
{
    if (accountKey.isEmpty())
        return false;
    const std::optional<bool> names = ownerFileNames(audioPath, accountKey);
    return names ? *names : writeOwner(audioPath, accountKey);
}

bool ownedBy(const QString& audioPath, const QString& accountKey)
{
    return ownerFileNames(audioPath, accountKey).value_or(true);
}

}  // namespace velnor::recording
