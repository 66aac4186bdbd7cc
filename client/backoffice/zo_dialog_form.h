#pragma once
// Zo_DialogForm: a form that a caller shows inside its own dialog. Confirm hands over the form's
// result once it validates, Cancel hands over nothing; the caller closes the dialog.

#include "service/zo_json.h"

#include <QWidget>

class QBoxLayout;
class QPushButton;

class Zo_DialogForm : public QWidget {
    Q_OBJECT
public:
    explicit Zo_DialogForm(QWidget* parent = nullptr);

    // Checks the fields, showing each one's message; true when the form may be confirmed.
    virtual bool validate() = 0;
    virtual Json result() const = 0;

    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }

signals:
    void confirmed(const Json& result);
    void cancelled();

protected:
    // The row of "Confirm" and "Cancel" at the right, added to `column`.
    void addButtons(QBoxLayout* column);

private:
    QPushButton* m_confirm = nullptr;
    QPushButton* m_cancel = nullptr;
};
