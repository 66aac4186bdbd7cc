/*
 * Keeps a list of named apps with their options and switches. An app enters through initializeApp,
 * and the other methods then look it up by name.
 */
#include "velnor/push_core.h"

namespace velnor {

bool PushCore::initializeApp(const PushOptions& options, const QString& name)
{
    if (options.apiKey.isEmpty() || options.appId.isEmpty() || options.projectId.isEmpty())
        return false;
    // Names stay unique, which lets find and deleteApp stop at the first match.
    if (find(name))
        return false;
    m_apps.push_back({name, options});
    return true;
}

std::optional<PushOptions> PushCore::defaultOptions() const
{
    for (const auto& app : m_apps)
        if (app.name == QStringLiteral("[DEFAULT]"))
            return app.options;
    return std::nullopt;
}

// The pointer leads into m_apps, so use it at once and do not keep it past a deleteApp.
PushApp* PushCore::find(const QString& name)
{
    for (auto& app : m_apps)
        if (app.name == name)
            return &app;
    return nullptr;
}

bool PushCore::setAutomaticDataCollectionEnabled(const QString& name, bool enabled)
{
    PushApp* app = find(name);
    // The comma yields true after the assignment, so the result says whether the app exists, even
    // when enabled is false.
    return app && (app->automaticDataCollection = enabled, true);
}

bool PushCore::setAutomaticResourceManagementEnabled(const QString& name, bool enabled)
{
    PushApp* app = find(name);
    return app && (app->automaticResourceManagement = enabled, true);
}

bool PushCore::deleteApp(const QString& name)
{
    for (auto it = m_apps.begin(); it != m_apps.end(); ++it) {
        if (it->name == name) {
            m_apps.erase(it);
            return true;
        }
    }
    return false;
}

}  // namespace velnor
