#pragma once
// The study record page: one record of a dictionary pen's study history with its text and
// translation, the pen's summary templates by category, and Copy.

#include "service/zo_json.h"
#include "kit/zo_treeview.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>

class QPlainTextEdit;
class QToolButton;
class QVBoxLayout;
class Velnor_API;

class Velnor_AudioPlayer : public QWidget {
    Q_OBJECT
public:
    Velnor_AudioPlayer(Velnor_API* api, QString devtype, TreeNodePtr node, QString routeDevtype, QWidget* parent = nullptr);

    // Opens the summary page of a template (by default pushed over this page).
    std::function<void(const QString& title, const QString& flow)> openSummary;

    // The label, a line break and the preview.
    QString recordText() const;
    void chooseTemplate(const QString& flow);
    void copy();

    QPlainTextEdit* textBox() const { return m_text; }
    QList<QToolButton*> categoryButtons() const { return m_categories; }
    QToolButton* copyButton() const { return m_copy; }

private:
    QCoro::Task<> init();
    void rebuild();
    // Places the column of buttons over the text box's right edge, and keeps the text clear of it.
    void placeActions();
    bool eventFilter(QObject* watched, QEvent* event) override;

    Velnor_API* m_api;
    QString m_devtype;
    TreeNodePtr m_node;
    QPlainTextEdit* m_text = nullptr;
    QWidget* m_actions = nullptr;  // the column floating over the text box
    QVBoxLayout* m_column = nullptr;
    QList<QToolButton*> m_categories;
    QToolButton* m_copy = nullptr;
};
