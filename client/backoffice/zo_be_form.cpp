/*
 * Supplies the back-office pages with themed titles, search rows, buttons and captioned fields,
 * and reads values from loosely typed JSON rows. Colours are set through zo_theme::follow, so they
 * keep up with a change of theme. cellText and cellInt read array rows by index, memberInt and the
 * keyed recordId read object rows by name. Display values fall back quietly, while recordId
 * returns nothing for a doubtful id, so the caller can stop with refuseUnreadableId before it acts
 * on a wrong record.
 */
#include "zo_be_form.h"

#include "kit/zo_plain_text.h"
#include "kit/zo_common_controls.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_overlay.h"
#include "kit/zo_field_message.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "gen_l10n/app_localizations.h"

#include <QBoxLayout>
#include <QFrame>
#include <QPainter>
#include <QPixmap>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <limits>

namespace zo_be_form {

QLabel* pageTitle(const QString& text, QVBoxLayout* column, QWidget* parent)
{
    auto* title = zoPlain(new QLabel(text, parent));
    title->setObjectName(QStringLiteral("pageHeading"));
    QFont tf = title->font();
    tf.setPixelSize(32);
    tf.setBold(true);
    title->setFont(tf);
    title->setMaximumWidth(1280);
    // The style sheet holds a fixed colour, so it has to be built again from the current theme
    // each time.
    zo_theme::follow(title, [title] { title->setStyleSheet(QStringLiteral("color:%1;").arg(zo_theme::theme().text.name())); });
    column->addWidget(title);
    auto* rule = new QFrame(parent);
    rule->setFixedHeight(1);
    rule->setMaximumWidth(1280);
    zo_theme::follow(rule, [rule] { rule->setStyleSheet(QStringLiteral("background:%1;").arg(zo_theme::theme().border.name())); });
    column->addWidget(rule);
    return title;
}

// onSearch must hold a function, since a click calls it without a test. Only the button is
// connected here; the field is returned so the caller can read it or connect more.
QLineEdit* searchRow(const QString& placeholder, int buttonSize, std::function<void()> onSearch, QVBoxLayout* column,
                     QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("searchRow"));
    row->setMaximumWidth(400);
    row->setMinimumHeight(buttonSize);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    auto* field = new QLineEdit(row);
    field->setObjectName(QStringLiteral("searchField"));
    field->setPlaceholderText(placeholder);
    field->setFixedHeight(35);
    h->addWidget(field, 1);
    auto* go = new Zo_IconButton(buttonSize, buttonSize, searchIcon(), buttonSize / 2, [onSearch] { onSearch(); }, row);
    go->setObjectName(QStringLiteral("searchButton"));
    go->setToolTip(zhen(QStringLiteral("搜索"), QStringLiteral("Search")));
    zo_theme::follow(go, [go] { go->setIcon(searchIcon()); }, false);  // drawn in the text colour
    h->addWidget(go);
    column->addWidget(row);
    return field;
}

QIcon searchIcon()
{
    QPixmap pm(48, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(zo_theme::theme().text, 4);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // The circle around (20, 20) with radius 11 reaches about 27.8 on the diagonal, so the handle
    // starting at (28, 28) joins its edge.
    p.drawEllipse(QPointF(20, 20), 11, 11);
    p.drawLine(QPointF(28, 28), QPointF(40, 40));
    return QIcon(pm);
}

Json tableColumn(const QString& zh, const QString& en, const char* field, std::optional<int> width)
{
    // Without a width the key is left out altogether, rather than written as null or 0.
    Json column{{"title", toStd(zhen(zh, en))}, {"field", field}};
    if (width)
        column["width"] = *width;
    return column;
}

QPushButton* textButton(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    zo_theme::follow(b, [b] {
        // The property is read on every run and not captured, so plainButton can still switch the
        // colour after this function has been registered.
        const QColor ink = b->property("plainText").toBool() ? zo_theme::theme().text : zo_theme::accentText();
        b->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;padding:6px 10px;}"
                                        "QPushButton:disabled{color:#9E9E9E;}")
                             .arg(ink.name()));
    });
    return b;
}

QPushButton* plainButton(const QString& text, const QString& objectName, QWidget* parent)
{
    QPushButton* b = textButton(text, objectName, parent);
    // In the text colour rather than the accent, now and after a change of theme.
    b->setProperty("plainText", true);
    // textButton has already applied the accent by the time the property is set, so the sheet is
    // written once more here. It must match the one in textButton, or the button would change its
    // look with the next theme.
    b->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;padding:6px 10px;}"
                                    "QPushButton:disabled{color:#9E9E9E;}")
                         .arg(zo_theme::theme().text.name()));
    return b;
}

// The object names of caption and message derive from the field's: "phone" gives "phoneCaption"
// and "phoneError". `error` may be null when the caller does not need the message label.
QLineEdit* captionedField(const QString& caption, const QString& text, const QString& objectName, QBoxLayout* column,
                          QWidget* parent, QLabel** error)
{
    auto* label = zoPlain(new QLabel(caption, parent));
    label->setObjectName(objectName + QStringLiteral("Caption"));
    column->addWidget(label);
    auto* field = new QLineEdit(text, parent);
    field->setObjectName(objectName);
    field->setMinimumHeight(32);
    column->addWidget(field);
    auto* message = new Zo_FieldMessage(parent);
    message->setObjectName(objectName + QStringLiteral("Error"));
    message->goesWhenFilled(field);
    column->addWidget(message);
    if (error)
        *error = message;
    return field;
}

// An empty message hides the label and returns true, so the result can serve directly as "this
// field is valid".
bool showError(QLabel* error, const QString& message)
{
    error->setText(message);
    error->setVisible(!message.isEmpty());
    return message.isEmpty();
}

QWidget* heading(const QString& title, int pixelSize, QPushButton* button, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("sectionHeading"));
    row->setMaximumWidth(1280);  // the button ends where the table does
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto* label = zoPlain(new QLabel(title, row));
    label->setObjectName(QStringLiteral("sectionTitle"));
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    f.setBold(true);
    label->setFont(f);
    zo_theme::follow(label, [w = label] { w->setStyleSheet(QStringLiteral("color:%1;").arg(zo_theme::theme().text.name())); });
    // A narrow window cuts the title rather than the button.
    label->setMinimumWidth(40);
    // Ignored drops the title's own width hint, so a long title does not push the button out; the
    // stretch of 1 still gives it all the free space.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    h->addWidget(label, 1);
    // `button` may be null for a heading without one. Otherwise the row becomes its parent and
    // deletes it along with itself.
    if (button) {
        button->setParent(row);
        h->addWidget(button);
    }
    return row;
}

QSize fittedSize(QWidget* context, int width, int height)
{
    QWidget* host = ZoDialog::hostFor(context);
    if (!host)
        return {width, height};
    // The lower limits win over the host's size. In a host of 1000 by 600, a request for 1200 by
    // 700 becomes 952 by 460; in one 300 wide, the 252 left are raised to 260.
    return {std::max(260, std::min(width, host->width() - 48)), std::max(200, std::min(height, host->height() - 140))};
}

// A missing cell, a null and a row that is no array all give an empty text, so callers need no
// checks of their own. Strings come back without JSON quotes.
QString cellText(const Json& row, size_t index)
{
    if (!row.is_array() || index >= row.size() || row[index].is_null())
        return QString();
    return row[index].is_string() ? toQString(row[index].get<std::string>()) : jsonText(row[index]);
}

namespace {

// Accepts whole numbers in three forms: 3, 3.0 and "3" all give 3. A fraction such as 3.5, a text
// such as "3a", a boolean or null gives the fallback.
int intOf(const Json& v, int fallback)
{
    if (v.is_number_integer())
        return int(v.get<qint64>());
    if (v.is_number_float()) {
        const double d = v.get<double>();
        return std::isfinite(d) && d == std::floor(d) ? int(d) : fallback;
    }
    if (v.is_string()) {
        bool ok = false;
        const int n = toQString(v.get<std::string>()).toInt(&ok);
        return ok ? n : fallback;
    }
    return fallback;
}

}  // namespace

int cellInt(const Json& row, size_t index, int fallback)
{
    if (!row.is_array() || index >= row.size())
        return fallback;
    return intOf(row[index], fallback);
}

int memberInt(const Json& row, const char* key, int fallback)
{
    if (!row.is_object())
        return fallback;
    auto it = row.find(key);
    return it == row.end() ? fallback : intOf(*it, fallback);
}

// `id` starts at -1, which the range test below refuses, so a boolean, null, array or object needs
// no branch of its own.
std::optional<int> recordId(const Json& value)
{
    double id = -1;
    // Unsigned values are taken first because is_number_integer is true for them too, and reading
    // a very large one as signed would turn it negative.
    if (value.is_number_unsigned())
        id = double(value.get<quint64>());
    else if (value.is_number_integer())
        id = double(value.get<qint64>());
    else if (value.is_number_float())
        id = value.get<double>();
    else if (value.is_string()) {
        bool ok = false;
        const qlonglong n = toQString(value.get<std::string>()).toLongLong(&ok);
        id = ok ? double(n) : -1;
    }
    // The range is tested before the cast, since converting an out-of-range double to int is
    // undefined. A double holds every int exactly, so 17, 17.0 and "17" give 17, while 17.5, -1
    // and 2147483648 give nothing.
    if (!std::isfinite(id) || id != std::floor(id) || id < 0 || id > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(id);
}

std::optional<int> recordId(const Json& row, const char* key)
{
    // The key has to be checked first: operator[] on a const object requires that it exists.
    if (!row.is_object() || !row.contains(key))
        return std::nullopt;
    return recordId(row[key]);
}

// This only tells the user; the caller still has to return without sending anything.
void refuseUnreadableId(QWidget* context)
{
    std::function<void(int)> noCallback;
    ShowMessage(zhen(QStringLiteral("错误"), QStringLiteral("Error")),
                zhen(QStringLiteral("无法读取这条记录的编号，未执行任何操作。"),
                     QStringLiteral("The id of this record cannot be read; nothing was done.")),
                false, noCallback, context);
}

}  // namespace zo_be_form
