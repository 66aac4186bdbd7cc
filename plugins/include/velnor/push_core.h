#pragma once
// The cloud-messaging core: initialised at start with the build's options and kept.
// Nothing else of push messaging runs on the desktop.

#include <QObject>
#include <QString>
#include <optional>
#include <vector>

namespace velnor {

struct PushOptions {
    QString apiKey;
    QString appId;
    QString messagingSenderId;
    QString projectId;
    QString authDomain;
    QString storageBucket;
};

struct PushApp {
    QString name;
    PushOptions options;
    bool automaticDataCollection = false;
    bool automaticResourceManagement = false;
};

class PushCore : public QObject {
public:
    using QObject::QObject;
    // Creates an app instance; returns false when the options are incomplete or the name is taken.
    bool initializeApp(const PushOptions& options, const QString& name = QStringLiteral("[DEFAULT]"));
    const std::vector<PushApp>& apps() const { return m_apps; }
    std::optional<PushOptions> defaultOptions() const;
    bool setAutomaticDataCollectionEnabled(const QString& name, bool enabled);
    bool setAutomaticResourceManagementEnabled(const QString& name, bool enabled);
    bool deleteApp(const QString& name);

private:
    PushApp* find(const QString& name);
    std::vector<PushApp> m_apps;
};

}  // namespace velnor
