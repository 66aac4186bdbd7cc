#pragma once
// The supplier code every device import of the back office asks for first.

#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

// Shows the one-line dialog "Input Supplier code" (empty default) and yields the code typed;
// the empty text when the operator cancels, dismisses the dialog or confirms it empty.
QCoro::Task<QString> askSupplierCode(QWidget* context);
