#pragma once
// Velnor_Backend_Setup: the settings that belong to no dealer: the roles with their permissions
// and the supplier price base. It installs no dealer-change reload.

#include <QWidget>

class Velnor_API;
class Velnor_Backend_Setup_role;
class Velnor_Backend_Setup_PriceBase;

class Velnor_Backend_Setup : public QWidget {
    Q_OBJECT
public:
    explicit Velnor_Backend_Setup(Velnor_API* api, QWidget* parent = nullptr);

    static constexpr int kSectionHeight = 300;
    Velnor_Backend_Setup_role* roles() const { return m_roles; }
    Velnor_Backend_Setup_PriceBase* priceBase() const { return m_priceBase; }

private:
    Velnor_Backend_Setup_role* m_roles;
    Velnor_Backend_Setup_PriceBase* m_priceBase;
};
