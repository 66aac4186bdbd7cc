#pragma once
// Zo_Backend_Benefits_Edit: the form that adds or edits a sale product: its own fields (name,
// description, price, cost price, listing status, in-app purchase and subscription ids, suitable
// model) and its benefit lines, which are loaded when it opens, added through the benefit line
// form and deleted here; nothing reaches the service until the product manager sends the product
// map that Confirm hands over. openBenefitsEdit shows it in the dialog "Edit Product".

#include "backoffice/zo_be_edit_kit.h"
#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class Velnor_API;
class Velnor_table_display;
class ZoDialog;

// What the form starts from: a new product's defaults, or a product row of the product list.
struct Zo_BenefitsEditInput {
    int id = -1;
    QString name;
    QString description;
    QString price;
    QString costPrice;
    QString status;
    bool appleProduct = false;
    QString appleProductId;
    bool subscriber = false;
    QString subGroupId = QStringLiteral("NONE");
    QString model = QStringLiteral("ZO-01");
    bool isNew = true;

    // From a table row of the product manager (cells "id", "name", ... "subgroupid").
    static Zo_BenefitsEditInput fromRow(const Json& row);
};

class Zo_Backend_Benefits_Edit : public Zo_BeEditForm {
    Q_OBJECT
public:
    enum Field { Name, Description, Price, CostPrice, AppleProductId, SubGroupId, FieldCount };

    Zo_Backend_Benefits_Edit(Velnor_API* api, Zo_BenefitsEditInput input, QWidget* parent = nullptr);

    static constexpr int kFormWidth = 1000;

    // The statuses and models the drop-downs offer (statuses in the interface language).
    static QStringList statuses();
    static QStringList models();
    // The benefit line types by id, named in the interface language: 0 AI coins, 1 cloud
    // storage, 2 4G data.
    static QList<QPair<QString, int>> lineTypes();
    // The name of a line type id, "" for an id that is none of them.
    static QString getProduct_type(int typeId);
    // The id of a line added here: a random number from 0 to kLineIdBound - 1.
    static constexpr int kLineIdBound = 1000000000;
    static int newLineId();
    // The line table's column definitions in the interface language.
    static Json lineColumns();

    // Loads the product's lines (an existing product only) and shows them.
    QCoro::Task<> init();
    // The line table's fetch: {"totalpage", "data", "total"} from the line list alone.
    Json getBenefitsDetail(int page);
    void refreshData();
    // Removes the first line whose id is `lineId`.
    void deletedetailitem(int lineId);
    // Appends a line made from the benefit line form's map and shows it.
    void addLine(const Json& lineMap);
    // Opens the benefit line form; a confirmed line is added.
    ZoDialog* openAddLine();

    // Checks every field shown, showing each one's message under it; true when all pass.
    bool validate();
    // The product map in the service's key order, "details" holding the line rows.
    Json productMap() const;
    void confirm();

    const Json& lines() const { return m_lines; }
    bool isLoading() const { return m_loading; }
    QString status() const { return m_status; }
    QString model() const { return m_model; }
    QLineEdit* field(Field f) const { return m_fields[f]; }
    QLabel* error(Field f) const { return m_errors[f]; }
    QComboBox* statusChoice() const { return m_statusChoice; }
    QComboBox* modelChoice() const { return m_modelChoice; }
    QCheckBox* appleBox() const { return m_appleBox; }
    QCheckBox* subscriberBox() const { return m_subscriberBox; }
    QPushButton* addLineButton() const { return m_addLine; }
    Velnor_table_display* table() const { return m_table; }

private:
    void selectText(QComboBox* box, const QString& text);

    Velnor_API* m_api;
    Zo_BenefitsEditInput m_input;
    QString m_status;
    QString m_model;
    bool m_apple;
    bool m_subscriber;
    Json m_lines = Json::array();
    Zo_BePageCount m_count;
    bool m_loading = false;
    QLineEdit* m_fields[FieldCount] = {};
    QLabel* m_errors[FieldCount] = {};
    QComboBox* m_statusChoice;
    QComboBox* m_modelChoice;
    QCheckBox* m_appleBox;
    QCheckBox* m_subscriberBox;
    QPushButton* m_addLine;
    Velnor_table_display* m_table;
};

// Shows the form in a dialog titled "Edit Product"; `done` gets the product map, or an empty
// map for Cancel or a dismissal.
ZoDialog* openBenefitsEdit(Velnor_API* api, Zo_BenefitsEditInput input, QWidget* context, std::function<void(Json)> done);
