/*
 * Keeps ordinary preferences in an INI file and the secret ones in a SecretStore, with the secrets
 * mirrored in memory. Getters never wait: for a secret key they look only in m_secretCache, which
 * loadSecrets fills, so ready() has to complete before a stored token shows up. Setting a secret
 * changes the cache at once and writes to the store in the background, while ordinary keys are
 * synced to disk before the setter returns. The store is the keychain or a JSON file, chosen when
 * the Preferences object is made.
 */
#include "zo_prefs.h"

#include "zo_json.h"
#include "zo_log.h"
#include "zo_paths.h"
#include "zo_task.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace velnor {

namespace {
// Both isSecretKey and loadSecrets walk this list, so a key added here is routed to the secret
// store and read at load. Any other key goes to the settings file as plain text.
const char* const kSecretKeys[] = {"accessToken", "backend_accessToken"};
// Keychain entries are filed under this name; with another one, those saved before are no longer
// found.
const QString kKeychainService = QStringLiteral("velnor");

// Empty until useDirectory sets it, which makes defaultDir fall back to the user's configuration
// folder.
QString& profileDir()
{
    static QString dir;
    return dir;
}

// The preferences folder, made before the settings write into it (they would make it readable by
// everyone): it is the user's alone.
void makeProfileDirectory(const QString& dir)
{
    // The parent serves as the base, so only the last folder gets the owner's bits: for
    // /u/conf/velnor, a missing /u/conf is made as usual.
    velnor::makeUserOnlyPath(dir, QFileInfo(dir).absolutePath());
}

QString defaultDir()
{
    if (!profileDir().isEmpty())
        return profileDir();
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/velnor");
}

// Every call starts a job of its own and suspends until it has finished. The job deletes itself
// afterwards, so its result is read straight after the await, with no other wait in between.
class KeychainSecretStore : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(const QString& key) override
    {
        auto* job = new QKeychain::ReadPasswordJob(kKeychainService);
        job->setKey(key);
        job->setAutoDelete(true);
        job->start();
        co_await qCoro(job, &QKeychain::Job::finished);
        // A missing entry and a failing keychain look the same to the caller: no value.
        if (job->error() != QKeychain::NoError)
            co_return std::nullopt;
        co_return job->textData();
    }
    QCoro::Task<bool> write(const QString& key, const QString& value) override
    {
        auto* job = new QKeychain::WritePasswordJob(kKeychainService);
        job->setKey(key);
        job->setTextData(value);
        job->setAutoDelete(true);
        job->start();
        co_await qCoro(job, &QKeychain::Job::finished);
        co_return job->error() == QKeychain::NoError;
    }
    QCoro::Task<bool> remove(const QString& key) override
    {
        auto* job = new QKeychain::DeletePasswordJob(kKeychainService);
        job->setKey(key);
        job->setAutoDelete(true);
        job->start();
        co_await qCoro(job, &QKeychain::Job::finished);
        // An entry that was not there counts as removed, since the outcome is the same.
        co_return job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
    }
};
}  // namespace

// The keychain is chosen only if the secret service has its name on the bus at this moment; one
// that could be started on demand but is not running leads to the file.
std::unique_ptr<SecretStore> SecretStore::create(const QString& fallbackFile)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface() &&
        bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value())
        return std::make_unique<KeychainSecretStore>();
    return std::make_unique<FileSecretStore>(fallbackFile);
}

// Gives an empty map when the file cannot be opened or does not hold a JSON object, and skips
// entries that are not strings.
QHash<QString, QString> FileSecretStore::load() const
{
    QHash<QString, QString> out;
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    Json j = parseJson(f.readAll());
    if (!j.is_object())
        return out;
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it.value().is_string())
            out.insert(toQString(it.key()), toQString(it.value().get<std::string>()));
    return out;
}

bool FileSecretStore::save(const QHash<QString, QString>& values) const
{
    makeProfileDirectory(QFileInfo(m_path).absolutePath());
    Json j = Json::object();
    for (auto it = values.begin(); it != values.end(); ++it)
        j[toStd(it.key())] = toStd(it.value());
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failed save
    // leaves the earlier file as it was.
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // Set before the first byte is written, so the tokens are not readable by others while the
    // temporary file exists.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(QByteArray::fromStdString(j.dump()));
    if (!f.commit())
        return false;
    return QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QCoro::Task<std::optional<QString>> FileSecretStore::read(const QString& key)
{
    const auto values = load();
    if (!values.contains(key))
        co_return std::nullopt;
    co_return values.value(key);
}

// The whole file is loaded, changed and saved without a suspension in between, so two writes on
// one thread cannot lose each other's key.
QCoro::Task<bool> FileSecretStore::write(const QString& key, const QString& value)
{
    auto values = load();
    values.insert(key, value);
    co_return save(values);
}

QCoro::Task<bool> FileSecretStore::remove(const QString& key)
{
    auto values = load();
    values.remove(key);
    co_return save(values);
}

Preferences& Preferences::instance()
{
    static Preferences prefs;
    return prefs;
}

// The folder is set before instance() is called, so a first call already constructs the store
// there. Secrets then go to a file in `dir`, never to the keychain. No load or secret write may be
// under way: it would resume later and put old values into the maps cleared here.
void Preferences::useDirectory(const QString& dir)
{
    profileDir() = dir;
    Preferences& p = instance();
    p.m_settings = std::make_unique<QSettings>(dir + QStringLiteral("/preferences.ini"), QSettings::IniFormat);
    p.m_secrets = std::make_unique<FileSecretStore>(dir + QStringLiteral("/credentials.json"));
    p.m_secretCache.clear();
    p.m_secretStored.clear();
    p.m_loaded = false;
    p.m_loading = false;
}

Preferences::Preferences()
{
    const QString dir = defaultDir();
    m_settings = std::make_unique<QSettings>(dir + QStringLiteral("/preferences.ini"), QSettings::IniFormat);
    m_secrets = SecretStore::create(dir + QStringLiteral("/credentials.json"));
}

bool Preferences::isSecretKey(const QString& key)
{
    for (const char* k : kSecretKeys)
        if (key == QLatin1String(k))
            return true;
    return false;
}

QCoro::Task<> Preferences::loadSecrets()
{
    // Set before the first await, so that a ready() called meanwhile waits for this load and does
    // not start a second one.
    m_loading = true;
    for (const char* k : kSecretKeys) {
        const QString key = QString::fromLatin1(k);
        auto v = co_await m_secrets->read(key);
        if (v) {
            m_secretCache.insert(key, *v);
            m_secretStored.insert(key, *v);
        }
    }
    m_loaded = true;
    m_loading = false;
}

// The first caller does the loading; those that come during it look again every 5 ms, which needs
// a running event loop. Once loaded, it completes without waiting.
QCoro::Task<Preferences*> Preferences::ready()
{
    if (!m_loaded) {
        if (!m_loading) {
            co_await loadSecrets();
        } else {
            while (!m_loaded) {
                QTimer t;
                t.setSingleShot(true);
                t.start(5);
                co_await qCoro(&t, &QTimer::timeout);
            }
        }
    }
    co_return this;
}

// No value means the key is not set; an empty string that was set is still a value. Secret keys
// look unset until they are loaded.
std::optional<QVariant> Preferences::value(const QString& key) const
{
    if (isSecretKey(key)) {
        if (!m_secretCache.contains(key))
            return std::nullopt;
        return QVariant(m_secretCache.value(key));
    }
    if (!m_settings->contains(key))
        return std::nullopt;
    return m_settings->value(key);
}

bool Preferences::contains(const QString& key) const
{
    return value(key).has_value();
}

std::optional<QString> Preferences::getString(const QString& key) const
{
    auto v = value(key);
    if (!v)
        return std::nullopt;
    return v->toString();
}

// Only the texts "true" and "false" count; anything else, such as "1", is treated as not set.
std::optional<bool> Preferences::getBool(const QString& key) const
{
    auto v = value(key);
    if (!v)
        return std::nullopt;
    const QString s = v->toString();
    if (s == QLatin1String("true"))
        return true;
    if (s == QLatin1String("false"))
        return false;
    return std::nullopt;
}

// "42" gives 42; text that is not a whole number or does not fit 64 bits gives no value.
std::optional<qint64> Preferences::getInt(const QString& key) const
{
    auto v = value(key);
    if (!v)
        return std::nullopt;
    bool ok = false;
    qint64 n = v->toString().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

// The arguments are taken by value because the coroutine goes on after setValue has returned and
// its references may be gone.
QCoro::Task<> Preferences::writeSecret(QString key, QString text)
{
    // What the store holds is unknown until the write ends. If it fails, the key stays out of
    // m_secretStored, so setting the same text again makes another attempt.
    m_secretStored.remove(key);
    if (co_await m_secrets->write(key, text))
        m_secretStored.insert(key, text);
}

// A value the store holds already is not written again: each write saves its whole file to disk
// and waits for the disk, a few milliseconds each (every signed-in start writes back the token,
// host and protocol it started with).
void Preferences::setValue(const QString& key, const QVariant& v)
{
    if (isSecretKey(key)) {
        const QString text = v.toString();
        // The contains() is needed for empty text: value() also gives an empty string for an
        // absent key, and a first "" would pass as stored already.
        const bool held = m_secretCache.value(key) == text && m_secretStored.contains(key)
                          && m_secretStored.value(key) == text;
        // The cache changes before the write starts, so getters return the new text at once,
        // whether or not the write succeeds.
        m_secretCache.insert(key, text);
        if (!held)
            startTask(writeSecret(key, text));  // completes in the background
        return;
    }
    if (m_settings->contains(key) && m_settings->value(key) == v)
        return;
    m_settings->setValue(key, v);
    makeProfileDirectory(QFileInfo(m_settings->fileName()).absolutePath());
    m_settings->sync();
}

void Preferences::setString(const QString& key, const QString& value)
{
    setValue(key, value);
}

void Preferences::setBool(const QString& key, bool value)
{
    // Kept as text, the form getBool compares with.
    setValue(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

void Preferences::setInt(const QString& key, qint64 value)
{
    setValue(key, QString::number(value));
}

void Preferences::remove(const QString& key)
{
    if (isSecretKey(key)) {
        // Forgotten in both maps, so getters stop returning it at once and setting the same text
        // later writes it to the store again.
        m_secretCache.remove(key);
        m_secretStored.remove(key);
        m_secrets->remove(key);
        return;
    }
    m_settings->remove(key);
    makeProfileDirectory(QFileInfo(m_settings->fileName()).absolutePath());
    m_settings->sync();
}

}  // namespace velnor
