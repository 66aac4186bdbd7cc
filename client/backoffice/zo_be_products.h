#pragma once
// Velnor_Backend_Products: the back office's products page. It lays out its two sections, the
// product manager above and the device preset services below, and passes a dealer change on to
// both of them.

#include <QPointer>
#include <QWidget>

class Velnor_API;
class Velnor_Backend_Device_Type_Preset;
class Velnor_Backend_Product_Manager;

class Velnor_Backend_Products : public QWidget {
    Q_OBJECT
public:
    explicit Velnor_Backend_Products(Velnor_API* api, QWidget* parent = nullptr);

    static constexpr int kManagerHeight = 500;
    static constexpr int kPresetHeight = 300;

    // The dealer-change reload: each section that still exists reloads, then the page rebuilds.
    void onODMChange();
    void rebuild();

    Velnor_Backend_Product_Manager* productManager() const;
    Velnor_Backend_Device_Type_Preset* devicePreset() const;

private:
    Velnor_API* m_api;
    QPointer<Velnor_Backend_Product_Manager> m_prdmanager;
    QPointer<Velnor_Backend_Device_Type_Preset> m_devpreset;
};
