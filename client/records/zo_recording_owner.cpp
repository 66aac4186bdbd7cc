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
// The key the owner file of the recording names (empty when it cannot be read); nullopt when
// there is none.
std::optional<QString> ownerFileKey(const QString& audioPath)
{
    QFile f(ownerFilePath(audioPath));
    if (!f.exists() && !QFileInfo(f.fileName()).isSymLink())
        return std::nullopt;
    // An owner file that cannot be read names nobody who asks: the recording stays untouched.
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.read(kMaxOwnerBytes)).trimmed();
}
}  // namespace

bool claimOwner(const QString& audioPath, const QString& accountKey, const QString& earlierKey)
{
    if (accountKey.isEmpty())
        return false;
    const std::optional<QString> owner = ownerFileKey(audioPath);
    if (!owner)
        return writeOwner(audioPath, accountKey);
    if (*owner == accountKey)
        return true;
    // Claimed by the previous version under the key it named this account by: taken over, so
    // that from now on no other account with that key finds it its own.
    if (!owner->isEmpty() && !earlierKey.isEmpty() && *owner == earlierKey) {
        writeOwner(audioPath, accountKey);
        return true;
    }
    return false;
}

bool ownedBy(const QString& audioPath, const QString& accountKey, const QString& earlierKey)
{
    const std::optional<QString> owner = ownerFileKey(audioPath);
    if (!owner)
        return true;
    return !owner->isEmpty() && ((!accountKey.isEmpty() && *owner == accountKey) || (!earlierKey.isEmpty() && *owner == earlierKey));
}

}  // namespace velnor::recording
