#pragma once
// Pages of their own: a page pushed over the window (as a route) and taken away again, the app
// bar at its top, and a layout whose items flow left to right and wrap.

#include <QLayout>
#include <QList>
#include <QWidget>

class QLabel;
class QHBoxLayout;
class QToolButton;

// Shows `page` over the whole window of `context` (or the navigator's), following its size,
// until the page's back button or zoPopPage takes it away.
void zoPushPage(QWidget* page, QWidget* context);
// Closes a pushed page (deleted later, so it may call this from its own handlers).
void zoPopPage(QWidget* page);

// Back button, title and, at the right, the page's own actions.
class Zo_PageBar : public QWidget {
    Q_OBJECT
public:
    // The back button leaves `page` (when given), as the system back does.
    Zo_PageBar(const QString& title, QWidget* page, QWidget* parent = nullptr);
    void addAction(QWidget* action);
    QLabel* title() const { return m_title; }
    QToolButton* backButton() const { return m_back; }

private:
    QLabel* m_title;
    QToolButton* m_back;
    QHBoxLayout* m_row;
};

// Items left to right, wrapping onto the next line, `spacing` apart both ways.
class ZoFlowLayout : public QLayout {
public:
    explicit ZoFlowLayout(QWidget* parent = nullptr, int spacing = 10);
    ~ZoFlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;
    // Removes and deletes every item and its widget.
    void clear();

private:
    int arrange(const QRect& rect, bool apply) const;
    QList<QLayoutItem*> m_items;
    int m_gap;
};
