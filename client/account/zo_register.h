#pragma once
// Registration and password recovery by e-mail: step 1 checks the address and has a code
// e-mailed, step 2 takes the code and the new password.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class Velnor_API;
class ZoDialog;

class RegisterDialog : public QWidget {
    Q_OBJECT
public:
    RegisterDialog(Velnor_API* api, bool recovery, std::function<void()> close, QWidget* parent = nullptr);

    int step() const { return m_step; }
    bool isBusy() const { return m_busy; }
    // "Next Step" / "Complete": what Enter in a field presses.
    QPushButton* nextButton() const { return m_next; }
    QCoro::Task<> _nextStep();

private:
    static QCoro::Task<> askPrivacy(QPointer<RegisterDialog> self);
    void setBusy(const QString& text);
    void clearBusy();
    void showStep();
    // A message with one confirm button; `after` runs when it is confirmed.
    void message(const QString& title, const QString& text, std::function<void()> after = {});

    Velnor_API* m_api;
    bool m_recovery;
    std::function<void()> m_close;
    int m_step = 1;
    bool m_busy = false;
    bool m_consent = false;
    QStackedWidget* m_steps;
    QLineEdit* m_email;
    QCheckBox* m_consentBox;
    QPushButton* m_privacy;
    QLabel* m_sentTo;
    QLineEdit* m_code;
    QLineEdit* m_nickname;
    QLineEdit* m_password;
    QLineEdit* m_confirm;
    QWidget* m_busyRow;
    QLabel* m_busyText;
    QPushButton* m_next;
};

// Opens the registration dialog (recovery: password-recovery mode) over the context's window.
ZoDialog* showRegistrationDialog(QWidget* context, Velnor_API* api, bool recovery);
