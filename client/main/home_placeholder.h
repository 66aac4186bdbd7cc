#pragma once
// What the app root shows until the home page and the first-run wizard are built.

#include <QLabel>
#include <QString>

class Velnor_API;

class HomePagePlaceholder : public QLabel {
public:
    HomePagePlaceholder(Velnor_API* api, const QString& title, QWidget* parent = nullptr);
    Velnor_API* api() const { return m_api; }

private:
    Velnor_API* m_api;
};

class StartupWizardPlaceholder : public QLabel {
public:
    StartupWizardPlaceholder(Velnor_API* api, QWidget* parent = nullptr);
    Velnor_API* api() const { return m_api; }

private:
    Velnor_API* m_api;
};
