#pragma once
// The API plugin list of the workspace: the user's own plugins (added, edited, deleted) and the
// system's public plugins (viewed), as cards.

#include "af_list_buttons.h"
#include "service/zo_json.h"

#include "kit/zo_list_load.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;
class QPushButton;
class AfCardList;
class Velnor_API;

class AIFlow_Pluginmanager : public QWidget {
    Q_OBJECT
public:
    explicit AIFlow_Pluginmanager(Velnor_API* api, QWidget* parent = nullptr);

    // The list shown: empty for the own plugins, "SHARED" for the public ones.
    QString pluginType() const { return m_pluginType; }
    void setPluginType(const QString& type);
    bool loading() const { return m_loads.loading(); }
    // The last load of the list shown failed: the page says so, with Try again.
    bool loadFailed() const { return m_loads.failed(m_pluginType); }
    const Json& plugins() const;

    // The map a new plugin starts from.
    static Json newPlugin();

    // The plugin dialog; on Confirm the plugin is sent, `control` (when given: the button that
    // opened it) turning until the service has answered.
    void addPlugin();
    void editPlugin(const Json& plugin, QWidget* control = nullptr);
    // `control`, when given, is the card button that asked: it turns while the deletion runs.
    void deletePlugin(const Json& plugin, QWidget* control = nullptr);
    void redraw();

private:
    QCoro::Task<> start();
    // Loads the list of `type`, keeping whether it failed; `shown`: the page shows that it loads.
    QCoro::Task<bool> load(QString type, bool shown = false);
    QCoro::Task<> reload();
    void openEditor(const Json& plugin, bool isNew, QWidget* control);
    // Try again on the note of a failed load: the list shown loads again, busy meanwhile.
    QCoro::Task<> loadAgain();
    QCoro::Task<> save(Json plugin, bool isNew);
    QCoro::Task<> deleteTask(int id);
    QWidget* buildCard(const Json& plugin);

    Velnor_API* m_api;
    QString m_pluginType;
    ZoListLoads m_loads;  // by plugin type
    QLabel* m_title;
    QPushButton* m_add;
    AfListButtons m_lists;
    AfCardList* m_list;
};
