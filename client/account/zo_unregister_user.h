#pragma once
// Account cancellation: the consequences, one more question, then the service deletes the
// account's records and its cloud storage, each step showing its progress; the user is then
// logged out. Once confirmed, the cancellation runs to its end and reports, even if the page goes.
// A cancellation that stopped at a failed step shows which step failed and which never ran, and
// offers to try again from the failed step or to leave.

#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class Velnor_API;

class Velnor_Unregister_User : public QWidget {
    Q_OBJECT
public:
    enum StepState { Idle = 0, Running = 1, Done = 2, Failed = 3 };
    explicit Velnor_Unregister_User(Velnor_API* api, QWidget* parent = nullptr);
    static QString title();

    QCoro::Task<> apply();
    bool working() const { return m_working; }
    int step1() const { return m_step1; }
    int step2() const { return m_step2; }
    QPushButton* applyButton() const { return m_apply; }
    QPushButton* leaveButton() const { return m_leave; }

private:
    void rebuild();
    // The steps not done yet, from the first; the page logs out once all are done.
    QCoro::Task<> run();
    // Keeps the page from being left by the user while the confirmed cancellation runs.
    void holdPage(bool held);

    Velnor_API* m_api;
    bool m_working = false;
    int m_step1 = Idle;
    int m_step2 = Idle;
    // A cancellation ended at a failed step: the page offers to try again or to leave.
    bool m_stopped = false;
    QWidget* m_progress;
    struct StepRow {
        QWidget* spinner;
        QLabel* done;
        QLabel* failed;
        QLabel* outcome;  // "Failed", or "Not run" for a step after it
    };
    StepRow m_rows[2];
    QWidget* m_buttonSpinner;
    QLabel* m_applyLabel;
    QPushButton* m_apply;
    QPushButton* m_leave;
};
