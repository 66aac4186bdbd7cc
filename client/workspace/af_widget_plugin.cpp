/*
 * Builds the form for one API plugin and the dialog around it, working on the JSON copy m_plugin.
 * Edits reach that copy by two routes: the switches, the method and the three lists write to it at
 * once and emit changed(), while the four text fields keep their content until confirm() has found
 * them all filled. editAPIPlugin() passes the finished copy to the caller's callback on Confirm
 * and drops it on Cancel. A changed list is stored as JSON text, which decodeList() can read back
 * when a form is next built from it.
 */
#include "af_widget_plugin.h"
#include "af_form_column.h"
#include "af_publication.h"

#include "kit/zo_common_overlay.h"
#include "kit/zo_field_message.h"
#include "workspace/zo_keyvalue.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "service/zo_log.h"
#include "gen_l10n/app_localizations.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

namespace af_widget_plugin_detail {

QString pluginText(const Json& plugin, const char* key)
{
    return jsonValueText(plugin, key);
}

}  // namespace af_widget_plugin_detail

using namespace af_widget_plugin_detail;

// Unpacks at most one level of JSON text and then makes the result an array. The text [{"a":1}]
// gives that array, the object {"a":1} becomes the single entry of [{"a":1}], and null, {}, empty
// text and text that does not parse give [].
Json Velnor_PluginEdit::decodeList(const Json& stored)
{
    Json decoded = stored;
    if (stored.is_string()) {
        const std::string text = stored.get<std::string>();
        if (text.empty())
            return Json::array();
        decoded = parseJson(QByteArray::fromStdString(text));
        if (decoded.is_discarded())
            return Json::array();
    }
    if (decoded.is_array())
        return decoded;
    if (decoded.is_null() || (decoded.is_object() && decoded.empty()) || (decoded.is_string() && decoded.get<std::string>().empty()))
        return Json::array();
    return Json::array({decoded});
}

// Anything but an object is replaced by an empty one, because value() with a key, as listBox()
// uses it, throws on other JSON types.
Velnor_PluginEdit::Velnor_PluginEdit(const Json& plugin, QWidget* parent)
    : QWidget(parent), m_plugin(plugin.is_object() ? plugin : Json::object())
{
    setObjectName(QStringLiteral("Velnor_PluginEdit"));
    const AfFormColumn body = afFormColumn(this);
    // The dialog's own background shows behind the fields: neither the scroll area's viewport nor
    // the form in it fills its background. (A transparent background set by a style sheet would
    // reach the fields' palettes too, and the method choice would be drawn in it: a black bar.)
    body.host->setObjectName(QStringLiteral("pluginFormHost"));
    body.host->setAutoFillBackground(false);
    body.host->parentWidget()->setAutoFillBackground(false);  // the scroll area's viewport
    // The switch labels take the theme's text colour like the dialog's other texts.
    zo_theme::follow(this, [this] {
        const zo_theme_color& theme = zo_theme::theme();
        // Disabled labels get the midpoint of text and background in each channel: 0 and 255 give
        // 127, so they look faded in light and dark themes alike.
        const QColor muted((theme.text.red() + theme.background.red()) / 2, (theme.text.green() + theme.background.green()) / 2,
                           (theme.text.blue() + theme.background.blue()) / 2);
        setStyleSheet(QStringLiteral("QCheckBox { color: %1; } QCheckBox:disabled { color: %2; }").arg(theme.text.name(), muted.name()));
    });
    QWidget* host = body.host;
    m_column = body.column;

    m_name = new QLineEdit(pluginText(m_plugin, "name_of_human"), host);
    m_name->setObjectName(QStringLiteral("pluginName"));
    addField(zhen(QStringLiteral("API插件名称"), QStringLiteral("API Plugin Name")), m_name,
             zhen(QStringLiteral("请输入API名称"), QStringLiteral("Please enter the API name")));
    m_modelName = new QLineEdit(pluginText(m_plugin, "name_of_model"), host);
    m_modelName->setObjectName(QStringLiteral("pluginModelName"));
    addField(zhen(QStringLiteral("调用名称"), QStringLiteral("Invocation Name")), m_modelName,
             zhen(QStringLiteral("请输入API插件被调用时的名称"), QStringLiteral("Please enter the name when the API plugin is invoked")));
    m_description = new QTextEdit(host);
    m_description->setObjectName(QStringLiteral("pluginDescription"));
    m_description->setAcceptRichText(false);
    m_description->setPlainText(pluginText(m_plugin, "description"));
    // Three lines of text plus 12 pixels, which is 63 for a line spacing of 17.
    m_description->setFixedHeight(m_description->fontMetrics().lineSpacing() * 3 + 12);
    addField(zhen(QStringLiteral("API插件说明"), QStringLiteral("API Plugin Description")), m_description,
             zhen(QStringLiteral("请输入插件说明"), QStringLiteral("Please enter a description of the plugin")));

    m_switches = afPublicationRow(host, m_column, true);
    // The clicked signal is not emitted by setChecked(), so setting the boxes from code does not
    // come back as a user's change.
    connect(m_switches.publish, &QCheckBox::clicked, this, &Velnor_PluginEdit::setPublished);
    connect(m_switches.makePublic, &QCheckBox::clicked, this, &Velnor_PluginEdit::setPublic);

    m_url = new QLineEdit(pluginText(m_plugin, "url"), host);
    m_url->setObjectName(QStringLiteral("pluginUrl"));
    addField(zhen(QStringLiteral("API URL地址"), QStringLiteral("API URL Address")), m_url,
             zhen(QStringLiteral("请输入API URL地址"), QStringLiteral("Please enter the API URL address")));

    m_method = new QComboBox(host);
    m_method->setObjectName(QStringLiteral("pluginMethod"));
    m_method->addItems({QStringLiteral("GET"), QStringLiteral("POST")});
    const QString method = pluginText(m_plugin, "method");
    // Another method the service sent stays as it is until a choice is made.
    if (!method.isEmpty() && m_method->findText(method) < 0)
        m_method->addItem(method);
    // Without a stored method the box shows no choice (-1), and confirm() does not ask for one. A
    // stored GET selects row 0; PUT was appended just above and selects row 2. The search is
    // case-sensitive, so "get" counts as another method too.
    m_method->setCurrentIndex(method.isEmpty() ? -1 : m_method->findText(method));
    connect(m_method, &QComboBox::activated, this, [this](int i) { setMethod(m_method->itemText(i)); });
    m_column->addWidget(m_method);

    auto heading = [this, host](const QString& text) {
        auto* l = new QLabel(text, host);
        m_column->addWidget(l);
    };
    heading(zhen(QStringLiteral("Header 设置"), QStringLiteral("Header Settings")));
    m_column->addWidget(listBox("headers", true));
    heading(zhen(QStringLiteral("输入参数设置"), QStringLiteral("Input Parameter Settings")));
    m_column->addWidget(listBox("input", false));
    heading(zhen(QStringLiteral("返回参数设置"), QStringLiteral("Return Parameter Settings")));
    m_column->addWidget(listBox("output", false));
    m_column->addStretch();
    refreshSwitches();
}

// Adds caption, field and message to the column in that order. Each field added here also becomes
// required, since confirm() goes through m_required.
QLabel* Velnor_PluginEdit::addField(const QString& label, QWidget* field, const QString& error)
{
    auto* caption = new QLabel(label, field->parentWidget());
    m_column->addWidget(caption);
    m_column->addWidget(field);
    auto* message = new Zo_FieldMessage(field->parentWidget());
    message->setText(error);
    message->setToolTip(error);
    message->setObjectName(QStringLiteral("fieldError"));
    message->goesWhenFilled(field);
    m_column->addWidget(message);
    m_required.push_back({field, message});
    return message;
}

QWidget* Velnor_PluginEdit::listBox(const char* key, bool masked)
{
    auto* controller = new keyValueListController(decodeList(m_plugin.value(key, Json())), this);
    const std::string k = key;
    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("list_%1").arg(QLatin1String(key)));
    zo_theme::follow(box, [box] {
        // The selector names this one frame, so the background and rounded corners do not spread
        // to frames inside the list.
        box->setStyleSheet(QStringLiteral("QFrame#%1{background:%2;border-radius:8px;}").arg(box->objectName(), zo_theme::theme().panel.name()));
    });
    auto* layout = new QVBoxLayout(box);
    // The box is the list's entries × 20 + 40 high: 10 above and below the rows and the add row.
    layout->setContentsMargins(6, 10, 6, 10);
    // An empty list gives a height of 40 and three entries give 3 × 20 + 40 = 100. The size is
    // fixed, so this has to run again after each change of the entries.
    auto fit = [box](const keyValueListController* c) { box->setFixedSize(300, int(c->value.size()) * 20 + 40); };
    // After a change the copy holds the list's JSON text; an untouched list keeps what came.
    QPointer<Velnor_PluginEdit> self(this);
    auto* list = new keyValueList(controller, [self, k, fit](keyValueListController* c) {
        if (!self)
            return;
        // The copy is updated before changed() is emitted, so a listener that reads plugin() finds
        // the new list.
        self->m_plugin[k] = c->value.dump();
        fit(c);
        emit self->changed();
    }, 1.0, box, masked);
    layout->addWidget(list);
    fit(controller);
    m_lists[k] = list;
    return box;
}

keyValueList* Velnor_PluginEdit::listView(const QString& key) const
{
    auto it = m_lists.find(toStd(key));
    return it == m_lists.end() ? nullptr : it->second;
}

void Velnor_PluginEdit::refreshSwitches()
{
    m_switches.show(pluginText(m_plugin, "type"));
}

void Velnor_PluginEdit::setPublished(bool on)
{
    m_plugin["type"] = toStd(afStateAfterPublish(on));
    refreshSwitches();
    emit changed();
}

void Velnor_PluginEdit::setPublic(bool on)
{
    const QString type = pluginText(m_plugin, "type");
    // Without a stored type there is no state to derive the public one from. The click has already
    // turned the box, so the switches are shown again from the copy and changed() is not emitted.
    if (type.isEmpty()) {
        refreshSwitches();
        return;
    }
    m_plugin["type"] = toStd(afStateAfterPublic(type, on));
    refreshSwitches();
    emit changed();
}

void Velnor_PluginEdit::setMethod(const QString& method)
{
    m_plugin["method"] = toStd(method);
    // This keeps the box in step when the method is set from code; setCurrentText() does not emit
    // activated, so the handler that calls this method is not run again.
    m_method->setCurrentText(method);
    emit changed();
}

bool Velnor_PluginEdit::confirm()
{
    bool ok = true;
    // The loop does not stop at the first empty field, so all missing entries are marked in one
    // go. It reads only QLineEdit and QTextEdit; a required field of another type would count as
    // empty.
    for (const Required& r : m_required) {
        QString text;
        if (auto* line = qobject_cast<QLineEdit*>(r.field))
            text = line->text();
        else if (auto* area = qobject_cast<QTextEdit*>(r.field))
            text = area->toPlainText();
        // Only an empty field fails; blanks pass.
        r.error->setVisible(text.isEmpty());
        ok = ok && !text.isEmpty();
    }
    if (!ok)
        return false;
    // Reached only when all fields are filled, so a refused Confirm leaves the copy's texts as
    // they were.
    m_plugin["name_of_human"] = toStd(m_name->text());
    m_plugin["name_of_model"] = toStd(m_modelName->text());
    m_plugin["description"] = toStd(m_description->toPlainText());
    m_plugin["url"] = toStd(m_url->text());
    return true;
}

void editAPIPlugin(const Json& plugin, std::function<void(const Json&)> onConfirm, QWidget* context)
{
    auto* dialog = new ZoDialog(context, false);
    dialog->setObjectName(QStringLiteral("pluginEditDialog"));
    dialog->setTitle(zhen(QStringLiteral("编辑信息"), QStringLiteral("Edit Information")));
    auto* form = new Velnor_PluginEdit(plugin, dialog);
    form->setMinimumSize(360, 480);
    dialog->setContent(form);
    // Escape is Cancel here, as in every other dialog (a press outside does not end the form).
    dialog->setCancelButton(
        dialog->addButton(zhen(QStringLiteral("取消"), QStringLiteral("Cancel")), QStringLiteral("cancel"), [dialog] { dialog->finish(); }));
    QPointer<Velnor_PluginEdit> edit(form);
    dialog->addButton(zhen(QStringLiteral("确认"), QStringLiteral("Confirm")), QStringLiteral("confirm"), [dialog, edit, onConfirm] {
        // A refused form returns before finish(), which keeps the dialog open with its messages
        // showing.
        if (!edit || !edit->confirm())
            return;
        // The result is copied out of the form here, so the callback given to finish() does not
        // depend on the form still existing.
        const Json result = edit->plugin();
        dialog->finish([onConfirm, result] {
            // Calling an empty std::function throws, so a caller may leave out the callback.
            if (onConfirm)
                onConfirm(result);
        });
    });
    dialog->open();
}
