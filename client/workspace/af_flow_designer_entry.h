#pragma once
// Opening the flow designer from the flow list: the designer page pushed over the workspace,
// awaited until it closes.

#include "service/zo_json.h"

#include <QCoro/QCoroTask>

class QWidget;
class Velnor_API;

// route: {"isnew", "name", "callid", "content", "flowtype", "flowalias", "description"}.
// Yields true when the opener is to reload its list.
QCoro::Task<bool> openAIFlowDesignHomepage(QWidget* context, Velnor_API* api, bool editable, Json route);
