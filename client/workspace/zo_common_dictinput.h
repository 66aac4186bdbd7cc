#pragma once
// A form with one text field per leaf of a parameter list; every keystroke is written into the
// list at once. The list lives in a controller that the owning screen keeps and may replace.

#include "service/zo_json.h"

#include <QMap>
#include <QPointer>
#include <QWidget>
#include <vector>

class QLabel;
class QLineEdit;
class QVBoxLayout;

class Velnor_DictInputController : public QObject {
    Q_OBJECT
public:
    explicit Velnor_DictInputController(Json list = Json::array(), QObject* parent = nullptr);

    // The parameter list being edited, changed in place by the form.
    Json value;
    // Puts another list in; the form shows its leaves.
    void setValue(Json list);
    // The number of leaf fields of the list.
    int itemCount() const;
    // Stores `text` in the first leaf (depth first) whose dotted path is `path`; false when the
    // list has no such leaf.
    bool setLeaf(const QString& path, const QString& text);

signals:
    void valueReplaced();
};

class Velnor_DictInput : public QWidget {
    Q_OBJECT
public:
    explicit Velnor_DictInput(Velnor_DictInputController* controller, QWidget* parent = nullptr);

    // Lays the fields out again from the controller's list; a path keeps its field and text.
    void rebuild();
    // The fields of a path, in the order they stand (for tests and owners).
    QList<QLineEdit*> fields(const QString& path) const;

private:
    struct PathFields {
        QString text;
        std::vector<QLineEdit*> edits;
    };
    void onEdited(const QString& path, QLineEdit* from, const QString& text);

    QPointer<Velnor_DictInputController> m_controller;
    QMap<QString, PathFields> m_paths;
    QVBoxLayout* m_column;
    QWidget* m_columnHost;
};
