#pragma once
// The key-value preference store. Ordinary keys live in QSettings; the access tokens live in
// the platform credential store (or, where none runs, a file only the user can read).

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

namespace velnor {

class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(const QString& key) = 0;
    virtual QCoro::Task<bool> write(const QString& key, const QString& value) = 0;
    virtual QCoro::Task<bool> remove(const QString& key) = 0;

    // The credential store when a secret service runs on the session bus, else the file.
    static std::unique_ptr<SecretStore> create(const QString& fallbackFile);
};

// A JSON file readable and writable only by its owner.
class FileSecretStore : public SecretStore {
public:
    explicit FileSecretStore(QString path) : m_path(std::move(path)) {}
    QCoro::Task<std::optional<QString>> read(const QString& key) override;
    QCoro::Task<bool> write(const QString& key, const QString& value) override;
    QCoro::Task<bool> remove(const QString& key) override;
    QString path() const { return m_path; }

private:
    bool save(const QHash<QString, QString>& values) const;
    QHash<QString, QString> load() const;
    QString m_path;
};

class Preferences {
public:
    // The one store of the process. ready() completes once secrets have been read.
    static Preferences& instance();
    QCoro::Task<Preferences*> ready();
    bool isLoaded() const { return m_loaded; }

    std::optional<QString> getString(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    bool contains(const QString& key) const;
    void setString(const QString& key, const QString& value);
    void setBool(const QString& key, bool value);
    void setInt(const QString& key, qint64 value);
    void remove(const QString& key);

    static bool isSecretKey(const QString& key);

    // For tests and throwaway profiles: a folder for the settings file and the secret file.
    static void useDirectory(const QString& dir);

private:
    Preferences();
    std::optional<QVariant> value(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);
    QCoro::Task<> loadSecrets();
    QCoro::Task<> writeSecret(QString key, QString text);

    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<SecretStore> m_secrets;
    QHash<QString, QString> m_secretCache;
    // What the credential store is known to hold: read from it, or written to it successfully.
    QHash<QString, QString> m_secretStored;
    bool m_loaded = false;
    bool m_loading = false;
};

}  // namespace velnor
