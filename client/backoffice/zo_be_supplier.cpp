#include "zo_be_supplier.h"

#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_overlay.h"
#include "gen_l10n/app_localizations.h"

#include <QWidget>

QCoro::Task<QString> askSupplierCode(QWidget* context)
{
    ZoPending<QString> code;
    ZoDialog* asking = InputMessage(zhen(QStringLiteral("输入供应商代码"), QStringLiteral("Input Supplier code")), QString(),
                                    [code](bool ok, const QString& text) { code.set(ok ? text : QString()); }, context);
    // A dismissal calls nothing back: this dialog going away ends the wait instead (after a
    // button, the code is already set and stays).
    QObject::connect(asking, &QObject::destroyed, [code] { code.set(QString()); });
    const QString typed = co_await code;
    co_return typed;
}
