#pragma once
// Zo_Backend_Product_Edit: the form that adds one benefit line to a product (its product type,
// description, pricing unit and quantity, monthly billing and quantity, validity), and
// openProductLineEdit, which shows it in the dialog "Edit Product". It sends nothing itself.

#include "backoffice/zo_be_edit_kit.h"
#include "service/zo_json.h"

#include <QString>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class Velnor_API;
class ZoDialog;

class Zo_Backend_Product_Edit : public Zo_BeEditForm {
    Q_OBJECT
public:
    enum Field { Description, SalesUnit, PriceQuantity, MonthQuantity, Validity, FieldCount };

    explicit Zo_Backend_Product_Edit(Velnor_API* api, QWidget* parent = nullptr);

    static QString label(Field field);
    // The type the form starts on: "AI Coins" in the interface language.
    static QString defaultType();

    // Checks every field (and that a type of the service's list is chosen), showing each one's
    // message under it; true when all pass.
    bool validate();
    // {"product_description", "product_type", "sales_unit", "price_quantity", "monthed",
    // "month_quantity", "valitity"}.
    Json lineMap() const;
    // The id of the chosen type, -1 when none is chosen.
    int productTypeId() const;
    void confirm();

    QString productType() const { return m_productType; }
    bool monthly() const { return m_monthly; }
    QComboBox* typeChoice() const { return m_type; }
    QLabel* typeError() const { return m_typeError; }
    QLineEdit* field(Field f) const { return m_fields[f]; }
    QLabel* error(Field f) const { return m_errors[f]; }
    QCheckBox* monthlyBox() const { return m_monthlyBox; }

private:
    Velnor_API* m_api;
    QString m_productType;
    bool m_monthly = false;
    QComboBox* m_type;
    QLabel* m_typeError;
    QLineEdit* m_fields[FieldCount];
    QLabel* m_errors[FieldCount];
    QCheckBox* m_monthlyBox;
};

// Shows the form in a dialog; `done` gets the line map, or an empty map for Cancel or a dismissal.
ZoDialog* openProductLineEdit(Velnor_API* api, QWidget* context, std::function<void(Json)> done);
