#pragma once
// Velnor_BackendAdmin: the back office's frame. A title bar (menu button while narrow, title,
// the user row with the dealer selector and the light/dark switch), the left menu of pages and
// the page of the selected entry.
//
// Dealer changes: the dealer selector calls Velnor_API::selectOdm, which announces
// Velnor_API::odmChanged. Every back-office page that depends on the dealer connects that signal
// to its reload for as long as it lives (the connection dies with the page), so whatever is on
// screen, including pages pushed over the shell, reloads; a closed page never hears it. The
// shell itself rebuilds through the client's onOdmRefresh slot, which it installs on start and
// clears on close while it still holds its own rebuild.

#include "service/zo_json.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;
class QVBoxLayout;
class Velnor_API;
class ZoDrawer;

// The left menu: one row per shown entry, dividers between groups.
class Velnor_BackendMenu : public QWidget {
    Q_OBJECT
public:
    explicit Velnor_BackendMenu(QWidget* parent = nullptr);
    // Rows for `menu` with `selected` highlighted; entries are shown by `shown`.
    void rebuild(const Json& menu, int selected, const std::function<bool(int id)>& shown);
    // What the bar holds, top to bottom: the entry ids, and -1 for each divider line.
    QList<int> items() const { return m_items; }

signals:
    void chosen(int id);

private:
    QVBoxLayout* m_column;
    QList<int> m_items;
};

// The 5-pixel bar between the menu and the page; dragging it reports the pointer's x within
// the widget given as `reference`.
class Velnor_BackendDragBar : public QWidget {
    Q_OBJECT
public:
    Velnor_BackendDragBar(QWidget* reference, QWidget* parent = nullptr);

signals:
    void dragged(qreal x);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_reference;
};

class Velnor_BackendAdmin : public QWidget {
    Q_OBJECT
public:
    Velnor_BackendAdmin(Velnor_API* api, QString title, QWidget* parent = nullptr);
    ~Velnor_BackendAdmin() override;

    static constexpr int kDragBarWidth = 5;
    static constexpr int kNarrowBelow = 768;
    static constexpr qreal kStartLeftWidth = 260;

    // The menu in the interface language: {"name", "icon", "id"}, dividers {"name": "-", "icon": null}.
    static Json menuList();
    // Whether the page entry `id` shows, by the client's menu filter or its back-office flag.
    static bool entryShown(const Velnor_API* api, int id);
    // The left width a drag to `x` gives, for a body `total` wide: both widths stay usable.
    static qreal clampLeftWidth(qreal x, qreal total);

    // The title bar: the full page shows it in its app bar (see ZoFullPage::setTitleWidget).
    QWidget* titleBar() const { return m_titleBar; }

    void onOdmRefresh();
    void SwitchDarkLight();
    void select(int id);
    void dragTo(qreal x);
    void rebuild();

    int selectedId() const { return m_selectedId; }
    qreal leftWidth() const { return m_leftWidth; }
    qreal rightWidth() const { return m_rightWidth; }
    bool isNarrow() const { return m_narrow; }
    QWidget* currentPage() const { return m_page; }
    Velnor_BackendMenu* menu() const { return m_menu; }
    ZoDrawer* drawer() const { return m_drawer; }
    QToolButton* menuButton() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* BuildRight(int id);
    void BuildLeftbar();
    void layoutBody();
    void applyTheme();
    void rebuildUserRow();

    Velnor_API* m_api;
    QString m_title;
    Json m_menuList = Json::array();
    int m_selectedId = 0;
    qreal m_leftWidth = kStartLeftWidth;
    qreal m_rightWidth = 0;
    qreal m_totalWidth = 0;
    qreal m_height = 0;
    bool m_narrow = false;

    QPointer<QWidget> m_titleBar;
    QPointer<QToolButton> m_menuButton;
    QPointer<QLabel> m_titleLabel;
    QPointer<QWidget> m_userRowHolder;
    QPointer<QWidget> m_userRow;
    QWidget* m_body;
    Velnor_BackendMenu* m_menu;
    Velnor_BackendDragBar* m_dragBar;
    QPointer<QWidget> m_page;
    int m_pageId = -1;
    ZoDrawer* m_drawer;
};
