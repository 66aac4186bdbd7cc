#pragma once
// The developers' workspace: a left menu of twelve entries and, beside it (or alone, with the
// menu in a drawer, on windows narrower than 768), the page of the selected entry.

#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QToolButton;
class QVBoxLayout;
class Velnor_API;
class ZoDrawer;

class AIFlowHomepage : public QWidget {
    Q_OBJECT
public:
    // The flag and the title are the opener's; the workspace shows neither.
    AIFlowHomepage(Velnor_API* api, bool flag = false, const QString& title = {}, QWidget* parent = nullptr);

    static constexpr int kLeftWidth = 260;
    static constexpr int kNarrowBelow = 768;

    // The menu: {"name", "icon"} maps, "-" for a divider, in the current interface language.
    static Json menu();
    int selected() const { return m_selected; }
    // Selects an entry as a tap does: dividers and the heading change nothing.
    void select(int index);
    bool isNarrow() const { return m_narrow; }
    double totalWidth() const { return m_totalWidth; }
    double rightWidth() const { return m_rightWidth; }
    QWidget* rightPage() const { return m_right; }
    QWidget* leftBar() const { return m_left; }
    ZoDrawer* drawer() const { return m_drawer; }

    // Loads the knowledge bases, then the back-office check; shows nothing either way.
    QCoro::Task<> init();
    QWidget* BuildLeftbar();
    QWidget* BuildRight();
    void SwitchDarkLight();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutFor(int width, int height);
    void rebuildLeft();
    void applyTheme();
    void rebuildTitleActions();
    void showRight();

    Velnor_API* m_api;
    int m_selected = 0;
    // The knowledge base list, loaded when the workspace opens: under way, then failed or not.
    bool m_qaLoading = true;
    bool m_qaFailed = false;
    double m_totalWidth = 0;
    double m_rightWidth = 0;
    double m_height = 0;
    bool m_narrow = false;
    bool m_laidOut = false;

    QHBoxLayout* m_titleRow;
    QToolButton* m_menuButton;
    QPointer<QWidget> m_userMenu;
    QHBoxLayout* m_body;
    QWidget* m_leftSlot;
    QVBoxLayout* m_leftSlotLayout;
    QWidget* m_rightSlot;
    QVBoxLayout* m_rightSlotLayout;
    QPointer<QWidget> m_left;
    QPointer<QWidget> m_right;
    ZoDrawer* m_drawer;
};

// Opens the workspace as a full page over the window of context.
void openAIFlowWorkspace(QWidget* context, Velnor_API* api, bool flag, const QString& title);
