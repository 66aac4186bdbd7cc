/*
 * Lets a user edit one bot's settings, and turns the form into the JSON map sent to the service.
 * readBot copies the bot's map into member fields once; user actions then change those fields, and
 * rebuild() shows them again in the widgets. Texts typed into the edit fields stay in the widgets
 * until buildRequest reads them. Uploads, the tool picker and saving are coroutines on the same
 * object, so they check a QPointer after a wait before touching members. The bot map is shared
 * with the caller, and the form writes just the logo and a new bot's id into it.
 */
#include "af_bot_design_config.h"
#include "af_form_column.h"
#include "af_publication.h"
#include "af_bots.h"

#include "workspace/zo_add_actions.h"
#include "service/zo_api.h"
#include "workspace/zo_strings_list.h"
#include "kit/zo_busy.h"
#include "kit/zo_avatar.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_overlay.h"
#include "kit/zo_common_toast.h"
#include "kit/zo_picked_file_ui.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "kit/zo_icons.h"
#include "service/zo_log.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_progress_ring.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using velnor::print;

namespace af_bot_config_detail {

// A flag of the bot map: on when it equals 1.
bool flagOn(const Json& bot, const char* key)
{
    // Only a JSON number counts: 1 and 1.0 are on, while true, the string "1" and a missing key
    // are off.
    auto it = bot.find(key);
    return it != bot.end() && it->is_number() && it->get<double>() == 1;
}

// Returns a reference into the bot map, so the map must outlive its use. A missing key or a value
// that is not an array gives a shared empty array, which lets callers loop without a check.
const Json& listOf(const Json& bot, const char* key)
{
    static const Json empty = Json::array();
    auto it = bot.find(key);
    return (it != bot.end() && it->is_array()) ? *it : empty;
}

QString uploadFailed()
{
    return zhen(QStringLiteral("上传文件失败"), QStringLiteral("File upload failed"));
}

// The fixed height follows the font: with a line spacing of 16 pixels it is 16 * 3 + 14 = 62. The
// 14 is added on top of the three lines.
QPlainTextEdit* threeLines(QWidget* parent, const QString& objectName)
{
    auto* edit = new QPlainTextEdit(parent);
    edit->setObjectName(objectName);
    edit->setFixedHeight(edit->fontMetrics().lineSpacing() * 3 + 14);
    return edit;
}

}  // namespace af_bot_config_detail

using namespace af_bot_config_detail;

// Builds the widgets first, then reads the bot and draws the state. A null bot is replaced by an
// empty map, so m_bot can be dereferenced everywhere in the class.
Velnor_BotDesignerConfig::Velnor_BotDesignerConfig(Velnor_API* api, std::shared_ptr<Json> bot,
                                                   std::function<void(const Json&)> onCreated, QWidget* parent)
    : QWidget(parent), m_api(api), m_bot(bot ? std::move(bot) : std::make_shared<Json>(Json::object())),
      m_onCreated(std::move(onCreated)), m_logoProgress(std::make_shared<ZoValueNotifier>()),
      m_fileProgress(std::make_shared<ZoValueNotifier>())
{
    setObjectName(QStringLiteral("Velnor_BotDesignerConfig"));
    // A map that holds something other than an object is reset in place, which the other holders
    // of the pointer see too. The key lookups and writes below need an object.
    if (!m_bot->is_object())
        *m_bot = Json::object();
    const AfFormColumn body = afFormColumn(this);
    QWidget* host = body.host;
    QVBoxLayout* column = body.column;
    // The bottom margin of 72 equals the save button's height of 56 plus its distance of 16 from
    // the lower edge, so the end of the column can scroll clear of the floating button.
    column->setContentsMargins(12, 0, 12, 72);

    // Logo
    m_logo = new QStackedWidget(host);
    m_logo->setObjectName(QStringLiteral("botLogoArea"));
    m_logo->setFixedSize(64, 64);
    m_logoAdd = new QToolButton(m_logo);
    m_logoAdd->setObjectName(QStringLiteral("logoAdd"));
    m_logoAdd->setIcon(zoIcon(ZoIcon::Add));
    m_logoAdd->setIconSize(QSize(64, 64));
    m_logoAdd->setAutoRaise(true);
    m_logoImage = new ZoAvatar(64, m_logo);
    m_logoImage->setObjectName(QStringLiteral("logoImage"));
    m_logoImage->setCursor(Qt::PointingHandCursor);
    auto* ring = new ProgressIndicatorWidget(m_logoProgress, m_logo);
    ring->setObjectName(QStringLiteral("logoProgress"));
    // The order of these three pages is fixed by rebuild(), which picks them by number: 0 is the
    // add button, 1 the picture, 2 the progress ring.
    m_logo->addWidget(m_logoAdd);
    m_logo->addWidget(m_logoImage);
    m_logo->addWidget(ring);
    connect(m_logoAdd, &QToolButton::clicked, this, [this] { velnor::startTask(uploadlogo()); });
    // A transparent button laid over the whole 64 by 64 picture takes the clicks, so a present
    // logo can be replaced the same way as a missing one is added.
    auto* logoTap = new QToolButton(m_logoImage);
    logoTap->setObjectName(QStringLiteral("logoTap"));
    logoTap->setFixedSize(64, 64);
    logoTap->setStyleSheet(QStringLiteral("QToolButton{background:transparent;border:none;}"));
    connect(logoTap, &QToolButton::clicked, this, [this] { velnor::startTask(uploadlogo()); });
    column->addWidget(m_logo, 0, Qt::AlignHCenter);

    auto caption = [host, column](const QString& text) { column->addWidget(new QLabel(text, host)); };
    caption(QStringLiteral("名称"));
    m_name = new QLineEdit(host);
    m_name->setObjectName(QStringLiteral("botNameField"));
    column->addWidget(m_name);
    caption(QStringLiteral("描述"));
    m_description = new QLineEdit(host);
    m_description->setObjectName(QStringLiteral("botDescriptionField"));
    column->addWidget(m_description);
    caption(QStringLiteral("角色设定"));
    m_instructions = threeLines(host, QStringLiteral("botInstructionsField"));
    column->addWidget(m_instructions);

    // The check box gets the address of its flag; the flag is a member of this form, so it lives
    // as long as the connection that writes to it.
    m_openingCheck = addCheck(QStringLiteral("设置开场白"), QStringLiteral("openingLineCheck"), &m_openingLineOn);
    column->addWidget(m_openingCheck);
    m_openingLine = threeLines(host, QStringLiteral("openingLineField"));
    m_openingLine->setPlaceholderText(QStringLiteral("开场白"));
    column->addWidget(m_openingLine);

    QPointer<Velnor_BotDesignerConfig> self(this);
    m_suggestionsCheck = addCheck(QStringLiteral("预设问题"), QStringLiteral("suggestionsCheck"), &m_suggestionsOn);
    column->addWidget(m_suggestionsCheck);
    // The three callbacks are add, edit and delete. The file and tool lists below pass an empty
    // edit callback, since their rows can just be added or removed.
    m_suggestionRows = new StringListView(
        new StringListViewController({}, this), QStringLiteral("开场白建议"), [this] { addSuggestion(); },
        [this](const QString& t) { editSuggestion(t); }, [this](const QString& t) { deleteSuggestion(t); }, host);
    m_suggestionRows->setObjectName(QStringLiteral("suggestionRows"));
    m_suggestionsBox = listBox(m_suggestionRows, 0, false);
    column->addWidget(m_suggestionsBox);

    m_knowledgeCheck = addCheck(QStringLiteral("使用知识库"), QStringLiteral("knowledgeCheck"), &m_knowledgeOn);
    column->addWidget(m_knowledgeCheck);
    m_fileRows = new StringListView(
        new StringListViewController({}, this), QStringLiteral("文件"), [this] { velnor::startTask(addKnowledgeFile()); }, {},
        [this](const QString& t) { deleteKnowledgeFile(t); }, host);
    m_fileRows->setObjectName(QStringLiteral("fileRows"));
    m_filesStack = new QStackedWidget(host);
    // Page 0 is the file list and page 1 the ring. rebuild() relies on this order when an upload
    // starts or ends.
    m_filesStack->addWidget(m_fileRows);
    // The ring sits in a host widget because a stack stretches its pages to its own size; the
    // layout inside keeps the ring 40 by 40 and centred.
    auto* fileRingHost = new QWidget(m_filesStack);
    auto* fileRingLayout = new QHBoxLayout(fileRingHost);
    fileRingLayout->setContentsMargins(0, 0, 0, 0);
    auto* fileRing = new ProgressIndicatorWidget(m_fileProgress, fileRingHost);
    fileRing->setObjectName(QStringLiteral("fileProgress"));
    fileRing->setFixedSize(40, 40);
    fileRingLayout->addWidget(fileRing, 0, Qt::AlignCenter);
    m_filesStack->addWidget(fileRingHost);
    m_filesBox = m_filesStack;
    column->addWidget(m_filesBox);

    m_webCheck = addCheck(QStringLiteral("使用联网搜索"), QStringLiteral("webSearchCheck"), &m_webSearchOn);
    column->addWidget(m_webCheck);
    m_codeCheck = addCheck(QStringLiteral("使用代码解释器"), QStringLiteral("codeInterpreterCheck"), &m_codeInterpreterOn);
    column->addWidget(m_codeCheck);
    m_toolsCheck = addCheck(QStringLiteral("使用工具"), QStringLiteral("toolsCheck"), &m_toolsOn);
    column->addWidget(m_toolsCheck);
    m_toolRows = new StringListView(
        new StringListViewController({}, this), QStringLiteral("工具"), [this] { velnor::startTask(addTool()); }, {},
        [this](const QString& t) { deleteTool(t); }, host);
    m_toolRows->setObjectName(QStringLiteral("toolRows"));
    m_toolsBox = listBox(m_toolRows, 0, false);
    column->addWidget(m_toolsBox);

    m_switches = afPublicationRow(host, column);
    // Connected to clicked, which Qt emits for the user's action but not for setChecked, so
    // showing the state in the switches does not call back into these slots.
    connect(m_switches.publish, &QCheckBox::clicked, this, &Velnor_BotDesignerConfig::setPublished);
    connect(m_switches.makePublic, &QCheckBox::clicked, this, &Velnor_BotDesignerConfig::setPublic);
    column->addStretch();

    // A child of the form itself and in no layout, so it floats over the scrolled column.
    // placeSave() has to position it by hand.
    m_save = new QToolButton(this);
    m_save->setObjectName(QStringLiteral("saveBot"));
    m_save->setIconSize(QSize(28, 28));
    m_save->setFixedSize(56, 56);
    m_save->setToolTip(QStringLiteral("保存"));
    m_save->setCursor(Qt::PointingHandCursor);
    // The icon in the page's colour on the colour of a page's own action (white on red; in dark,
    // near-black on the accent's light shade, since the selected grey is the look of a disabled
    // button there).
    zo_theme::follow(m_save, [b = m_save] {
        b->setIcon(zoIcon(ZoIcon::Save, &zo_theme_color::background));
        b->setStyleSheet(QStringLiteral("QToolButton{background:%1;border-radius:28px;}QToolButton:disabled{background:#9e9e9e;}")
                             .arg(zo_theme::actionText().name()));
    });
    connect(m_save, &QToolButton::clicked, this, &Velnor_BotDesignerConfig::save);

    // Set here as a default that a caller can replace before an upload starts. The extensions png
    // and jpg become the name filter "*.png *.jpg".
    pickFile = [this](QString title, QStringList extensions) -> QCoro::Task<QString> {
        QStringList patterns;
        for (const QString& e : extensions)
            patterns << QStringLiteral("*.") + e;
        auto* dlg = new QFileDialog(this, title);
        dlg->setObjectName(QStringLiteral("botFileDialog"));
        dlg->setFileMode(QFileDialog::ExistingFile);
        dlg->setNameFilter(patterns.join(QLatin1Char(' ')));
        return chosenPath(dlg);
    };
    pickTool = [this]() { return selectAction(m_api, this); };

    // Both calls come last because they use the widgets made above, down to the publication
    // switches and the save button. readBot fills the fields that rebuild then shows.
    readBot();
    rebuild();
}

namespace {
// Shows the form's current texts in one of its lists.
void showBotFormTexts(StringListView* view, const QStringList& texts)
{
    if (StringListViewController* c = view->controller())
        c->value = texts;
    view->redraw();
}
}  // namespace

// Links a check box to one bool of the form: a click stores the new value and redraws, which shows
// or hides the section that depends on it. Using clicked rather than toggled matters, as rebuild()
// calls setChecked and would otherwise be entered again from within itself.
QCheckBox* Velnor_BotDesignerConfig::addCheck(const QString& text, const QString& objectName, bool* flag)
{
    auto* check = new QCheckBox(text, this);
    check->setObjectName(objectName);
    connect(check, &QCheckBox::clicked, this, [this, flag](bool on) {
        *flag = on;
        rebuild();
    });
    return check;
}

// The box is the list view itself, so the height and visibility that rebuild() sets on a box act
// directly on its rows.
QWidget* Velnor_BotDesignerConfig::listBox(StringListView* rows, int, bool)
{
    return rows;
}

// Meant to run once, from the constructor: the lists are appended to without being cleared, so a
// second call would double the suggestions, files and tools.
void Velnor_BotDesignerConfig::readBot()
{
    const Json& bot = *m_bot;
    // Decided here and kept in a field, because a logo upload later puts a key into the map and an
    // unsaved bot would no longer look empty.
    m_isNew = bot.empty();
    m_name->setText(jsonValueText(bot, "name"));
    m_description->setText(jsonValueText(bot, "description"));
    m_instructions->setPlainText(jsonValueText(bot, "instructions"));
    const QString starters = jsonValueText(bot, "starters");
    // Blank text means no opening line. buildRequest sends a single space when the box is off, and
    // trimming it here reads it back as off.
    m_openingLineOn = !starters.trimmed().isEmpty();
    if (m_openingLineOn)
        m_openingLine->setPlainText(starters);
    // An entry may be an object with a startertext or a plain string, the form that buildRequest
    // writes. An entry of another kind becomes an empty text, so the row count still matches the
    // list.
    for (const Json& s : listOf(bot, "starterlist"))
        m_suggestionTexts << (s.is_object() ? jsonValueText(s, "startertext") : (s.is_string() ? toQString(s.get<std::string>()) : QString()));
    // The check box follows the list and not the "suggestions" number that buildRequest also
    // sends.
    m_suggestionsOn = !listOf(bot, "starterlist").empty();
    m_knowledgeOn = flagOn(bot, "knowledge");
    // Records and names are appended in step, so the same index means the same file in both lists.
    // deleteKnowledgeFile depends on that.
    for (const Json& f : listOf(bot, "files")) {
        m_knowledgeFiles.push_back(f);
        m_knowledgeFileNames << jsonValueText(f, "file_name");
    }
    m_webSearchOn = flagOn(bot, "websearching");
    m_codeInterpreterOn = flagOn(bot, "codeinterpreter");
    m_toolsOn = !listOf(bot, "actions").empty();
    for (const Json& a : listOf(bot, "actions")) {
        // Inside the form a tool has the keys id, name and type; plugin_id is renamed here and
        // restored in buildRequest. The is_object test comes first because value() throws on a
        // JSON value that is not an object.
        m_tools.push_back(Json{{"id", a.is_object() ? a.value("plugin_id", Json()) : Json()},
                               {"name", a.is_object() ? a.value("name", Json("")) : Json("")},
                               {"type", a.is_object() ? a.value("type", Json("")) : Json("")}});
        // The row text is built from type and name, for example "[flow]-Summary", in the same
        // pattern as addTool uses. It is also the key by which deleteTool finds the row, at the
        // index shared with m_tools.
        m_toolTexts << QStringLiteral("[") + jsonValueText(a, "type") + QStringLiteral("]-") + jsonValueText(a, "name");
    }
    m_publishType = jsonValueText(bot, "type");
}

// Makes the widgets match the fields; a method that changes a field calls it afterwards. It leaves
// the name, description, instructions and opening line texts alone, so a redraw in the middle of
// typing loses nothing.
void Velnor_BotDesignerConfig::rebuild()
{
    // Logo: the ring while it uploads, the add icon while the bot has none, else the picture.
    if (m_logoUploading) {
        m_logo->setCurrentIndex(2);
    } else if (!m_bot->contains("logo")) {
        m_logo->setCurrentIndex(0);
    } else {
        m_logoImage->setUrl(AIFlow_Botsmanager::logoUrl(m_api, *m_bot));
        m_logo->setCurrentIndex(1);
    }
    m_openingCheck->setChecked(m_openingLineOn);
    m_openingLine->setVisible(m_openingLineOn);
    m_suggestionsCheck->setChecked(m_suggestionsOn);
    showBotFormTexts(m_suggestionRows, m_suggestionTexts);
    // Each row adds 25 pixels to a base of 50, so three suggestions give 25 * 3 + 50 = 125.
    m_suggestionsBox->setFixedHeight(25 * int(m_suggestionTexts.size()) + 50);
    m_suggestionsBox->setVisible(m_suggestionsOn);
    m_knowledgeCheck->setChecked(m_knowledgeOn);
    showBotFormTexts(m_fileRows, m_knowledgeFileNames);
    m_filesStack->setCurrentIndex(m_fileUploading ? 1 : 0);
    // During an upload the ring page needs just 50 pixels, whatever the number of files; the list
    // height comes back with the redraw that ends the upload.
    m_filesBox->setFixedHeight(m_fileUploading ? 50 : 25 * int(m_knowledgeFileNames.size()) + 50);
    m_filesBox->setVisible(m_knowledgeOn);
    m_webCheck->setChecked(m_webSearchOn);
    m_codeCheck->setChecked(m_codeInterpreterOn);
    m_toolsCheck->setChecked(m_toolsOn);
    showBotFormTexts(m_toolRows, m_toolTexts);
    m_toolsBox->setFixedHeight(25 * int(m_toolTexts.size()) + 50);
    m_toolsBox->setVisible(m_toolsOn);
    m_switches.show(m_publishType);
    m_save->setEnabled(!m_saving);
    placeSave();
}

// Puts the button 20 pixels from the right edge and 16 from the bottom: in a form of 800 by 600
// the 56 pixel button goes to x 724, y 528. Raising it keeps it above the scrolled column.
void Velnor_BotDesignerConfig::placeSave()
{
    m_save->move(width() - m_save->width() - 20, height() - m_save->height() - 16);
    m_save->raise();
}

void Velnor_BotDesignerConfig::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeSave();
}

void Velnor_BotDesignerConfig::setPublished(bool on)
{
    m_publishType = afStateAfterPublish(on);
    print(QStringLiteral("发布onchange"));
    rebuild();
}

// Unlike setPublished, this needs the present state as well as the switch, because the new state
// is derived from both. The redraw then shows the result in both switches.
void Velnor_BotDesignerConfig::setPublic(bool on)
{
    m_publishType = afStateAfterPublic(m_publishType, on);
    print(QStringLiteral("发布onchange"));
    rebuild();
}

// Shared by the three delete actions. They pass callbacks that hold a plain this, so onConfirm may
// run only after the QPointer shows that the form still exists. The redraw follows the change, and
// any other answer leaves the lists as they are.
void Velnor_BotDesignerConfig::confirmDelete(const QString& text, std::function<void()> onConfirm)
{
    QPointer<Velnor_BotDesignerConfig> self(this);
    ShowMessage(QStringLiteral("确认"), text, true, [self, onConfirm](int result) {
        if (self && result == MessageResult::Confirm) {
            onConfirm();
            self->rebuild();
        }
    }, this);
}

// Cancelling or confirming an empty text adds nothing. Equal texts are accepted as separate rows.
void Velnor_BotDesignerConfig::addSuggestion()
{
    QPointer<Velnor_BotDesignerConfig> self(this);
    InputMessage(QStringLiteral("添加开场白建议"), QString(), [self](bool ok, const QString& text) {
        if (!self || !ok || text.isEmpty())
            return;
        self->m_suggestionTexts << text;
        self->rebuild();
    }, this);
}

void Velnor_BotDesignerConfig::editSuggestion(const QString& old)
{
    QPointer<Velnor_BotDesignerConfig> self(this);
    InputMessage(QStringLiteral("添加开场白建议"), old, [self, old](bool ok, const QString& text) {
        if (!self || !ok || text == old)
            return;
        // The position is looked up when the dialog is answered, since the list may have changed
        // while it was open. A text that is gone by then is not replaced; among equal texts the
        // first one is.
        const int at = int(self->m_suggestionTexts.indexOf(old));
        if (at >= 0)
            self->m_suggestionTexts[at] = text;
        self->rebuild();
    }, this);
}

void Velnor_BotDesignerConfig::deleteSuggestion(const QString& text)
{
    confirmDelete(QStringLiteral("是否确定删除开场白建议-") + text, [this, text] {
        const int at = int(m_suggestionTexts.indexOf(text));
        if (at >= 0)
            m_suggestionTexts.removeAt(at);
    });
}

// Removes the name and the record at the same index, so the two lists stay in step. With equal
// names the first is taken, and a name that is no longer listed changes nothing.
void Velnor_BotDesignerConfig::deleteKnowledgeFile(const QString& name)
{
    confirmDelete(QStringLiteral("是否删除文件-") + name, [this, name] {
        const int at = int(m_knowledgeFileNames.indexOf(name));
        if (at < 0)
            return;
        m_knowledgeFileNames.removeAt(at);
        if (at < int(m_knowledgeFiles.size()))
            m_knowledgeFiles.erase(m_knowledgeFiles.begin() + at);
    });
}

void Velnor_BotDesignerConfig::deleteTool(const QString& text)
{
    confirmDelete(QStringLiteral("是否删除工具-") + text, [this, text] {
        const int at = int(m_toolTexts.indexOf(text));
        if (at < 0)
            return;
        m_toolTexts.removeAt(at);
        // The bound is tested before the erase because erasing at or past the end of a JSON array
        // is invalid.
        if (at < int(m_tools.size()))
            m_tools.erase(m_tools.begin() + at);
    });
}

// The parameters are taken by value so that they live in the coroutine frame across the waits. The
// flag pointer is different: it points into the form, so it is not touched after a wait until self
// has been checked.
QCoro::Task<> Velnor_BotDesignerConfig::pickAndUpload(QStringList extensions, qint64 bound, bool* uploading,
                                                      std::shared_ptr<ZoValueNotifier> progress,
                                                      std::function<void(const Json&)> onUploaded)
{
    QPointer<Velnor_BotDesignerConfig> self(this);
    if (*uploading)
        co_return;
    const QString title = zhen(QStringLiteral("选择文件"), QStringLiteral("Select File"));
    QCoro::Task<QString> picking = pickFile(title, extensions);
    const QString path = co_await std::move(picking);
    if (!self || path.isEmpty())
        co_return;
    // Tested a second time because two choosers can be open at once: both passed the first test,
    // and the one answered later must not start a second upload over the running one.
    if (*uploading)
        co_return;
    *uploading = true;
    progress->setValue(0);
    rebuild();
    // The file is looked at on a worker while its upload shows as begun.
    QCoro::Task<bool> checking = zoCheckPickedFile(this, path, bound);
    const bool readable = co_await std::move(checking);
    if (!self)
        co_return;
    if (!readable) {
        *uploading = false;
        rebuild();
        co_return;
    }
    // The callback owns a share of the notifier and does not refer to the form, so progress
    // reported after the form has closed still has a valid target.
    Velnor_API::Progress onProgress = [progress](double f) { progress->setValue(f); };
    const QString name = QFileInfo(path).fileName();
    const Json result = co_await m_api->botuploadfile(name, path, onProgress);
    if (!self)
        co_return;
    // An empty result counts as a failed upload, and onUploaded is not called, so the lists and
    // the logo stay as they were. Either way the flag is cleared before the redraw, or the ring
    // would remain.
    if (result.empty())
        ShowToast(uploadFailed(), this);
    else
        onUploaded(result);
    *uploading = false;
    rebuild();
}

// The new logo goes straight into the shared map, before any save, and the redraw at the end of
// the upload shows it. A result without file_path keeps the old picture.
QCoro::Task<> Velnor_BotDesignerConfig::uploadlogo()
{
    const QStringList extensions{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("webp"), QStringLiteral("gif"),
                                 QStringLiteral("bmp")};
    return pickAndUpload(extensions, velnor::kPickedPictureBytes, &m_logoUploading, m_logoProgress, [this](const Json& result) {
        if (!result.contains("file_path"))
            return;
        // Keeps just the last part of the stored path: "data/x/cat.png" becomes
        // "/botfile/cat.png". A path without a slash is used whole.
        const QString stored = jsonValueText(result, "file_path");
        (*m_bot)["logo"] = toStd(QStringLiteral("/botfile/") + stored.split(QLatin1Char('/')).last());
    });
}

QCoro::Task<> Velnor_BotDesignerConfig::addKnowledgeFile()
{
    const QStringList extensions{QStringLiteral("pdf"), QStringLiteral("docx"), QStringLiteral("pptx")};
    // Documents go in pieces: any size.
    return pickAndUpload(extensions, velnor::kNoPickedBound, &m_fileUploading, m_fileProgress, [this](const Json& result) {
        // The whole upload result is kept, but buildRequest sends just its file_name and
        // file_path. The name is added in the same step to keep both lists aligned.
        m_knowledgeFiles.push_back(result);
        m_knowledgeFileNames << jsonValueText(result, "file_name");
    });
}

// Appends the chosen tool to m_tools and its row text to m_toolTexts together. A cancelled choice
// gives an empty map and changes nothing.
QCoro::Task<> Velnor_BotDesignerConfig::addTool()
{
    QPointer<Velnor_BotDesignerConfig> self(this);
    QCoro::Task<Json> picking = pickTool();
    const Json chosen = co_await std::move(picking);
    if (!self || !chosen.is_object() || chosen.empty())
        co_return;
    print(jsonValueText(chosen, "id"));
    // This key tells the two kinds apart: an entry that has it is stored as a plugin under that
    // name, any other as a flow under its "name".
    if (chosen.contains("name_of_human")) {
        m_toolTexts << QStringLiteral("[plugin]-") + jsonValueText(chosen, "name_of_human");
        m_tools.push_back(Json{{"id", chosen.value("id", Json())}, {"name", chosen.value("name_of_human", Json(""))}, {"type", "plugin"}});
        print(QStringLiteral("api plugin !"));
    } else {
        m_toolTexts << QStringLiteral("[flow]-") + jsonValueText(chosen, "name");
        m_tools.push_back(Json{{"id", chosen.value("id", Json())}, {"name", chosen.value("name", Json(""))}, {"type", "flow"}});
        print(QStringLiteral("flow !"));
    }
    rebuild();
}

// Starts from a copy of the bot's map, so keys the form does not edit, such as the id, are sent
// back unchanged. A section that is switched off is sent as an empty list with its number at 0,
// while the form keeps the entries and shows them again when the box is ticked.
Json Velnor_BotDesignerConfig::buildRequest() const
{
    Json map = *m_bot;
    if (!map.is_object())
        map = Json::object();
    map["name"] = toStd(m_name->text());
    map["description"] = toStd(m_description->text());
    map["instructions"] = toStd(m_instructions->toPlainText());
    map["starters"] = m_openingLineOn ? toStd(m_openingLine->toPlainText()) : std::string(" ");
    map["starterlist"] = Json::array();
    if (m_suggestionsOn) {
        map["suggestions"] = 1;
        for (const QString& s : m_suggestionTexts)
            map["starterlist"].push_back(toStd(s));
    } else {
        map["suggestions"] = 0;
    }
    map["files"] = Json::array();
    if (m_knowledgeOn) {
        for (const Json& f : m_knowledgeFiles)
            map["files"].push_back(Json{{"file_name", f.is_object() ? f.value("file_name", Json("")) : Json("")},
                                        {"file_path", f.is_object() ? f.value("file_path", Json("")) : Json("")}});
        map["knowledge"] = 1;
    } else {
        map["knowledge"] = 0;
    }
    map["websearching"] = m_webSearchOn ? 1 : 0;
    map["codeinterpreter"] = m_codeInterpreterOn ? 1 : 0;
    map["actions"] = Json::array();
    if (m_toolsOn)
        for (const Json& t : m_tools)
            map["actions"].push_back(Json{{"plugin_id", t.value("id", Json())}, {"name", t.value("name", Json(""))}, {"type", t.value("type", Json(""))}});
    map["type"] = toStd(m_publishType);
    // The default picture goes into the copy alone. m_bot stays without a logo, so rebuild() goes
    // on showing the add icon.
    if (!map.contains("logo"))
        map["logo"] = "img/bot.png";
    return map;
}

void Velnor_BotDesignerConfig::save()
{
    // One save at a time: a second press while the first runs would create the bot twice.
    if (m_saving)
        return;
    // A QCoro task runs at once up to its first wait, so m_saving is normally set before this call
    // returns. The callback clears the flag again at the end of the task, provided the form still
    // exists.
    velnor::startTask(saveBots(), [self = QPointer<Velnor_BotDesignerConfig>(this)] {
        if (self) {
            self->m_saving = false;
            self->rebuild();
        }
    });
    rebuild();
}

// Sends the form, reports the outcome in a toast and, for a new bot, takes over the id it was
// given. It has its own m_saving test because it is public and can be called without save().
QCoro::Task<> Velnor_BotDesignerConfig::saveBots()
{
    QPointer<Velnor_BotDesignerConfig> self(this);
    if (m_saving)
        co_return;
    m_saving = true;
    // Lives in the coroutine frame, so the mark stays until saveBots ends, including the early
    // returns.
    const ZoBusyMark busy(m_save);
    rebuild();
    print(jsonText(m_tools));
    // Built before the wait, so edits made while the request is under way are not part of it.
    Json request = buildRequest();
    print(jsonText(request));
    const Json result = co_await m_api->updatebot(request);
    if (!self)
        co_return;
    // Needs an object whose "result" is the JSON value true. A missing key falls back to false,
    // and the number 1 does not equal true in this comparison.
    const bool saved = result.is_object() && !result.empty() && result.value("result", Json(false)) == Json(true);
    if (saved) {
        ShowToast(zhen(QStringLiteral("保存BOT成功"), QStringLiteral("Bot saved successfully")), this);
        if (m_isNew) {
            // With the id in the shared map, the next buildRequest carries it and names this bot.
            // The sent request was built before the id existed, so it gets the id too before
            // onCreated sees it. Clearing m_isNew keeps later saves from calling onCreated again.
            const Json id = result.value("id", Json());
            (*m_bot)["id"] = id;
            request["id"] = id;
            m_isNew = false;
            if (m_onCreated)
                m_onCreated(request);
        }
        const QString own;
        // The save button stays disabled until this list has been fetched as well, because
        // m_saving is cleared further down.
        co_await m_api->getbotlist(own);
        if (!self)
            co_return;
    } else {
        ShowToast(zhen(QStringLiteral("保存BOT失败"), QStringLiteral("Failed to save bot")), this);
    }
    m_saving = false;
    rebuild();
}
