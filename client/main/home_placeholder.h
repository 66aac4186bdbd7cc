#pragma once
// What the app root shows as the first-run wizard until the wizard is built: a welcome with one
// button that ends the first run and opens the home page, as the wizard does at its end.

#include <QWidget>

class Velnor_API;

class StartupWizardPlaceholder : public QWidget {
public:
    StartupWizardPlaceholder(Velnor_API* api, QString title, QWidget* parent = nullptr);
    Velnor_API* api() const { return m_api; }

private:
    Velnor_API* m_api;
};
