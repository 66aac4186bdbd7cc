#include "zo_chat_right.h"
#include "state/root_state.h"

#include "smartchat/zo_chat_state.h"
#include "service/zo_api.h"
#include "kit/zo_busy.h"
#include "kit/zo_common_controls.h"
#include "kit/zo_box_look.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "service/zo_log.h"
#include "kit/zo_cached_picture.h"
#include "kit/zo_pictures.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_icons.h"
#include "kit/zo_bottom_follow.h"
#include "kit/zo_lazy_list.h"
#include "markdown/zo_markdown_view.h"
#include "kit/zo_progress.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <cmath>
#include <string_view>
#include <QVBoxLayout>

using velnor::print;

namespace {

// An export runs to its end; its result is shown by the export itself.
QCoro::Task<> awaitChatExport(QCoro::Task<bool> exporting)
{
    co_await std::move(exporting);
}

QFont boldSmall(const QFont& base)
{
    QFont f = base;
    f.setPointSize(10);
    f.setBold(true);
    return f;
}

QLabel* iconLabel(ZoIcon glyph, int size, QWidget* parent)
{
    auto* l = new QLabel(parent);
    zoShowIcon(l, glyph, size);
    l->setFixedSize(size, size);
    return l;
}

// The user's question: as wide as its longest line needs, up to its maximum width, and then
// wrapped; its height follows the width it gets.
class QuestionLabel : public QLabel {
public:
    using QLabel::QLabel;
    static constexpr int kPadding = 8;

    QSize sizeHint() const override
    {
        ensurePolished();
        // Selectable text is laid out by a text document, whose advances can run a pixel or two
        // past the font metrics' whole-pixel ones: measure the way it lays out.
        QTextDocument doc;
        doc.setDefaultFont(font());
        doc.setDocumentMargin(0);
        doc.setPlainText(text());
        const int longest = int(std::ceil(doc.idealWidth()));
        const int w = qMin(longest + 2 * kPadding + kSlack, maximumWidth());
        return QSize(w, heightForWidth(w));
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
    int heightForWidth(int w) const override
    {
        ensurePolished();
        QTextDocument doc;
        doc.setDefaultFont(font());
        doc.setDocumentMargin(0);
        doc.setPlainText(text());
        doc.setTextWidth(qMax(1, w - 2 * kPadding - kSlack));
        return int(std::ceil(doc.size().height())) + 2 * kPadding;
    }

private:
    // Room for the text document's own margins inside the label.
    static constexpr int kSlack = 8;
};

// A record's likely height before it was ever shown, from the lengths of its lines: a list that
// shows only the records in sight places the others by it. Close is enough; a record that comes
// into sight is measured.
int estimateRecordHeight(const Json& record, int width)
{
    constexpr int kFixed = 150;     // times, icons, buttons, margins and the bubble's padding
    constexpr int kLine = 24;       // a line of text at the answers' size
    constexpr int kCodeLine = 20;   // a line of a code block
    constexpr int kCharWidth = 8;   // an average character
    const int textWidth = std::max(80, width - 120);
    const int perLine = std::max(10, textWidth / kCharWidth);
    auto lines = [perLine](std::string_view text, int& code) {
        int h = 0;
        bool fence = false;
        size_t at = 0;
        while (at <= text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string_view::npos)
                end = text.size();
            const std::string_view line = text.substr(at, end - at);
            if (line.substr(0, 3) == "```") {
                fence = !fence;
                h += kLine;
            } else if (fence) {
                code += kCodeLine;
            } else if (line.empty()) {
                h += kLine / 3;
            } else {
                // UTF-8 continuation bytes take no room of their own.
                int chars = 0;
                for (char c : line)
                    chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
                h += (1 + chars / perLine) * kLine;
            }
            at = end + 1;
        }
        return h;
    };
    int code = 0;
    auto text = [&record](const char* key) -> std::string_view {
        auto it = record.find(key);
        return it != record.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>()) : std::string_view();
    };
    return kFixed + lines(text("request"), code) + lines(text("content"), code) + code;
}

QString rounded(const QColor& bg)
{
    return QStringLiteral("background: %1; border-radius: 5px;").arg(bg.name(QColor::HexArgb));
}

}  // namespace

// ------------------------------------------------------------------------------------------------
// Input

Velnor_ChatInput::Velnor_ChatInput(QWidget* parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("chatInput"));
    setFrameShape(QFrame::NoFrame);
    setPlaceholderText(zhen(QStringLiteral("请输入问题,Shift键+回车键换行，回车发送"),
                            QStringLiteral("Please enter a question, Shift+Enter for new line, Enter to send")));
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A change of width wraps the lines anew: the box follows (after the layout, not inside it).
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fitBox(); }, Qt::QueuedConnection);
}

int Velnor_ChatInput::wantedHeight() const
{
    // The field shows every line without scrolling when it holds the laid-out lines (the last
    // with the document's margin below it), the margin above them and the one pixel it keeps
    // free under the text; its frame and the box's margins come on top.
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    qreal text = document()->documentMargin() + 1;
    for (QTextBlock b = document()->firstBlock(); b.isValid() && text <= kMaxHeight; b = b.next())
        text += layout->blockBoundingRect(b).height();
    int chrome = 2 * frameWidth();
    if (QWidget* box = parentWidget(); box && box->layout()) {
        const QMargins m = box->layout()->contentsMargins();
        chrome += m.top() + m.bottom();
    }
    return qBound(kMinHeight, int(std::ceil(text)) + chrome, kMaxHeight);
}

int Velnor_ChatInput::fitBox()
{
    const int height = wantedHeight();
    QWidget* box = parentWidget();
    if (!box)
        return height;
    // Below the maximum every line shows, so no scroll bar; at it the text scrolls.
    const Qt::ScrollBarPolicy bar = height >= kMaxHeight ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    if (verticalScrollBarPolicy() != bar)
        setVerticalScrollBarPolicy(bar);
    if (box->height() != height || box->minimumHeight() != height)
        box->setFixedHeight(height);
    return height;
}

void Velnor_ChatInput::keyPressEvent(QKeyEvent* e)
{
    // Only the main keyboard's Enter sends; the keypad's Enter reaches the field like any other key.
    if (e->key() == Qt::Key_Return && !(e->modifiers() & Qt::ShiftModifier)) {
        e->accept();
        emit submit();
        return;
    }
    if (e->key() == Qt::Key_Return) {
        e->accept();
        insertPlainText(QStringLiteral("\n"));
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

// ------------------------------------------------------------------------------------------------
// One record

Velnor_ChatRecordItem::Velnor_ChatRecordItem(Velnor_ChatState* state, int row, QWidget* parent)
    : QWidget(parent), m_state(state), m_row(row)
{
    setObjectName(QStringLiteral("chatRecord"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(8);

    // Question, at the right.
    auto* qRow = new QHBoxLayout;
    qRow->addStretch(1);
    auto* qCol = new QVBoxLayout;
    qCol->setSpacing(4);
    m_questionTime = new QLabel(this);
    m_questionTime->setFont(boldSmall(font()));
    m_questionTime->setAlignment(Qt::AlignRight);
    qCol->addWidget(m_questionTime);
    m_question = new QuestionLabel(this);
    m_question->setObjectName(QStringLiteral("question"));
    QFont questionFont = m_question->font();
    questionFont.setPixelSize(16);  // the size of the answers' text
    m_question->setFont(questionFont);
    m_question->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_question->setTextFormat(Qt::PlainText);
    m_question->setWordWrap(true);
    m_question->setTextInteractionFlags(Qt::TextSelectableByMouse);
    qCol->addWidget(m_question, 0, Qt::AlignRight);
    auto* copyQ = new Zo_IconButton(20, 20, zoIcon(ZoIcon::Copy), 16, [this] { m_state->copy(question()); }, this);
    copyQ->setObjectName(QStringLiteral("copyQuestion"));
    qCol->addWidget(copyQ, 0, Qt::AlignRight);
    qRow->addLayout(qCol);
    m_avatar = iconLabel(ZoIcon::Person, 32, this);
    m_avatar->setObjectName(QStringLiteral("avatar"));
    m_avatar->setProperty("userPicture", false);
    m_avatar->setScaledContents(true);
    qRow->addWidget(m_avatar, 0, Qt::AlignTop);
    outer->addLayout(qRow);

    // Answer, at the left.
    auto* aRow = new QHBoxLayout;
    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("answerLogo"));
    logo->setFixedSize(32, 32);
    logo->setPixmap(zoPicture(QStringLiteral("assets/images/logo.png"), 32));
    aRow->addWidget(logo, 0, Qt::AlignTop);
    auto* aCol = new QVBoxLayout;
    aCol->setSpacing(4);
    m_answerHeader = new QLabel(this);
    m_answerHeader->setObjectName(QStringLiteral("answerHeader"));
    m_answerHeader->setFont(boldSmall(font()));
    m_answerHeader->setTextFormat(Qt::RichText);
    aCol->addWidget(m_answerHeader);
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("answerBody"));
    body->setAttribute(Qt::WA_StyledBackground, true);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(8, 8, 8, 8);
    auto* progress = new ZoCircularProgress(body);
    progress->setFixedSize(24, 24);
    m_progress = progress;
    bodyLayout->addWidget(m_progress);
    m_answer = new Zo_MarkdownView(body);
    m_answer->setObjectName(QStringLiteral("answer"));
    bodyLayout->addWidget(m_answer);
    aCol->addWidget(body);
    auto* notice = new QLabel(zhen(QStringLiteral("AI生成文字，真伪自行分辨"),
                                   QStringLiteral("AI-generated text, discern authenticity yourself")),
                              this);
    notice->setFont(boldSmall(font()));
    auto* tools = new QHBoxLayout;
    tools->addWidget(notice);
    tools->addStretch(1);
    auto* copyA = new Zo_IconButton(36, 24, zoIcon(ZoIcon::Copy), 20,
                                    [this] {
                                        if (const Json* r = record())
                                            m_state->copy(jsonString(*r, "content"));
                                    },
                                    this);
    copyA->setObjectName(QStringLiteral("copyAnswer"));
    auto* del = new Zo_IconButton(24, 24, zoIcon(ZoIcon::Delete, &zo_theme_color::deleteIcon), 20, {}, this);
    del->setAction([this, del] {
        if (const Json* r = record())
            m_state->delmsg(*r, del);
    });
    del->setObjectName(QStringLiteral("deleteRecord"));
    tools->addWidget(copyA);
    tools->addWidget(del);
    aCol->addLayout(tools);
    aRow->addLayout(aCol, 1);
    outer->addLayout(aRow);
    // The bubbles and the header's colours follow a change of theme while the record shows.
    zo_theme::follow(this, [this, body, notice] {
        const zo_theme_color& theme = zo_theme::theme();
        m_question->setStyleSheet(rounded(theme.bubble) + QStringLiteral("padding: %1px;").arg(QuestionLabel::kPadding));
        body->setStyleSheet(QStringLiteral("#answerBody {") + rounded(theme.sheet) + QStringLiteral("}"));
        notice->setStyleSheet(QStringLiteral("color:%1;").arg(zo_theme::errorText().name()));
        if (!m_questionTime->text().isEmpty())
            if (const Json* r = record())
                m_answerHeader->setText(recordHeader(*r));
    });
}

void Velnor_ChatRecordItem::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The question may take the row beside the picture, less a margin at the answer's side.
    const int room = qMax(80, width() - 16 - 32 - 8 - 48);
    if (m_question->maximumWidth() != room) {
        m_question->setMaximumWidth(room);
        m_question->updateGeometry();
    }
}

void Velnor_ChatRecordItem::setUserPicture(const QPixmap& picture)
{
    if (picture.isNull())
        return;
    m_avatar->setPixmap(picture);
    m_avatar->setProperty("userPicture", true);
}

QString Velnor_ChatRecordItem::question() const
{
    return m_question->text();
}

const Json* Velnor_ChatRecordItem::record() const
{
    const Json& records = m_state->api->chatMessages;
    return records.is_array() && m_row >= 0 && size_t(m_row) < records.size() ? &records[size_t(m_row)] : nullptr;
}

void Velnor_ChatRecordItem::showAnswer(const QString& text)
{
    setWaiting(text.isEmpty());
    if (!text.isEmpty())
        m_answer->setMarkdown(text);
}

void Velnor_ChatRecordItem::setWaiting(bool waiting)
{
    // Cheap when nothing changes: a widget shown or hidden before returns at once.
    m_progress->setVisible(waiting);
    m_answer->setVisible(!waiting);
}

void Velnor_ChatRecordItem::buildchatitem(const Json& record, bool waiting)
{
    const QString time = jsonString(record, "created_time");
    m_questionTime->setText(time);
    m_question->setText(jsonString(record, "request"));
    m_answerHeader->setText(recordHeader(record));
    setWaiting(waiting);
    if (!waiting)
        m_answer->setMarkdown(jsonString(record, "content"));
}

QString Velnor_ChatRecordItem::recordHeader(const Json& record)
{
    QString header = jsonString(record, "created_time").toHtmlEscaped();
    if (record.contains("prompt_template") && record["prompt_template"].is_string())
        header += QStringLiteral(" <span style='color:%2'>【%1】</span>")
                      .arg(jsonString(record, "prompt_template").toHtmlEscaped(), zo_theme::errorText().name());
    if (record.contains("model") && record["model"].is_string())
        header += QStringLiteral(" <span style='color:%2'>%1</span>")
                      .arg(jsonString(record, "model").toHtmlEscaped(),
                           rootStore().state().theme.brightness == Brightness::Dark ? zo_theme::dark().menuIcon.name()
                                                                                   : QStringLiteral("#2e7d32"));
    return header;
}

// ------------------------------------------------------------------------------------------------
// Pane

Velnor_ChatRight::Velnor_ChatRight(Velnor_ChatState* state, QWidget* parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("chatRight"));
    setAutoFillBackground(true);
    setMinimumWidth(0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);

    m_area = new QStackedWidget(this);
    m_loading = new QWidget(m_area);
    m_loading->setObjectName(QStringLiteral("chatLoading"));
    auto* lp = new QVBoxLayout(m_loading);
    auto* progress = new ZoCircularProgress(m_loading);
    progress->setFixedSize(50, 50);
    lp->addWidget(progress, 0, Qt::AlignCenter);
    ZoLazyList::Rows rows;
    rows.make = [this](int row, QWidget* parent) -> QWidget* {
        auto* item = new Velnor_ChatRecordItem(m_state, row, parent);
        item->setUserPicture(m_userPicture);
        return item;
    };
    rows.update = [this](int row, QWidget* w) {
        const Json& records = m_state->api->chatMessages;
        if (records.is_array() && size_t(row) < records.size())
            static_cast<Velnor_ChatRecordItem*>(w)->buildchatitem(records[size_t(row)], waitsForAnswer(size_t(row)));
    };
    rows.estimate = [this](int row, int width) {
        const Json& records = m_state->api->chatMessages;
        return records.is_array() && size_t(row) < records.size() ? estimateRecordHeight(records[size_t(row)], width) : 1;
    };
    m_scroll = new ZoLazyList(std::move(rows), m_area);
    m_scroll->setObjectName(QStringLiteral("messageList"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setMaxColumnWidth(kMaxWidth);
    m_area->addWidget(m_scroll);
    m_area->addWidget(m_loading);
    layout->addWidget(m_area, 1);

    // Stop or the exports.
    m_controlRow = new QWidget(this);
    m_controlRow->setFixedHeight(40);
    m_controlRow->setMaximumWidth(kMaxWidth);
    auto* control = new QHBoxLayout(m_controlRow);
    control->setContentsMargins(0, 0, 0, 0);
    m_stop = new QPushButton(zhen(QStringLiteral("停止"), QStringLiteral("Stop")), m_controlRow);
    m_stop->setObjectName(QStringLiteral("stopButton"));
    m_stop->setFixedSize(60, 32);
    connect(m_stop, &QPushButton::clicked, this, [this] { m_state->stop(); });
    control->addWidget(m_stop, 0, Qt::AlignCenter);
    m_exports = new QWidget(m_controlRow);
    auto* ex = new QHBoxLayout(m_exports);
    ex->setContentsMargins(0, 0, 0, 0);
    m_exportMd = new QPushButton(zoIcon(ZoIcon::Download), zhen(QStringLiteral("导出markdown"), QStringLiteral("Export Markdown")),
                                 m_exports);
    m_exportMd->setObjectName(QStringLiteral("exportMarkdown"));
    m_exportMd->setFlat(true);
    zoOnPress(m_exportMd, [this] { return awaitChatExport(m_state->ExportMD()); });
    m_exportPdf = new QPushButton(zoIcon(ZoIcon::Download), zhen(QStringLiteral("导出PDF"), QStringLiteral("Export PDF")), m_exports);
    m_exportPdf->setObjectName(QStringLiteral("exportPdf"));
    m_exportPdf->setFlat(true);
    zoOnPress(m_exportPdf, [this] { return awaitChatExport(m_state->ExportPDF()); });
    ex->addStretch(1);
    ex->addWidget(m_exportMd);
    ex->addWidget(m_exportPdf);
    ex->addStretch(1);
    control->addWidget(m_exports);
    layout->addWidget(m_controlRow, 0, Qt::AlignHCenter);
    m_controlRow->setMinimumWidth(0);
    m_controlRow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // Input and send button.
    auto* inputRow = new QWidget(this);
    inputRow->setMaximumWidth(kMaxWidth);
    auto* ir = new QHBoxLayout(inputRow);
    ir->setContentsMargins(0, 0, 0, 0);
    ir->setSpacing(8);
    m_inputBox = new QFrame(inputRow);
    m_inputBox->setObjectName(QStringLiteral("inputBox"));
    auto* box = new QVBoxLayout(m_inputBox);
    box->setContentsMargins(2, 2, 2, 2);
    m_input = new Velnor_ChatInput(m_inputBox);
    box->addWidget(m_input);
    m_inputBox->setFixedHeight(Velnor_ChatInput::kMinHeight);
    ir->addWidget(m_inputBox, 1);
    m_send = new Zo_IconButton(35, 35, zoIcon(ZoIcon::Send, Qt::white), 28, [this] { sendmessage(); }, inputRow);
    m_send->setObjectName(QStringLiteral("sendButton"));
    m_send->setAutoRaise(false);
    ir->addWidget(m_send, 0, Qt::AlignBottom);
    auto* centred = new QHBoxLayout;
    centred->addStretch(0);
    centred->addWidget(inputRow, 1);
    centred->addStretch(0);
    layout->addLayout(centred);

    zo_theme::follow(this, [this] {
        const zo_theme_color& theme = zo_theme::theme();
        QPalette pal = palette();
        pal.setColor(QPalette::Window, theme.background);
        pal.setColor(QPalette::WindowText, theme.text);
        setPalette(pal);
    });
    zoSetBoxLook(m_stop, {.outline = [] { return zo_theme::theme().text; }, .radius = 5});
    zoSetBoxLook(m_inputBox, {.outline = [] { return zo_theme::theme().border; }, .radius = 5});
    zoSetBoxLook(m_send, {.fill = [] { return zo_theme::theme().accent; }, .radius = 5});
    connect(m_input, &Velnor_ChatInput::submit, this, &Velnor_ChatRight::sendmessage);
    connect(m_input, &QPlainTextEdit::textChanged, this, &Velnor_ChatRight::promptchange);
    connect(state, &Velnor_ChatState::rightChanged, this, &Velnor_ChatRight::BuildRight);
    connect(state, &Velnor_ChatState::replyStream, this, &Velnor_ChatRight::showReply);
    // The list stays at its newest end while it is there, as rows grow and come.
    m_follow = new ZoBottomFollow(m_scroll);
    connect(state, &Velnor_ChatState::scrollToEnd, this, &Velnor_ChatRight::jumpToEnd);
    BuildRight();
    velnor::startTask(loadUserPicture(this));
}

QCoro::Task<> Velnor_ChatRight::loadUserPicture(QPointer<Velnor_ChatRight> self)
{
    QCoro::Task<QPixmap> fetch = zoCachedUserPicture(self->m_state->api->avatarUrl, 32);
    const QPixmap picture = co_await std::move(fetch);
    if (!self || picture.isNull())
        co_return;
    self->m_userPicture = picture;
    // The rows made from now on show it; the ones in sight get it now.
    for (int row = 0; row < self->recordCount(); ++row)
        if (Velnor_ChatRecordItem* item = self->item(row))
            item->setUserPicture(picture);
}

bool Velnor_ChatRight::showsLoading() const
{
    return m_area->currentWidget() == m_loading;
}

int Velnor_ChatRight::recordCount() const
{
    return m_scroll->rowCount();
}

Velnor_ChatRecordItem* Velnor_ChatRight::item(int row) const
{
    return static_cast<Velnor_ChatRecordItem*>(m_scroll->rowWidget(row));
}

Zo_MarkdownView* Velnor_ChatRight::lastAnswer() const
{
    Velnor_ChatRecordItem* last = item(recordCount() - 1);
    return last ? last->answer() : nullptr;
}

void Velnor_ChatRight::sendmessage()
{
    // While an answer streams the field keeps taking text, but nothing is sent.
    if (!m_state->canSend())
        return;
    const QString text = m_input->toPlainText();
    m_input->clear();
    m_state->sendmessage(text);
    // Once more after the frame: the key that sent may still be on its way to the field.
    QTimer::singleShot(0, this, [this] {
        m_input->clear();
        BuildRight();
    });
}

void Velnor_ChatRight::promptchange()
{
    QTimer::singleShot(0, this, [this] {
        const int height = m_input->fitBox();  // 35 to 160, its frame included
        print(QString::number(height));
    });
}

void Velnor_ChatRight::jumpToEnd()
{
    m_scroll->scrollToEnd();
    m_follow->pin();
}

bool Velnor_ChatRight::waitsForAnswer(size_t row) const
{
    const Json& records = m_state->api->chatMessages;
    if (!m_state->isSending || !records.is_array() || row + 1 != records.size())
        return false;
    const Json& r = records[row];
    auto it = r.find("content");
    return it == r.end() || !it->is_string() || it->get_ref<const std::string&>().empty();
}

void Velnor_ChatRight::showReply(const QString& text)
{
    // Only the record of the reply changes while it streams; the other rows stay as they are.
    const Json& records = m_state->api->chatMessages;
    const int last = recordCount() - 1;
    if (!m_state->isSending || last < 0 || !records.is_array() || size_t(last) + 1 != records.size())
        return;  // the row of the reply comes with the next redraw
    if (Velnor_ChatRecordItem* row = item(last))
        row->showAnswer(text);
    else
        m_scroll->updateRow(last);
}

void Velnor_ChatRight::Buildchat()
{
    const Json& records = m_state->api->chatMessages;
    const size_t n = records.is_array() ? records.size() : 0;
    std::vector<RowKey> keys;
    keys.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const Json& r = records[i];
        auto id = r.find("id");
        keys.push_back({id != r.end() && id->is_number_integer() ? id->get<long long>() : Velnor_ChatState::PendingRecordId,
                        r.value("request", std::string())});
    }
    // The rows up to the first record that differs keep their widgets; a pending record that
    // took its message id is still the same record.
    size_t same = 0;
    while (same < n && same < m_keys.size() && keys[same].request == m_keys[same].request
           && (keys[same].id == m_keys[same].id || m_keys[same].id == Velnor_ChatState::PendingRecordId))
        ++same;
    if (same < m_keys.size() || n != m_keys.size())
        m_scroll->resetFrom(int(same), int(n), same == 0);  // another chat's records open at their end
    m_keys = std::move(keys);
    // The newest record's answer may have changed (an answer that ended, a failure's message).
    if (n > 0 && n - 1 < same)
        m_scroll->updateRow(int(n - 1));
}

void Velnor_ChatRight::BuildRight()
{

    const bool open = m_state->currentNodeId != -1;
    m_area->setCurrentWidget(open && m_state->isLoading ? m_loading : static_cast<QWidget*>(m_scroll));
    if (!m_state->isLoading || !open)
        Buildchat();
    m_stop->setVisible(m_state->isSending);
    m_exports->setVisible(!m_state->isSending);
    // The exports and sending need an open chat.
    m_exportMd->setEnabled(open);
    m_exportPdf->setEnabled(open);
    m_send->setEnabled(m_state->canSend());
    const int w = int(m_state->rightWidth);
    m_inputBox->setMaximumWidth(qMax(0, qMin(w > 0 ? w - 80 : 1230, 1230)));
    // While an answer streams the list and the input row take no pointer input.
    m_scroll->setAttribute(Qt::WA_TransparentForMouseEvents, m_state->isSending);
    m_send->parentWidget()->setAttribute(Qt::WA_TransparentForMouseEvents, m_state->isSending);
}
