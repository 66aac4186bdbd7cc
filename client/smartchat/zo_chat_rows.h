#pragma once
// The widgets of one conversation-tree row: the row itself (background and bottom line), a
// one-line name cut with an ellipsis, and the menu button at the row's end.

#include "kit/zo_common_controls.h"

#include <QLabel>
#include <QToolButton>
#include <functional>
#include <vector>

class ChatTreeRow : public QWidget {
    Q_OBJECT
public:
    ChatTreeRow(QColor background, QColor line, QWidget* parent);
    QColor background() const { return m_background; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_background;
    QColor m_line;
};

// One entry of a row menu: its value (also the action's object name), text, icon and action,
// which is handed the menu's button (what shows that the work it starts runs).
struct RowMenuEntry {
    QString value;
    QString text;
    QIcon icon;
    std::function<void(QWidget* button)> onChoose;
};

// The three-dot button that pops up the entries.
QToolButton* makeRowMenuButton(const std::vector<RowMenuEntry>& entries, QWidget* parent);
