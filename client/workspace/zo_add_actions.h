#pragma once
// The tool picker: one of the user's own API plugins or flows, chosen on two tabs, as the map the
// service client holds for it; an empty map when nothing is chosen.

#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QComboBox;
class QTabBar;
class Velnor_API;

class Velnor_Select_Actions : public QWidget {
    Q_OBJECT
public:
    explicit Velnor_Select_Actions(Velnor_API* api, QWidget* parent = nullptr);

    QComboBox* pluginChoice() const { return m_plugins; }
    QComboBox* flowChoice() const { return m_flows; }
    QTabBar* tabs() const { return m_tabs; }
    bool pluginTabActive() const { return m_pluginTabActive; }
    bool loading() const { return m_loading; }

    // The entry Confirm yields now: the chosen plugin or flow, or an empty map.
    Json chosen() const;
    void rebuild();

signals:
    // Confirm (the chosen entry) or Cancel (an empty map).
    void finished(const Json& result);

private:
    QCoro::Task<> init();
    void fill(QComboBox* box, const Json& list, const char* nameKey, const QString& placeholder);

    Velnor_API* m_api;
    QTabBar* m_tabs;
    QComboBox* m_plugins;
    QComboBox* m_flows;
    bool m_pluginTabActive = true;
    bool m_loading = false;
};

// Shows the picker in the dialog "选择工具"/"Select Tools" (a press outside does not close it).
QCoro::Task<Json> selectAction(Velnor_API* api, QWidget* context);
