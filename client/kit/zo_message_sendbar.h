#pragma once
// The message input bar: the caller's actions, a text field of one to three lines and the send
// icon. Enter sends, Shift+Enter starts a new line; blank text is never sent.

#include <QList>
#include <QWidget>
#include <functional>

class QPlainTextEdit;
class QToolButton;

class Zo_MessageBar : public QWidget {
    Q_OBJECT
public:
    Zo_MessageBar(QList<QWidget*> actions, const QString& hintText, std::function<void(const QString&)> onSend,
                  QWidget* parent = nullptr);
    QPlainTextEdit* field() const { return m_field; }
    QToolButton* sendButton() const { return m_send; }
    // Lines the field shows without scrolling (1 to 3).
    int visibleLines() const { return m_lines; }
    void send();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void fitHeight();
    QPlainTextEdit* m_field;
    QToolButton* m_send;
    std::function<void(const QString&)> m_onSend;
    int m_lines = 1;
};
