#pragma once
// A list of texts, one row each with an optional edit icon and a delete icon, and an add button
// under the rows. It only shows the list and reports: the caller changes its list and redraws.

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

class QVBoxLayout;

class StringListViewController : public QObject {
    Q_OBJECT
public:
    explicit StringListViewController(QStringList list = {}, QObject* parent = nullptr)
        : QObject(parent), value(std::move(list))
    {
    }
    QStringList value;
};

class StringListView : public QWidget {
    Q_OBJECT
public:
    // onEdit may be empty: the rows then have no edit icon. The add button reads "Add" (or its
    // Chinese form) directly followed by the title, which is not translated.
    StringListView(StringListViewController* controller, QString title, std::function<void()> onAdd,
                   std::function<void(const QString&)> onEdit, std::function<void(const QString&)> onDelete,
                   QWidget* parent = nullptr);

    // Draws the rows again from the controller's list.
    void redraw();
    StringListViewController* controller() const { return m_controller; }

private:
    QPointer<StringListViewController> m_controller;
    QString m_title;
    std::function<void()> m_onAdd;
    std::function<void(const QString&)> m_onEdit;
    std::function<void(const QString&)> m_onDelete;
    QVBoxLayout* m_column;
};
