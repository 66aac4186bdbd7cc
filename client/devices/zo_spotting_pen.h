#pragma once
// The page of one dictionary pen: four tabs (location, study history, chat, settings) over a
// bottom bar. The tab shown is made when it is chosen and dropped when another one is. The
// system back closes the page on every tab, as the tabs' back arrows do.

#include <QWidget>
#include <functional>

class QButtonGroup;
class QVBoxLayout;
class Velnor_API;

class Velnor_Spotting_Pen : public QWidget {
    Q_OBJECT
public:
    Velnor_Spotting_Pen(Velnor_API* api, QString devid, QString devname, QWidget* parent = nullptr);

    // The bottom bar's tap: shows tab `index` (0 to 3); the tab already shown keeps its page.
    void _onItemTapped(int index);

    int selectedIndex() const { return m_selectedIndex; }
    // The page of the tab shown.
    QWidget* currentPage() const { return m_current; }
    QButtonGroup* bottomBar() const { return m_tabs; }

signals:
    // The pen was deleted on the settings tab; the page closes right after.
    void deviceDeleted();

private:
    QWidget* createTab(int index);
    void closePage();

    Velnor_API* m_api;
    QString m_devid;
    QString m_devname;
    int m_selectedIndex = 0;
    QWidget* m_current = nullptr;
    QVBoxLayout* m_body = nullptr;
    QButtonGroup* m_tabs = nullptr;
};

// Opens the page of a dictionary pen over the window of `context` (the devices panel's tile of
// a pen of type "SPOTTING"). `onDeleted` runs when the pen was deleted there (the panel then
// reloads its pens); leaving the page in any other way calls nothing.
Velnor_Spotting_Pen* openSpottingPen(QWidget* context, Velnor_API* api, const QString& devid, const QString& devname,
                                     std::function<void()> onDeleted = {});
