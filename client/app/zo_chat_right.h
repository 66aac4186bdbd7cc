#pragma once
// The right pane of the Smart Chat tab. For now it names the open chat (and says while its
// records load); the message list, the stop/export row and the input take its place.

#include <QWidget>

class _Velnor_ChatState;
class QLabel;

class Velnor_ChatRight : public QWidget {
    Q_OBJECT
public:
    Velnor_ChatRight(_Velnor_ChatState* state, QWidget* parent = nullptr);
    // Redraws from the state.
    void BuildRight();
    QString openChatName() const;

private:
    _Velnor_ChatState* m_state;
    QLabel* m_name;
    QLabel* m_status;
};
