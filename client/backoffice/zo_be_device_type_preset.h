#pragma once
// Velnor_Backend_Device_Type_Preset: the lower section of the products page. It lists which sale
// product is preset on which device type for the selected dealer, adds and edits presets through
// the preset form (refusing a pair that is already preset) and deletes them after a question.
// On start it loads the device types that the preset form offers.

#include "backoffice/zo_be_edit_kit.h"
#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QWidget>

class QPushButton;
class Velnor_API;
class Velnor_table_display;
class ZoDialog;

class Velnor_Backend_Device_Type_Preset : public QWidget {
    Q_OBJECT
public:
    explicit Velnor_Backend_Device_Type_Preset(Velnor_API* api, QWidget* parent = nullptr);

    static Json columns();
    // "Edit" and "Delete" in the interface language.
    static QStringList actionLabels();
    // Table rows from the service's preset rows, in the order received.
    static Json tableRows(const Json& presets);

    QCoro::Task<> init();
    QCoro::Task<Json> getDevicePreset(int page);
    void onODMChange();
    // Offers adding and the row actions only while a dealer is chosen.
    void rebuild();
    // Whether a preset of the list as last loaded holds this device type and product.
    bool checkPresetExists(int deviceTypeId, int productId) const;

    ZoDialog* addPreset();
    ZoDialog* editPreset(const Json& row);
    QCoro::Task<> deletePreset(Json row);
    void onAction(const QString& label, const Json& row);

    QPushButton* addButton() const { return m_add; }
    Velnor_table_display* table() const { return m_table; }
    int total() const { return m_count.total; }

private:
    QCoro::Task<> save(int id, Json chosen);
    void refuseDuplicate();

    Velnor_API* m_api;
    Zo_BePageCount m_count;
    QPushButton* m_add;
    Velnor_table_display* m_table;
};
