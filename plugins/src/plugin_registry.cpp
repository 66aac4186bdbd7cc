/*
 * Keeps plugin objects under string keys in one registry shared by the whole process, listed in
 * the order their keys were first added.
 */
#include "velnor/plugin_registry.h"

namespace velnor {

PluginRegistry& PluginRegistry::instance()
{
    static PluginRegistry registry;
    return registry;
}

void PluginRegistry::add(const QString& key, QObject* plugin)
{
    for (auto& e : m_entries) {
        if (e.key == key) {
            // A known key keeps its place and only its plugin changes, so keys() never lists it
            // twice.
            e.plugin = plugin;
            return;
        }
    }
    m_entries.push_back({key, plugin});
}

QObject* PluginRegistry::get(const QString& key) const
{
    for (const auto& e : m_entries)
        if (e.key == key)
            return e.plugin.data();
    return nullptr;
}

QStringList PluginRegistry::keys() const
{
    QStringList out;
    for (const auto& e : m_entries)
        out << e.key;
    return out;
}

void PluginRegistry::clear()
{
    m_entries.clear();
}

}  // namespace velnor
