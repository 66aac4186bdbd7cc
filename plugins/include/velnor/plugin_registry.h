#pragma once
// The native plugins, registered by the program in a fixed order under fixed keys.

#include "velnor/plugin_keys.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <vector>

namespace velnor {

class PluginRegistry {
public:
    static PluginRegistry& instance();

    // Registers a plugin under its key; a later registration of the same key replaces the
    // plugin but keeps its place in the order (tests install fakes this way).
    void add(const QString& key, QObject* plugin);
    QObject* get(const QString& key) const;
    template <class T>
    T* get(const QString& key) const { return dynamic_cast<T*>(get(key)); }
    // Keys in registration order.
    QStringList keys() const;
    void clear();

private:
    struct Entry {
        QString key;
        QPointer<QObject> plugin;
    };
    std::vector<Entry> m_entries;
};

// A plugin that nothing calls yet: it only holds its key.
class InertPlugin : public QObject {
public:
    explicit InertPlugin(const QString& key, QObject* parent = nullptr) : QObject(parent) { setObjectName(key); }
};

}  // namespace velnor
