#pragma once
// Zo_PriceBase_Edit: one supplier price entry in five fields (product, supplier, price, unit,
// quantity). Price and quantity take numbers only; every field must be filled.

#include "zo_dialog_form.h"
#include "service/zo_json.h"

#include <QString>

class QLabel;
class QLineEdit;

class Zo_PriceBase_Edit : public Zo_DialogForm {
    Q_OBJECT
public:
    enum Field { Model, Manufacturer, Price, SalesUnit, Quantity, FieldCount };

    Zo_PriceBase_Edit(const QString& model, const QString& price, const QString& manufacturer, const QString& salesUnit,
                      const QString& quantity, bool addMode, QWidget* parent = nullptr);

    // A decimal number as the price and quantity fields take it ("12", "0.5", ".5", "12.").
    static bool isNumber(const QString& text);
    // Checks every field, showing each one's message under it; true when all pass.
    bool validate() override;
    // {"model", "manufacturer", "manufacturer_price", "sales_unit", "price_quantity"}, as typed.
    Json result() const override;

    QLineEdit* field(Field f) const { return m_fields[f]; }
    QLabel* error(Field f) const { return m_errors[f]; }

private:
    QLineEdit* m_fields[FieldCount];
    QLabel* m_errors[FieldCount];
};
