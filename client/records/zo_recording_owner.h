#pragma once
// Whose a recording imported into the program is. Several people may use one computer, each with
// an account, and the program's own recordings ("record/APP/<day>/<N>.<ext>") all live in one
// folder: a small owner file beside each (<N>.owner, as the title file <N>.title) names the
// account it was imported under, by the account's key (Velnor_API::accountKey). Only that
// account lists and uploads it.

#include <QString>

namespace velnor::recording {

// "<folder>/<stem>.owner" for the recording at `audioPath`.
QString ownerFilePath(const QString& audioPath);

// Writes the owner file of the recording at `audioPath`; false when it could not be written.
bool writeOwner(const QString& audioPath, const QString& accountKey);

// True when the recording belongs to the account. A recording without an owner file was
// imported before owners were kept: it goes to the first account that asks, which then owns it.
// One whose owner file names the account's earlier key (Velnor_API::earlierAccountKey, what the
// previous version claimed it under) is the account's too, and its owner file then names the
// account's key. No account (an empty key) owns nothing.
bool claimOwner(const QString& audioPath, const QString& accountKey, const QString& earlierKey);

// True unless an owner file names another account than `accountKey` (or its `earlierKey`), or
// cannot be read; a recording without one is nobody's yet. Claims nothing.
bool ownedBy(const QString& audioPath, const QString& accountKey, const QString& earlierKey = QString());

}  // namespace velnor::recording
