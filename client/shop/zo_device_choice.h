#pragma once

#include <QComboBox>
#include <QString>
#include <QVector>

// The shop's pen drop-down: each entry, and the closed box, shows the pen's name in bold with
// "(id)" on a smaller line under it. Names come from the service and are drawn as plain text.
class Zo_DeviceChoice : public QComboBox {
public:
    struct Entry {
        QString name;
        QString id;
    };
    explicit Zo_DeviceChoice(QWidget* parent = nullptr);

    void setEntries(const QVector<Entry>& entries);
    QString idAt(int index) const;

    static constexpr int kNamePixels = 16;
    static constexpr int kIdPixels = 14;
    static QFont nameFont(const QFont& base);
    static QFont idFont(const QFont& base);

protected:
    void paintEvent(QPaintEvent* event) override;
};
