#pragma once
// The transcription-language picker: the program's one table of languages, and a bottom sheet
// that lists it and returns the picked row.

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>

class QListView;
class QPushButton;

// {"language", "zh_desc", "en_desc", "org_desc"}; an empty map stands for no choice.
using LanguageEntry = QMap<QString, QString>;

// The 88 rows in their fixed order.
const QList<LanguageEntry>& languageTable();
// The first row whose code is `code`; nothing when none is.
int findLanguageRow(const QString& code);
// The row of `code`, or the Chinese row (the program's default) when no row has it.
LanguageEntry languageOrChinese(const QString& code);
// A row's name in the interface language ("zh_desc" or "en_desc").
QString languageName(const LanguageEntry& row);

class LanguageListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { NativeNameRole = Qt::UserRole + 1, LocalNameRole, SelectedRole, CodeRole };
    explicit LanguageListModel(QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    int selectedRow() const { return m_selected; }
    void setSelectedRow(int row);

private:
    int m_selected = 0;
};

// The list inside the sheet: every row, the selected one checked, and below it the button that
// hands over the selected row.
class Velnor_Select_language : public QWidget {
    Q_OBJECT
public:
    Velnor_Select_language(const QString& currentCode, const QString& buttonText, QWidget* parent = nullptr);
    int selectedIndex() const { return m_model->selectedRow(); }
    LanguageEntry selectedEntry() const { return languageTable().at(selectedIndex()); }
    QListView* list() const { return m_list; }
    QPushButton* button() const { return m_button; }
    LanguageListModel* model() const { return m_model; }

signals:
    void chosen(const LanguageEntry& row);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    LanguageListModel* m_model;
    QListView* m_list;
    QPushButton* m_button;
    bool m_placed = false;  // the selected row was brought into the middle
};

// Shows the sheet over the window of `context` and yields the picked row, or an empty map when the
// sheet closes without a pick.
QCoro::Task<LanguageEntry> showSelectLanguage(QWidget* context, QString buttonText, QString currentCode, QString title);
