#pragma once
// Velnor_BE_ODMEdit: the dealer form (company, contact, phone, address, homepage and privacy
// URLs, FAQ knowledge base, device types) and editODM, which shows it in a dialog.

#include "backoffice/zo_be_edit_kit.h"
#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class Velnor_API;
class Velnor_table_display;
class ZoDialog;
struct ZoDialogSave;

class Velnor_BE_ODMEdit : public Zo_BeEditForm {
    Q_OBJECT
public:
    // Fills in how a confirmed entry is sent from the open dialog, what its answer tells and what
    // it rebuilds (kit/zo_dialog_save.h); the form closes with the entry once the service took it.
    using Save = std::function<void(ZoDialogSave& save, const Json& entry)>;

    enum Field { CompName, ContactName, ContactPhone, ContactAddress, Homepage, PrivacyPolicy, FieldCount };

    Velnor_BE_ODMEdit(Json dealer, Velnor_API* api, QWidget* parent = nullptr);

    static QString label(Field field);

    QCoro::Task<> init();
    void refreshData();
    QCoro::Task<Json> getDevicetypes(int page);
    // The add-device-type dialog; true when the operator confirmed it.
    QCoro::Task<bool> setDeviceType();
    QCoro::Task<> addDeviceType();
    // Removes every entry of that device type.
    void deleteDeviceType(const QString& devtype);
    // Checks every field, showing each one's message under it; true when all pass.
    bool validate();
    // The form's content as the service takes it (without "id").
    Json entry() const;
    QCoro::Task<> confirm();

    Save save;

    QLineEdit* field(Field f) const { return m_fields[f]; }
    QLabel* error(Field f) const { return m_errors[f]; }
    QComboBox* faqChoice() const { return m_faq; }
    Velnor_table_display* table() const { return m_table; }
    QPushButton* addTypeButton() const { return m_addType; }
    const Json& deviceTypes() const { return m_deviceTypes; }
    QString faqname() const { return m_faqname; }
    QStringList faqNames() const { return m_faqNames; }

private:
    QString check(Field f) const;
    void rebuildFaq();

    Velnor_API* m_api;
    Json m_dealer;
    QString m_faqname;
    QStringList m_faqNames;
    Json m_deviceTypes = Json::array();
    QString m_devtype = QStringLiteral("Kavo");
    QString m_devname;
    QLineEdit* m_fields[FieldCount];
    QLabel* m_errors[FieldCount];
    QComboBox* m_faq;
    QPushButton* m_addType;
    Velnor_table_display* m_table;
};

// Shows the form on `dealer` in a dialog; yields the confirmed entry, or an empty map for Cancel
// or a dismissal. With `save`, the dialog stays open until the service took the entry, and the
// save tells its answer whatever closed the dialog meanwhile.
QCoro::Task<Json> editODM(Json dealer, Velnor_API* api, QWidget* context, Velnor_BE_ODMEdit::Save save = {});
// The dialog editODM opens (for tests that look at it while it is open).
ZoDialog* openODMEdit(Json dealer, Velnor_API* api, QWidget* context, Velnor_BE_ODMEdit::Save save,
                      std::function<void(Json)> done);
