#pragma once
// Zo_Backend_Device_Type_Preset_Edit: the form that picks a device type and a preset product
// from the lists the service client holds, and openDevicePresetEdit, which shows it in the
// dialog "Device Preset Service Editing". It sends nothing itself; Confirm hands over
// {"product_id", "device_type_id"}.

#include "backoffice/zo_be_edit_kit.h"
#include "service/zo_json.h"

#include <QString>
#include <functional>

class QComboBox;
class QLabel;
class Velnor_API;
class ZoDialog;

class Zo_Backend_Device_Type_Preset_Edit : public Zo_BeEditForm {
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

    QString deviceType() const { return m_deviceType; }
    QString productName() const { return m_productName; }
    QComboBox* deviceTypeChoice() const { return m_typeChoice; }
    QComboBox* productChoice() const { return m_productChoice; }
    QLabel* emptyNote() const { return m_emptyNote; }

private:
    Velnor_API* m_api;
    QString m_deviceType;
    QString m_productName;
    QComboBox* m_typeChoice;
    QComboBox* m_productChoice;
    QLabel* m_emptyNote;
};

// Shows the form in a dialog; `done` gets the map, or an empty map for Cancel or a dismissal.
ZoDialog* openDevicePresetEdit(Velnor_API* api, QString productName, QString deviceType, int productId, int deviceTypeId,
                               QWidget* context, std::function<void(Json)> done);
