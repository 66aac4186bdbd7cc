#pragma once
// The app root: waits for the preferences, settles the process-wide values, obtains the service
// client and opens the first-run wizard or the home page.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class QStackedLayout;
class Velnor_API;

namespace velnor {
class Preferences;
}

class Velnor : public QWidget {
    Q_OBJECT
public:
    explicit Velnor(QWidget* parent = nullptr);

    // What the app root decided at its last build.
    struct Settled {
        bool firstrun = true;
        QString appTitle;
    };
    // Reads the preferences into g_uiLanguage, g_region, g_debugMode, g_host and g_wechatAppId and
    // clears "restartapp"; g_uiLanguage holds the system's language when this runs.
    static Settled applyPreferences(velnor::Preferences& prefs);
    // Decodes "beginner" into the client's tips map, adding "audioplaytips" when it is missing.
    static void loadBeginnerTips(velnor::Preferences& prefs, Velnor_API& api);

    QWidget* home() const { return m_home; }
    bool isBuilt() const { return m_home != nullptr; }

signals:
    void built();

private:
    QCoro::Task<> build();
    void applyTheme();

    QStackedLayout* m_stack;
    QPointer<QWidget> m_home;
};
