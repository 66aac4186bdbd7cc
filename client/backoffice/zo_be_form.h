#pragma once
// Small pieces the back office's product, preset and order screens share: the text buttons of
// their forms, a captioned field with its message line, a section heading, the size a dialog's
// content may take, and reading the cells of the service's positional rows.

#include "service/zo_json.h"

#include <QIcon>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace zo_be_form {

// A flat text button in the accent colour (greyed while disabled).
QPushButton* textButton(const QString& text, const QString& objectName, QWidget* parent);
// The same in the text colour, for Cancel.
QPushButton* plainButton(const QString& text, const QString& objectName, QWidget* parent);

// A caption above a one-line field and a red message line under it (hidden while empty),
// added to `column`. The field is returned; its message line goes to `error`.
QLineEdit* captionedField(const QString& caption, const QString& text, const QString& objectName, QBoxLayout* column,
                          QWidget* parent, QLabel** error);
// Shows `message` under a field (hidden when empty); true when it is empty.
bool showError(QLabel* error, const QString& message);

// A row with a bold title of `pixelSize` and, when given, a button at its right.
QWidget* heading(const QString& title, int pixelSize, QPushButton* button, QWidget* parent);

// A page's title (bold, 32 pixels) over a rule, added to `column`; at most 1280 wide.
QLabel* pageTitle(const QString& text, QVBoxLayout* column, QWidget* parent);
// The search row of a table page (a field and a magnifier button of `buttonSize`), added to
// `column`; the field is returned. The button runs `onSearch`.
QLineEdit* searchRow(const QString& placeholder, int buttonSize, std::function<void()> onSearch, QVBoxLayout* column,
                     QWidget* parent);
// The magnifier of the search rows, in the text colour.
QIcon searchIcon();
// A column of a table page: its title in the interface language, the row field and, when
// given, a width (without one the table's default).
Json tableColumn(const QString& zh, const QString& en, const char* field, std::optional<int> width = std::nullopt);

// A dialog content size: as asked, but never larger than the window of `context` leaves room for.
QSize fittedSize(QWidget* context, int width, int height);

// Cell `index` of a positional row: the text of a text, the JSON of another value, "" for null
// or a missing cell.
QString cellText(const Json& row, size_t index);
// Cell `index` as an integer (numbers and numeric texts); `fallback` otherwise.
int cellInt(const Json& row, size_t index, int fallback = -1);
// A member of a table row as an integer (numbers and numeric texts); `fallback` otherwise.
int memberInt(const Json& row, const char* key, int fallback = -1);

// The id of a record the service sent, for a request about that very record: a whole number of
// 0 or more, or its text. Nothing when it cannot be read (missing, null, a fraction, another
// text): the requests take -1 for "create new", so no stand-in value may take its place.
std::optional<int> recordId(const Json& value);
std::optional<int> recordId(const Json& row, const char* key);
// Tells the operator, in an error dialog, that a record's id cannot be read and nothing was sent.
void refuseUnreadableId(QWidget* context);

}  // namespace zo_be_form
