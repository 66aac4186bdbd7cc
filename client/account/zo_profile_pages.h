#pragma once
// The pages the profile tab opens that other parts of the program provide: the shop, help, the
// AI flow workspace and the back office. Each is opened through its one function here; the
// program's wiring (main/zo_profile_pages.cpp) defines them, so the profile tab includes none of
// those domains.

#include <QCoro/QCoroTask>
#include <QString>

class QWidget;
class Velnor_API;

// The shop, give mode off.
void openZo_ChatOrders(QWidget* context, Velnor_API* api);
// Help and customer service; completes once the page shows, or the failure to open it was told.
QCoro::Task<> openZo_Chathelp(QWidget* context, Velnor_API* api);
// The AI flow workspace; the profile tab passes false and "AI Flow".
void openAIFlowHomepage(QWidget* context, Velnor_API* api, bool flag, const QString& title);
// The back office shell; completes when the page has closed.
QCoro::Task<> openVelnor_BackendAdmin(QWidget* context, Velnor_API* api, QString title);
