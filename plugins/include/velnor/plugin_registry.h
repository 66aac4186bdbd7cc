#pragma once
// The native plugins, registered by the program in a fixed order under fixed keys.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <vector>

namespace velnor {

namespace plugin_keys {
inline constexpr const char* AudioPlayback = "audio_playback";
inline constexpr const char* FileDrop = "file_drop";
inline constexpr const char* WebAuth = "web_auth";
inline constexpr const char* FileSelector = "file_selector";
inline constexpr const char* PushCore = "push_core";
inline constexpr const char* Utility = "utility";
inline constexpr const char* EngineBridge = "engine_bridge";
inline constexpr const char* Permissions = "permissions";
inline constexpr const char* Microphone = "microphone";
inline constexpr const char* ScreenInfo = "screen_info";
inline constexpr const char* Share = "share";
inline constexpr const char* Clipboard = "clipboard";
inline constexpr const char* UrlLauncher = "url_launcher";
inline constexpr const char* WebView = "web_view";
inline constexpr const char* WindowManager = "window_manager";
}  // namespace plugin_keys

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
