#pragma once
// A dictionary pen's study record opened from the recordings tree: a bar with only the back
// arrow, its label, the heading and the record's text with its translation, selectable, and a
// floating Copy button at the bottom right.

#include "kit/zo_treeview.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QToolButton;
class Zo_PageBar;

class Velnor_Spotting_study_history : public QWidget {
    Q_OBJECT
public:
    Velnor_Spotting_study_history(TreeNodePtr node, QString devtype, QWidget* parent = nullptr);

    // Shows what the node holds now.
    void BuildPlayer();
    QString copyText() const { return m_copyText; }

    QLabel* label() const { return m_label; }
    QPlainTextEdit* textBox() const { return m_text; }
    QToolButton* copyButton() const { return m_copy; }
    Zo_PageBar* titleBar() const { return m_bar; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeCopy();
    Zo_PageBar* m_bar = nullptr;
    QLabel* m_heading = nullptr;
    TreeNodePtr m_node;
    QString m_copyText;
    QLabel* m_label = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QToolButton* m_copy = nullptr;
};
