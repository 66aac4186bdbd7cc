#pragma once
// A list of texts, one row each with an optional edit icon and a delete icon, and an add button
// reading "Add" followed by the title. It only shows and reports; its owner changes the list and
// calls rebuild().

#include <QStringList>
#include <QWidget>
#include <functional>

class QVBoxLayout;

class Af_StringRows : public QWidget {
    Q_OBJECT
public:
    Af_StringRows(const QStringList* values, const QString& title, std::function<void()> onAdd,
                  std::function<void(const QString&)> onEdit, std::function<void(const QString&)> onDelete,
                  QWidget* parent = nullptr);
    void rebuild();

private:
    const QStringList* m_values;
    QString m_title;
    std::function<void()> m_onAdd;
    std::function<void(const QString&)> m_onEdit;
    std::function<void(const QString&)> m_onDelete;
    QVBoxLayout* m_rows;
};
