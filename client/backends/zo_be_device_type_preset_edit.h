#pragma once
// Zo_Backend_Device_Type_Preset_Edit: the form that picks a device type and a preset product
// from the lists the service client holds, and openDevicePresetEdit, which shows it in the
// dialog "Device Preset Service Editing". It sends nothing itself; Confirm hands over
// {"product_id", "device_type_id"}.

#include "common/zo_json.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class Velnor_API;
class ZoDialog;

class Zo_Backend_Device_Type_Preset_Edit : public QWidget {
    Q_OBJECT
public:
    // Names (and, when known, ids) of the preset being edited; empty names and -1 for a new one.
    Zo_Backend_Device_Type_Preset_Edit(Velnor_API* api, QString productName, QString deviceType, int productId = -1,
                                       int deviceTypeId = -1, QWidget* parent = nullptr);

    // The chosen ids; -1 while nothing can be chosen.
    int productId() const;
    int deviceTypeId() const;
    // {"product_id", "device_type_id"}.
    Json result() const;
    // Closes with the result; nothing while either list is empty.
    void confirm();
    void cancel();

    // Runs once: the map on Confirm, nothing on Cancel.
    std::function<void(std::optional<Json>)> onDone;

    QString deviceType() const { return m_deviceType; }
    QString productName() const { return m_productName; }
    QComboBox* deviceTypeChoice() const { return m_typeChoice; }
    QComboBox* productChoice() const { return m_productChoice; }
    QLabel* emptyNote() const { return m_emptyNote; }
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    Velnor_API* m_api;
    QString m_deviceType;
    QString m_productName;
    bool m_done = false;
    QComboBox* m_typeChoice;
    QComboBox* m_productChoice;
    QLabel* m_emptyNote;
    QPushButton* m_confirm;
    QPushButton* m_cancel;
};

// Shows the form in a dialog; `done` gets the map, or an empty map for Cancel or a dismissal.
ZoDialog* openDevicePresetEdit(Velnor_API* api, QString productName, QString deviceType, int productId, int deviceTypeId,
                               QWidget* context, std::function<void(Json)> done);
