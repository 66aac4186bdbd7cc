#pragma once
// The settings tab of a dictionary pen: its picture and name, deletion and the version.

#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;
class QPushButton;
class Velnor_API;

class Velnor_Spotting_pen_Setup : public QWidget {
    Q_OBJECT
public:
    Velnor_Spotting_pen_Setup(Velnor_API* api, QString devid, QString devname, QWidget* parent = nullptr);

    // Asks, then deletes the pen; nothing while a deletion is under way.
    void askDelete();
    // Deletes the pen (the confirmation was given).
    QCoro::Task<> deleteDevice();

    bool isDeleting() const { return m_deleting; }
    QPushButton* deleteRow() const { return m_deleteRow; }
    QPushButton* versionRow() const { return m_versionRow; }
    QLabel* nameLabel() const { return m_name; }

signals:
    // The service deleted the pen: the pen page closes with the result true.
    void deviceDeleted();

private:
    Velnor_API* m_api;
    QString m_devid;
    QString m_devname;
    bool m_deleting = false;
    QLabel* m_name = nullptr;
    QPushButton* m_deleteRow = nullptr;
    QPushButton* m_versionRow = nullptr;
};
