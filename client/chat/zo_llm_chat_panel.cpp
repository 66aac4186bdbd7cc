/*
 * Shows a conversation with a bot as a scrolling column of rows above an input bar, and sends what
 * the user types, attaches or records. The conversation is a JSON array with the newest record at
 * index 0; rebuild() turns it and the attachment list into rows and tiles, so code that changes
 * either calls it afterwards. A send puts the user's record and an empty reply at the front, and
 * streamed lines then fill record 0 through onReplyLine(). A run number ties those lines to their
 * reply, and a clear raises it. Picked files and voice clips share one upload path, and a message
 * is refused while an upload runs or has failed. Coroutines hold a QPointer to their object and
 * test it after a wait, because the object can be gone by then.
 */
#include "zo_llm_chat_panel.h"

#include "build_settings.h"
#include "service/zo_api.h"
#include "chat/zo_bot_chat.h"
#include "kit/zo_busy.h"
#include "kit/zo_plain_text.h"
#include "kit/zo_common_controls.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_overlay.h"
#include "kit/zo_common_toast.h"
#include "kit/zo_picked_file_ui.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "kit/zo_icons.h"
#include "service/zo_llm_chat.h"
#include "service/zo_log.h"
#include "kit/zo_cached_picture.h"
#include "kit/zo_pictures.h"
#include "kit/zo_picture_decode.h"
#include "kit/zo_progress.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"
#include "markdown/md_config.h"
#include "state/root_state.h"
#include "velnor/audio_recorder.h"
#include "velnor/plugin_registry.h"
#include "kit/zo_audio_player.h"
#include "kit/zo_bottom_follow.h"
#include "kit/zo_bubble_text.h"
#include "markdown/zo_markdown_view.h"
#include "kit/zo_message_sendbar.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <optional>

using velnor::print;

namespace {

// Limits the message column and the input bar alike, and textBoxWidth() counts with it too, so a
// change here moves all three.
constexpr int kMaxWidth = 1280;
// Indents the time and the copy row on the picture's side. It is more than the 32 px picture and
// the 4 px spacing beside it, so both stand clear of the picture.
constexpr int kGap = 56;
// Used for the strip's fixed height and again by placeStrip() for its position. A tile is 20 less,
// which is the strip's top and bottom margin of 10 each.
constexpr int kStripHeight = 120;
constexpr int kTileWidth = 100;
// The side of an attachment's picture in the strip above the send bar.
constexpr int kAttachmentThumb = 64;

// The time is taken at the call: a reply is therefore stamped when it completes, not when it was
// asked for.
QString nowText()
{
    return botchat::formatDateTime(QDateTime::currentDateTime());
}

// Works on a copy, so the family and the other traits of the base font stay. The weight is set
// either way: a bold base comes out regular unless bold is asked for.
QFont sizedFont(const QFont& base, int pixelSize, bool bold = false)
{
    QFont f = base;
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// Read from the store at each call and not kept, so the caller gets the brightness of that moment.
bool darkMode()
{
    return rootStore().state().theme.brightness == Brightness::Dark;
}

}  // namespace

// ------------------------------------------------------------------------------------------------
// Small widgets of the panel

// A determinate progress ring.
class BotProgressRing : public QWidget {
public:
    explicit BotProgressRing(QWidget* parent) : QWidget(parent) { setFixedSize(40, 40); }
    void setValue(double v)
    {
        // A fraction outside 0 to 1 is clamped, so 1.2 draws a full ring. An unchanged value asks
        // for no repaint.
        v = qBound(0.0, v, 1.0);
        if (v != m_value) {
            m_value = v;
            update();
        }
    }
    double value() const { return m_value; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 4 px pen reaches 2 px beyond the path it follows; the inset of 3 keeps the whole
        // stroke inside the widget.
        const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
        p.setPen(QPen(QColor(0xDD, 0xDD, 0xDD), 4));
        p.drawEllipse(r);
        p.setPen(QPen(QColor(0x21, 0x96, 0xF3), 4, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. 90
        // * 16 starts at the top and the minus sign runs clockwise: a value of 0.25 gives -1440, a
        // quarter turn from twelve to three o'clock.
        p.drawArc(r, 90 * 16, -int(m_value * 360 * 16));
    }

private:
    double m_value = 0;
};

// The content of a text bubble: as wide as it was told (its text's measured width), its height
// following the width it gets.
class BotContentBox : public QWidget {
public:
    explicit BotContentBox(QWidget* parent) : QWidget(parent)
    {
        // Tells the layout around the box that its height depends on its width; without it, text
        // that wraps at a narrow width could be given too little height.
        QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
    }
    void setTargetWidth(int w)
    {
        // At least 1, so the box never gets a width of zero. The maximum keeps a wide row from
        // stretching the box beyond its text, and updateGeometry() makes the layout above ask for
        // the new size hint.
        w = qMax(1, w);
        if (w != m_width) {
            m_width = w;
            setMaximumWidth(w);
            updateGeometry();
        }
    }
    int targetWidth() const { return m_width; }
    QSize sizeHint() const override { return {m_width, heightForWidth(m_width)}; }
    // Zero lets the layout squeeze the box below its target width when the panel is narrow; the
    // text then wraps instead of forcing the column wider.
    QSize minimumSizeHint() const override { return {0, 0}; }
    bool hasHeightForWidth() const override { return true; }
    // The box's own layout gives the answer, so the spinner, the chips and the text count only
    // while they are shown. Before a layout is installed the height is 0.
    int heightForWidth(int w) const override { return layout() ? layout()->totalHeightForWidth(w) : 0; }

private:
    int m_width = 1;
};

// A tool call's label: "调用" (in English "Invoke") directly followed by the name.
static QString botToolCallLabel(const QString& name)
{
    return zhen(QStringLiteral("调用"), QStringLiteral("Invoke")) + name;
}

// One tool call: "Invoke" and its name, then a check mark or a small spinner.
class BotToolChip : public QWidget {
public:
    BotToolChip(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("toolChip"));
        setAttribute(Qt::WA_StyledBackground, true);
        setStyleSheet(QStringLiteral("#toolChip { background: #D6EAFB; border-radius: 10px; }"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 2, 6, 2);
        row->setSpacing(4);
        m_text = zoPlain(new QLabel(this));
        m_text->setObjectName(QStringLiteral("toolChipText"));
        m_text->setStyleSheet(QStringLiteral("color: #0D47A1;"));
        m_text->setFont(sizedFont(font(), 13));
        row->addWidget(m_text);
        m_check = new QLabel(this);
        m_check->setObjectName(QStringLiteral("toolChipDone"));
        m_check->setPixmap(zoIcon(ZoIcon::Check, QColor(0x2E, 0x7D, 0x32)).pixmap(14, 14));
        m_check->setFixedSize(14, 14);
        row->addWidget(m_check);
        m_spinner = new ZoCircularProgress(this);
        m_spinner->setObjectName(QStringLiteral("toolChipRunning"));
        m_spinner->setFixedSize(12, 12);
        row->addWidget(m_spinner);
    }
    // Both marks are made with the chip and one of them is shown, so a call that finishes only
    // swaps their visibility and the chip stays the same widget.
    void set(const QString& name, bool finished)
    {
        const QString text = botToolCallLabel(name);
        // rebuild() runs for every reply line; comparing first saves the label a new layout when
        // the name is the same.
        if (m_text->text() != text)
            m_text->setText(text);
        m_check->setVisible(finished);
        m_spinner->setVisible(!finished);
    }
    QString text() const { return m_text->text(); }

private:
    QLabel* m_text;
    QLabel* m_check;
    ZoCircularProgress* m_spinner;
};

// One record of the conversation. Rows are reused as long as the record keeps its sender and
// kind.
class BotMessageRow : public QWidget {
public:
    BotMessageRow(const Json& record, const QPixmap& avatar, std::function<void(const QString&)> onCopy, QWidget* parent)
        : QWidget(parent), m_onCopy(std::move(onCopy))
    {
        // Sender and kind are fixed for the life of the row, since the widgets below are chosen by
        // them. A record without a "content_type" counts as TEXT, here and in fits().
        m_src = jsonString(record, "src");
        m_type = jsonString(record, "content_type", QStringLiteral("TEXT"));
        const bool user = isUser();
        setObjectName(user ? QStringLiteral("userMessage") : QStringLiteral("botMessage"));
        const zo_theme_color& theme = zo_theme::theme();
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 12);
        column->setSpacing(2);

        // Time.
        auto* timeRow = new QHBoxLayout;
        m_time = new QLabel(this);
        m_time->setObjectName(QStringLiteral("messageTime"));
        m_time->setFont(sizedFont(font(), 12, true));
        // The time stands on the side of its speaker: the stretch comes first for the user, which
        // pushes it to the right, and last for the bot.
        if (user) {
            timeRow->addStretch(1);
            timeRow->addWidget(m_time);
            timeRow->addSpacing(kGap);
        } else {
            timeRow->addSpacing(kGap);
            timeRow->addWidget(m_time);
            timeRow->addStretch(1);
        }
        column->addLayout(timeRow);

        // Picture and content.
        auto* contentRow = new QHBoxLayout;
        contentRow->setSpacing(4);
        auto* picture = new QLabel(this);
        picture->setObjectName(user ? QStringLiteral("userPicture") : QStringLiteral("botPicture"));
        picture->setFixedSize(32, 32);
        picture->setPixmap(user ? avatar : zoPicture(QStringLiteral("assets/images/logo.png"), 32));
        m_picture = picture;
        QWidget* content = nullptr;
        // One of m_image, m_audio and m_box is set from here on, and update() picks its branch by
        // which one that is. A kind other than IMAGE and AUDIO is shown as text.
        if (m_type == QLatin1String("IMAGE")) {
            m_image = new QLabel(this);
            m_image->setObjectName(QStringLiteral("messageImage"));
            m_image->setAlignment(Qt::AlignCenter);
            content = m_image;
        } else if (m_type == QLatin1String("AUDIO")) {
            m_audioUrl = jsonString(record, "content");
            m_audio = new Zo_AudioPlayer(m_audioUrl, 160, 90, Qt::AlignCenter, this);
            m_audio->setObjectName(QStringLiteral("messageAudio"));
            content = m_audio;
        } else {
            // Three grid rows lie under each other: the spinner, the tool chips and the text.
            // update() hides the ones not in use, and a hidden widget takes no height, so the
            // bubble shrinks to what is shown.
            m_box = new BotContentBox(this);
            m_box->setObjectName(QStringLiteral("messageBox"));
            auto* grid = new QGridLayout(m_box);
            grid->setContentsMargins(0, 0, 0, 0);
            grid->setSpacing(4);
            m_spinner = new ZoCircularProgress(m_box);
            m_spinner->setObjectName(QStringLiteral("replySpinner"));
            m_spinner->setFixedSize(24, 24);
            grid->addWidget(m_spinner, 0, 0, Qt::AlignLeft);
            m_chips = new QWidget(m_box);
            m_chips->setObjectName(QStringLiteral("toolChips"));
            m_chipRow = new QHBoxLayout(m_chips);
            m_chipRow->setContentsMargins(0, 0, 0, 0);
            m_chipRow->setSpacing(4);
            // The stretch stays the last item and holds the chips to the left; update() inserts
            // new chips in front of it.
            m_chipRow->addStretch(1);
            grid->addWidget(m_chips, 1, 0);
            m_view = new Zo_MarkdownView(MarkdownConfig::botPanel(darkMode()), m_box);
            m_view->setObjectName(QStringLiteral("messageText"));
            grid->addWidget(m_view, 2, 0);
            m_bubble = new Zo_Text_Bubble(user, m_box, user ? theme.bubble : theme.sheet, true, this);
            m_bubble->setObjectName(QStringLiteral("messageBubble"));
            // The colour is read anew inside the callback rather than captured, so a bubble
            // already on screen takes the colour of the theme then in force.
            zo_theme::follow(m_bubble, [bubble = m_bubble, user] {
                bubble->setColor(user ? zo_theme::theme().bubble : zo_theme::theme().sheet);
            }, false);
            content = m_bubble;
        }
        // A bubble keeps to its side by itself; images and players get a stretch beside them.
        if (user) {
            if (!m_bubble)
                contentRow->addStretch(1);
            contentRow->addWidget(content, m_bubble ? 1 : 0, Qt::AlignBottom);
            contentRow->addWidget(picture, 0, Qt::AlignBottom);
        } else {
            contentRow->addWidget(picture, 0, Qt::AlignBottom);
            contentRow->addWidget(content, m_bubble ? 1 : 0, Qt::AlignBottom);
            if (!m_bubble)
                contentRow->addStretch(1);
        }
        column->addLayout(contentRow);

        // Copy and the notice under a bot's record.
        if (!user) {
            auto* tools = new QHBoxLayout;
            tools->setSpacing(4);
            tools->addSpacing(kGap);
            // The callback reads m_content when it is pressed, so it copies the text as it is
            // then, including what has streamed in since the row was made. What is copied is the
            // record's source text, with its markdown marks.
            auto* copy = new Zo_IconButton(24, 24, zoIcon(ZoIcon::Copy), 16, [this] {
                if (m_onCopy)
                    m_onCopy(m_content);
            }, this);
            copy->setObjectName(QStringLiteral("copyMessage"));
            tools->addWidget(copy);
            auto* notice = new QLabel(zhen(QStringLiteral("AI生成文字，真伪自行分辨"),
                                           QStringLiteral("AI-generated text, discern authenticity yourself")),
                                      this);
            notice->setObjectName(QStringLiteral("aiNotice"));
            notice->setFont(sizedFont(font(), 12, true));
            zo_theme::follow(notice, [notice] { notice->setStyleSheet(QStringLiteral("color:%1;").arg(zo_theme::errorText().name())); });
            tools->addWidget(notice);
            tools->addStretch(1);
            column->addLayout(tools);
        }
    }

    // "APP" marks the user's records; a record with any other sender is laid out as the bot's.
    bool isUser() const { return m_src == QLatin1String("APP"); }
    // rebuild() asks this before it reuses a row. A mismatch means the row was built with the
    // wrong side or the wrong content widget, which update() cannot change.
    bool fits(const Json& record) const
    {
        return jsonString(record, "src") == m_src && jsonString(record, "content_type", QStringLiteral("TEXT")) == m_type;
    }

    // Shows the record; `boxWidth` is the text box's width, `panelWidth` the panel's.
    void update(const Json& record, bool sending, int boxWidth, int panelWidth)
    {
        m_content = jsonString(record, "content");
        const QString time = jsonString(record, "time");
        // A reply has no "time" until it is complete, because _sendmessage() adds it at the end;
        // the label stays hidden until then.
        m_time->setVisible(record.contains("time"));
        if (m_time->text() != time)
            m_time->setText(time);
        if (m_box) {
            // A missing "function_call", or one that is not an array, is treated as no calls, so
            // the loops below need no further check.
            const Json calls = record.contains("function_call") && record["function_call"].is_array() ? record["function_call"]
                                                                                                     : Json::array();
            // The spinner stands for a reply of which nothing has arrived. The first text or the
            // first tool call ends the wait, and so does the end of the send, even when the reply
            // stayed empty.
            const bool waiting = sending && m_content.isEmpty() && calls.empty();
            m_spinner->setVisible(waiting);
            m_chips->setVisible(!waiting && !calls.empty());
            m_view->setVisible(!waiting);
            // Chips are matched to the calls by position. The count is evened out first, then each
            // chip gets its call's name and state, so going from two calls to three keeps two
            // chips and makes one.
            while (m_chipWidgets.size() > calls.size()) {
                delete m_chipWidgets.back();
                m_chipWidgets.pop_back();
            }
            while (m_chipWidgets.size() < calls.size()) {
                auto* chip = new BotToolChip(m_chips);
                // count() - 1 is the place of the trailing stretch, so the chip lands behind the
                // earlier chips and before the stretch.
                m_chipRow->insertWidget(m_chipRow->count() - 1, chip);
                m_chipWidgets.push_back(chip);
            }
            for (size_t i = 0; i < calls.size(); ++i)
                m_chipWidgets[i]->set(jsonString(calls[i], "name"), calls[i].value("finished", false) == true);
            // Each reply line updates every row; without this comparison all the older messages
            // would be parsed and laid out again each time.
            if (!waiting && m_view->markdown() != m_content)
                m_view->setMarkdown(m_content);
            m_box->setTargetWidth(boxWidth);
        } else if (m_image) {
            // An image takes up to half the panel: 500 px on a panel of 1000. The width is set
            // before loadImage() starts, because that derives the decode size from it.
            m_imageWidth = qMax(1, panelWidth / 2);
            const QString url = m_content;
            // A new address drops the old picture and its failure mark before the load starts, so
            // the former image is not taken for the new one. With the same address only the size
            // is looked at again.
            if (url != m_imageUrl) {
                m_imageUrl = url;
                m_loaded = QPixmap();
                m_imageFailed = false;
                velnor::startTask(loadImage(url));
            }
            showImage();
        } else if (m_audio) {
            const int w = panelWidth > 2560 ? 1000 : qMax(1, panelWidth / 2);
            if (m_audio->width() != w)
                m_audio->setFixedWidth(w);
        }
    }

    QString content() const { return m_content; }
    Zo_Text_Bubble* bubble() const { return m_bubble; }
    BotContentBox* box() const { return m_box; }
    Zo_MarkdownView* view() const { return m_view; }
    Zo_AudioPlayer* audio() const { return m_audio; }

private:
    // Decoded on the pictures' worker to the width it shows at; until then the row shows nothing.
    QCoro::Task<> loadImage(QString url)
    {
        // The row may be deleted while the picture is fetched, for example by a clear, so members
        // are reached through this pointer after the wait.
        QPointer<BotMessageRow> self(this);
        const QSize fit = zoShownPictureFit(m_imageWidth);
        // Noted before the wait, so that the check after it can tell the newest request from an
        // older one.
        m_imageFit = fit;
        QCoro::Task<ZoCachedPicture> fetch = zoCachedPicture(url, fit, Qt::KeepAspectRatio);
        const ZoCachedPicture got = co_await std::move(fetch);
        // Drops an answer that has been overtaken: the row is gone, shows another address, or has
        // asked for a different size meanwhile. Only the newest request may change the picture.
        if (!self || url != self->m_imageUrl || fit != self->m_imageFit)
            co_return;
        if (got.picture.isNull()) {
            print(QStringLiteral("bot chat: the image cannot be shown: %1").arg(got.error));
            // One shown already stays; a wider decode that failed is not tried again.
            self->m_imageFailed = self->m_loaded.isNull();
            // An invalid size keeps showImage() from asking for a wider decode again, which would
            // fail and call it once more.
            self->m_imageFit = QSize();
        } else {
            self->m_loaded = QPixmap::fromImage(got.picture);
        }
        // Also covers a panel resized during the decode: showImage() compares the new picture with
        // the present width and asks for a larger one if needed.
        self->showImage();
    }
    void showImage()
    {
        // A failed image shows a small fixed picture instead, at every panel width, until the
        // record's address changes.
        if (m_imageFailed) {
            m_image->setFixedSize(48, 48);
            m_image->setPixmap(zoPicture(QStringLiteral("assets/images/outdate.png"), 48));
            return;
        }
        if (m_loaded.isNull())
            return;
        // The picture was decoded for an earlier width; when the row has grown enough, a larger
        // decode is started. The present one is still scaled and shown below, so the row does not
        // go blank meanwhile.
        if (m_imageFit.isValid() && zoShownPictureWantsMore(m_loaded.size(), m_imageFit, m_imageWidth))
            velnor::startTask(loadImage(m_imageUrl));
        const QSize shown = zoShownPictureSize(m_loaded.size(), m_imageWidth);
        // Scaling is the costly part and rebuild() comes here often, so nothing is done when size
        // and source are the same. The cache key differs for a newly decoded picture, which gets
        // through even at an equal size.
        if (m_image->size() == shown && !m_image->pixmap().isNull() && m_shownFrom == m_loaded.cacheKey())
            return;
        m_shownFrom = m_loaded.cacheKey();
        m_image->setFixedSize(shown);
        // Scaled from m_loaded each time and not from the pixmap on screen, so repeated resizing
        // does not add up losses in quality.
        m_image->setPixmap(m_loaded.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }

    std::function<void(const QString&)> m_onCopy;
    QString m_src;
    QString m_type;
    QString m_content;
    QLabel* m_time = nullptr;
    QLabel* m_picture = nullptr;
    Zo_Text_Bubble* m_bubble = nullptr;
    BotContentBox* m_box = nullptr;
    ZoCircularProgress* m_spinner = nullptr;
    QWidget* m_chips = nullptr;
    QHBoxLayout* m_chipRow = nullptr;
    std::vector<BotToolChip*> m_chipWidgets;
    Zo_MarkdownView* m_view = nullptr;
    QLabel* m_image = nullptr;
    QString m_imageUrl;
    QPixmap m_loaded;
    // The cache key of the m_loaded from which the pixmap on screen was scaled.
    qint64 m_shownFrom = 0;
    QSize m_imageFit;  // what the newest decode asked for; invalid when none is under way or due
    bool m_imageFailed = false;
    int m_imageWidth = 1;
    Zo_AudioPlayer* m_audio = nullptr;
    QString m_audioUrl;
};

// The tiles of the next message's attachments, over the bottom of the message area.
class BotAttachmentStrip : public QWidget {
public:
    // What one tile shows, copied from an attachment by rebuild(). The id and not a position links
    // it back, since the list can change while a tile is on screen.
    struct Tile {
        quint64 id;
        QString type;
        bool uploading;
        bool failed;
        double progress;
        QPixmap thumb;
        QString name;
    };

    BotAttachmentStrip(std::function<void(quint64)> onClose, QWidget* parent) : QWidget(parent), m_onClose(std::move(onClose))
    {
        setObjectName(QStringLiteral("attachmentStrip"));
        setFixedHeight(kStripHeight);
        m_row = new QHBoxLayout(this);
        m_row->setContentsMargins(8, 10, 8, 10);
        m_row->setSpacing(8);
        m_row->addStretch(1);
    }

    void setTiles(const std::vector<Tile>& tiles)
    {
        // Tiles are made again: there are few, and their kind changes when an upload ends.
        for (QWidget* w : m_tiles)
            delete w;
        m_tiles.clear();
        const zo_theme_color& theme = zo_theme::theme();
        // An alpha of 191 out of 255 makes the tile about three quarters opaque, so the messages
        // under the strip shine through.
        QColor fill = theme.bubble;
        fill.setAlpha(191);
        for (const Tile& t : tiles) {
            auto* tile = new QWidget(this);
            tile->setObjectName(QStringLiteral("attachmentTile"));
            // The id and the two states are set as properties of the tile, so it can be found and
            // examined without its drawing being known.
            tile->setProperty("attachmentId", QVariant::fromValue(t.id));
            tile->setProperty("uploading", t.uploading);
            tile->setProperty("failed", t.failed);
            tile->setToolTip(t.name);
            tile->setFixedSize(kTileWidth, kStripHeight - 20);
            tile->setAttribute(Qt::WA_StyledBackground, true);
            tile->setStyleSheet(QStringLiteral("#attachmentTile { background: %1; border-radius: 8px; }").arg(fill.name(QColor::HexArgb)));
            auto* grid = new QGridLayout(tile);
            grid->setContentsMargins(0, 0, 0, 0);
            // An uploading tile has a ring and no close button, in line with removeAttachment(),
            // which ignores an id that is still uploading.
            if (t.uploading) {
                auto* ring = new BotProgressRing(tile);
                ring->setObjectName(QStringLiteral("uploadProgress"));
                ring->setValue(t.progress);
                grid->addWidget(ring, 0, 0, Qt::AlignCenter);
            } else {
                auto* picture = new QLabel(tile);
                picture->setObjectName(QStringLiteral("attachmentPicture"));
                picture->setFixedSize(kAttachmentThumb, kAttachmentThumb);
                picture->setAlignment(Qt::AlignCenter);
                QPixmap pm;
                // The failure comes first, so a failed audio file or picture shows the error icon
                // and not its own. A picture without a thumbnail falls through to the plain image
                // icon.
                if (t.failed)
                    pm = zoIcon(ZoIcon::Error, QColor(0xD3, 0x2F, 0x2F)).pixmap(48, 48);
                else if (t.type == QLatin1String("audio"))
                    pm = zoIcon(ZoIcon::AudioTrack).pixmap(64, 64);
                else if (t.type == QLatin1String("document"))
                    pm = zoIcon(ZoIcon::Document).pixmap(64, 64);
                else if (!t.thumb.isNull())
                    pm = t.thumb;
                else
                    pm = zoIcon(ZoIcon::Image).pixmap(64, 64);
                picture->setPixmap(pm);
                grid->addWidget(picture, 0, 0, Qt::AlignCenter);
                // The id is copied because the callback outlives this loop and the `tiles` it runs
                // over.
                const quint64 id = t.id;
                auto* close = new Zo_IconButton(20, 20, zoIcon(ZoIcon::Close), 14, [this, id] {
                    // After the tap has finished: the close rebuilds the strip and so this button.
                    QTimer::singleShot(0, this, [this, id] {
                        if (m_onClose)
                            m_onClose(id);
                    });
                }, tile);
                close->setObjectName(QStringLiteral("removeAttachment"));
                grid->addWidget(close, 0, 0, Qt::AlignTop | Qt::AlignRight);
            }
            // Inserted in front of the trailing stretch, so the tiles stand from the left in the
            // order in which they were attached.
            m_row->insertWidget(m_row->count() - 1, tile);
            m_tiles.push_back(tile);
        }
        setVisible(!tiles.empty());
    }

protected:
    // The strip draws nothing of its own, so the messages stay visible between the tiles, which
    // paint themselves.
    void paintEvent(QPaintEvent*) override {}

private:
    std::function<void(quint64)> m_onClose;
    QHBoxLayout* m_row;
    std::vector<QWidget*> m_tiles;
};

// The message area: keeps the attachment strip over its bottom, within the chat column, as
// either changes size.
class BotListHost : public QWidget {
public:
    using QWidget::QWidget;

    // The strip lies in no layout and has to be placed by hand. The filter reports when the column
    // is resized or moved, which can happen without this widget changing its own size.
    void watch(QWidget* strip, QWidget* column)
    {
        m_strip = strip;
        m_column = column;
        column->installEventFilter(this);
    }
    void placeStrip()
    {
        if (!m_strip || !m_column)
            return;
        // Only x is taken from the column: its y changes as the list scrolls, while the strip
        // stays at the bottom. In a host 600 px high it starts at 480 and is 120 high.
        const int x = m_column->mapTo(this, QPoint(0, 0)).x();
        m_strip->setGeometry(x, height() - kStripHeight, m_column->width(), kStripHeight);
        // The strip and the scroll area are siblings that overlap, so the strip is lifted to the
        // front.
        m_strip->raise();
    }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        placeStrip();
    }
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == m_column && (e->type() == QEvent::Resize || e->type() == QEvent::Move))
            placeStrip();
        // The event goes on to the base class and is not swallowed here, so the column still
        // handles its own resize and move.
        return QWidget::eventFilter(watched, e);
    }

private:
    QPointer<QWidget> m_strip;
    QPointer<QWidget> m_column;
};

// ------------------------------------------------------------------------------------------------
// The panel

Velnor_Common_Chat::Velnor_Common_Chat(Velnor_API* api, std::shared_ptr<Json> bot, bool allowAttach, bool allowVoice,
                                       Json initMessages, OnMessage onMessage, QWidget* parent)
    : QWidget(parent),
      maxAttachBytes(qint64(velnor::build::kBotUploadLimitMiB) * 1024 * 1024),
      m_api(api),
      m_bot(bot ? std::move(bot) : std::make_shared<Json>(Json::object())),
      m_allowAttach(allowAttach),
      m_allowVoice(allowVoice),
      m_onMessage(std::move(onMessage))
{
    // The widgets are made first, then the recorder, and init() comes last, because its rebuild()
    // uses the area, the list, the host and the strip. A null `bot` was replaced by an empty
    // object above, so m_bot can be dereferenced throughout; a bot without an id is turned away on
    // sending.
    setObjectName(QStringLiteral("botChat"));
    m_avatar = zoIcon(ZoIcon::Person).pixmap(32, 32);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The message area, with the attachment strip over its bottom.
    m_area = new QStackedWidget(this);
    // Page 0 is the progress page and page 1 the message list; rebuild() switches between them by
    // these numbers.
    m_area->addWidget(makeProgressPage(m_area));
    m_listHost = new BotListHost(m_area);
    auto* hostLayout = new QVBoxLayout(m_listHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(m_listHost);
    m_scroll->setObjectName(QStringLiteral("botMessages"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* listBody = new QWidget(m_scroll);
    auto* centre = new QHBoxLayout(listBody);
    centre->setContentsMargins(8, 8, 8, 8);
    auto* column = new QWidget(listBody);
    column->setMaximumWidth(kMaxWidth);
    m_list = new QVBoxLayout(column);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    m_list->addStretch(1);  // rows follow it: the newest record stands at the bottom
    // Centred and at most 1280 wide: the stretches take what the column cannot.
    centre->addStretch(0);
    centre->addWidget(column, 1);
    centre->addStretch(0);
    m_scroll->setWidget(listBody);
    hostLayout->addWidget(m_scroll);
    m_area->addWidget(m_listHost);
    outer->addWidget(m_area, 1);
    // The callback holds a guarded pointer, so a close that arrives after the panel has gone does
    // nothing.
    QPointer<Velnor_Common_Chat> self(this);
    m_strip = new BotAttachmentStrip(
        [self](quint64 id) {
            if (self)
                self->removeAttachment(id);
        },
        m_listHost);
    // Hidden until there is a tile; from then on setTiles() decides whether it shows.
    m_strip->hide();
    static_cast<BotListHost*>(m_listHost)->watch(m_strip, column);

    // The input area.
    QList<QWidget*> actions;
    auto* clear = new Zo_IconButton(40, 40, zoIcon(ZoIcon::ClearAll), 24, [this] { clearAll(); });
    clear->setObjectName(QStringLiteral("clearAll"));
    clear->setToolTip(zhen(QStringLiteral("清除历史消息"), QStringLiteral("Clear messages")));
    actions << clear;
    if (m_allowAttach) {
        auto* attach = new Zo_IconButton(40, 40, zoIcon(ZoIcon::Attach), 24, [this] { velnor::startTask(uploadattach()); });
        attach->setObjectName(QStringLiteral("attachFile"));
        attach->setToolTip(zhen(QStringLiteral("选择文件"), QStringLiteral("Select File")));
        actions << attach;
    }
    if (m_allowVoice) {
        auto* mic = new QToolButton;
        mic->setObjectName(QStringLiteral("microphone"));
        mic->setAutoRaise(true);
        mic->setFixedSize(40, 40);
        mic->setIcon(zoIcon(ZoIcon::Mic));
        mic->setIconSize(QSize(24, 24));
        mic->setToolTip(zhen(QStringLiteral("按住说话"), QStringLiteral("Hold to talk")));
        connect(mic, &QToolButton::pressed, this, &Velnor_Common_Chat::micPressed);
        connect(mic, &QToolButton::released, this, &Velnor_Common_Chat::micReleased);
        actions << mic;
    }
    m_bar = new Zo_MessageBar(actions, zhen(QStringLiteral("请输入文字"), QStringLiteral("Please enter text")),
                              [this](const QString& text) {
                                  // An empty field sends nothing, even when attachments are
                                  // waiting.
                                  if (!text.isEmpty())
                                      startSend(text);
                              });
    auto* inputRow = new QHBoxLayout;
    inputRow->setContentsMargins(0, 0, 0, 0);
    m_bar->setMaximumWidth(kMaxWidth);
    inputRow->addStretch(0);
    inputRow->addWidget(m_bar, 1);
    inputRow->addStretch(0);
    outer->addLayout(inputRow);

    m_follow = new ZoBottomFollow(m_scroll);

    // Held in a member, and uploadattach() only uses what it returns: a path, or an empty string
    // when nothing was chosen. The filter joins the patterns with blanks, as QFileDialog expects
    // several patterns of one filter.
    pickFile = [this]() -> QCoro::Task<QString> {
        QStringList patterns;
        for (const QString& ext : botchat::attachmentExtensions())
            patterns << QStringLiteral("*.") + ext;
        auto* dlg = new QFileDialog(this, zhen(QStringLiteral("选择文件"), QStringLiteral("Select File")));
        dlg->setObjectName(QStringLiteral("attachFileDialog"));
        dlg->setFileMode(QFileDialog::ExistingFile);
        dlg->setNameFilter(patterns.join(QLatin1Char(' ')));
        QCoro::Task<QString> chosen = chosenPath(dlg);
        co_return co_await std::move(chosen);
    };

    // Without a microphone plugin m_recorder stays null and startRecording() refuses. A clip can
    // therefore exist only when there is a recorder, and the encoder is made along with it, so
    // onChunk() and stopRecording() may use it.
    if (m_allowVoice) {
        if (auto* recording = velnor::PluginRegistry::instance().get<velnor::AudioRecording>(velnor::plugin_keys::Microphone))
            m_recorder = recording->createRecorder(this);
        m_encoder = new Mp3Encoder(this);
        if (m_recorder) {
            connect(m_recorder, &velnor::AudioRecorderHandle::data, this, &Velnor_Common_Chat::onChunk);
            connect(m_recorder, &velnor::AudioRecorderHandle::streamEnded, this, [] { print(QStringLiteral("End of stream")); });
        }
    }

    init(initMessages);
    velnor::startTask(loadAvatar());
}

Velnor_Common_Chat::~Velnor_Common_Chat()
{
    // A clip still being recorded is dropped with the panel: the stream is stopped, and nothing is
    // flushed or uploaded.
    if (m_isRecording && m_recorder)
        m_recorder->stop();
    if (_audiotoast)
        _audiotoast->close();
}

// The given messages come oldest first, and each goes to the front, so the last one ends up at
// index 0. With [a, b] and a "starters" text the array becomes [starters, b, a], and the screen
// shows a, b and the starters text from top to bottom.
void Velnor_Common_Chat::init(const Json& initMessages)
{
    m_isLoading = true;
    rebuild();
    if (initMessages.is_array())
        for (const Json& m : initMessages)
            m_messages.insert(m_messages.begin(), m);
    const Json& bot = *m_bot;
    const QString starters = jsonString(bot, "starters");
    if (!starters.isEmpty())
        m_messages.insert(m_messages.begin(), botchat::textMessage("BOT", starters, nowText()));
    m_isLoading = false;
    rebuild();
}

// Runs beside the chat: rows show the person icon until the picture arrives, and keep it when
// there is none.
QCoro::Task<> Velnor_Common_Chat::loadAvatar()
{
    QPointer<Velnor_Common_Chat> self(this);
    QCoro::Task<QPixmap> fetch = zoCachedUserPicture(m_api->avatarUrl, 32);
    const QPixmap picture = co_await std::move(fetch);
    if (!self || picture.isNull())
        co_return;
    self->m_avatar = picture;
    // Rows made from now on show it; the ones shown get it too.
    for (BotMessageRow* row : self->m_rows)
        if (row->isUser())
            if (auto* picture = row->findChild<QLabel*>(QStringLiteral("userPicture")))
                picture->setPixmap(self->m_avatar);
}

// Gives only the JSON entries, which go into the request. The id, the failure mark and the
// thumbnail stay in the panel, which is why _sendmessage() checks `failed` itself.
Json Velnor_Common_Chat::attachments() const
{
    Json out = Json::array();
    for (const Attachment& a : m_attachments)
        out.push_back(a.entry);
    return out;
}

QWidget* Velnor_Common_Chat::attachmentStrip() const
{
    return m_strip;
}

// In screen order, oldest first, the reverse of m_messages.
QList<QWidget*> Velnor_Common_Chat::rows() const
{
    QList<QWidget*> out;
    for (BotMessageRow* r : m_rows)
        out << r;
    return out;
}

// Measures the width a record would like, before any limit: the larger of its text and its row of
// tool labels. Text is measured as plain lines at 16 px, so this is an estimate of the rendered
// markdown and not its exact width.
int Velnor_Common_Chat::_getTextWidth(const Json& record)
{
    QFont font;
    font.setPixelSize(16);
    const QFontMetrics fm(font);
    // The widest line counts, not the whole text: a short line followed by a long one gives the
    // width of the long one.
    auto lineWidth = [&fm](const QString& text) {
        int w = 0;
        for (const QString& line : text.split(QLatin1Char('\n')))
            w = qMax(w, fm.horizontalAdvance(line));
        return w;
    };
    int w = 0;
    const QString content = jsonString(record, "content");
    if (!content.isEmpty()) {
        w = lineWidth(botchat::removeImagesAudioAndLinks(content));
        // Images and audio tags were taken out of the measured text, so they ask for a least width
        // of their own: a record with only an image gets 240, one with only an audio tag 160.
        if (botchat::hasAudioTag(content) && w < 160)
            w = 160;
        if (botchat::hasImage(content) && w < 240)
            w = 240;
        // Link texts are measured one by one, so a bubble is wide enough for its longest link text
        // even where the cleaned text is narrower.
        if (botchat::hasLinkText(content))
            for (const QString& link : botchat::extractAllLinkTextsBetweenBrackets(content))
                w = qMax(w, lineWidth(link));
    }
    // Chips stand side by side, so their widths add up, with 8 more for each. The same label
    // function as in the chip is used, so the language of the label counts too.
    int t = 0;
    auto calls = record.find("function_call");
    if (calls != record.end() && calls->is_array())
        for (const Json& call : *calls)
            t += fm.horizontalAdvance(botToolCallLabel(jsonString(call, "name"))) + 8;
    return qMax(w, t);
}

// Adds 28 to the measured width and leaves at least 200 of the column free. On a panel of 1000, a
// text of 300 gives 328, while one of 900 is held to 800. On a panel of 1600 the limit is 1280 -
// 200 = 1080. A panel narrower than 200 would give a negative number, hence the 1.
int Velnor_Common_Chat::textBoxWidth(const Json& record) const
{
    const int c = qMin(width(), kMaxWidth);
    return qMax(1, qMin(_getTextWidth(record) + 28, c - 200));
}

void Velnor_Common_Chat::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // Box, image and player widths derive from the panel's width, so each resize passes them to
    // the rows again.
    rebuild();
}

void Velnor_Common_Chat::rebuild()
{
    // While loading, only the page changes; the rows are left as they are until the next call.
    m_area->setCurrentIndex(m_isLoading ? 0 : 1);
    if (m_isLoading)
        return;

    // Rows, oldest first; a row whose record changed kind is made again.
    const int n = int(m_messages.size());
    // Surplus rows go from the end. After a clear n is 0 and every row is deleted here.
    while (int(m_rows.size()) > n) {
        delete m_rows.back();
        m_rows.pop_back();
    }
    QPointer<Velnor_Common_Chat> self(this);
    auto onCopy = [self](const QString& text) {
        if (self)
            copymsg(text, self);
    };
    // The rows' parent is the column that holds the list layout, so the rows are clipped and
    // scrolled with it.
    QWidget* column = m_list->parentWidget();
    for (int i = 0; i < n; ++i) {
        // Rows run oldest first and records newest first, so the index is mirrored: with 3
        // records, row 0 shows record 2. When a send puts two records in front, n is 5 and row 0
        // shows record 4, which is the same message as before, so the older rows stay valid.
        const Json& record = m_messages[size_t(n - 1 - i)];
        if (i < int(m_rows.size()) && !m_rows[size_t(i)]->fits(record)) {
            auto* fresh = new BotMessageRow(record, m_avatar, onCopy, column);
            // The new row takes the old one's place in the layout before the old one is deleted,
            // so the order on screen is kept.
            m_list->replaceWidget(m_rows[size_t(i)], fresh);
            delete m_rows[size_t(i)];
            m_rows[size_t(i)] = fresh;
        } else if (i >= int(m_rows.size())) {
            auto* row = new BotMessageRow(record, m_avatar, onCopy, column);
            m_list->addWidget(row);
            m_rows.push_back(row);
        }
        // Each row is updated, new or reused: the constructor only builds the widgets, and text,
        // time and widths are filled in here.
        m_rows[size_t(i)]->update(record, m_isSending, textBoxWidth(record), width());
    }

    // The attachment strip.
    std::vector<BotAttachmentStrip::Tile> tiles;
    for (const Attachment& a : m_attachments)
        tiles.push_back({a.id, jsonString(a.entry, "type"), a.entry.value("uploading", false) == true, a.failed,
                         a.entry.value("progress", 0.0), a.thumb, jsonString(a.entry, "filename")});
    m_strip->setTiles(tiles);
    // The strip may just have become visible or been given new tiles, and no resize event need
    // follow, so it is placed explicitly.
    static_cast<BotListHost*>(m_listHost)->placeStrip();
}

// ------------------------------------------------------------------------------------------------
// Sending

void Velnor_Common_Chat::refuseSend(const QString& text, const QString& zh, const QString& en)
{
    // The bar emptied its field when it handed the text over: it goes back, nothing is lost.
    if (m_bar->field()->toPlainText().isEmpty())
        m_bar->field()->setPlainText(text);
    ShowToast(zhen(zh, en), this);
}

// The last argument is the way out on failure: when the send breaks off, the flag has to fall, or
// each later message would be refused as sent too early and the spinner would keep turning.
void Velnor_Common_Chat::startSend(const QString& text)
{
    velnor::startTask(_sendmessage(text), this, [this] {
        m_isSending = false;
        rebuild();
    });
}

QCoro::Task<> Velnor_Common_Chat::_sendmessage(QString text)
{
    print(QStringLiteral("_sendmessage -------------------------"));
    const Json& bot = *m_bot;
    // Checked before the id is read below, since a bot that has not been saved has none and
    // get<int>() would throw on a missing or non-numeric value.
    if (!bot.is_object() || !bot.contains("id") || !bot["id"].is_number_integer()) {
        // The typed message goes back into the field: it can be sent once the bot is saved.
        if (!text.isEmpty() && m_bar->field()->toPlainText().isEmpty())
            m_bar->field()->setPlainText(text);
        ShowMessage(zhen(QStringLiteral("信息"), QStringLiteral("Information")),
                    zhen(QStringLiteral("请先保存bot"), QStringLiteral("Please save the bot first")), false, {}, this);
        co_return;
    }
    if (text.isEmpty())
        co_return;
    // One reply at a time: the reply lines always go to the newest record.
    if (m_isSending) {
        refuseSend(text, QStringLiteral("请等待回复完成后再发送"), QStringLiteral("Please wait until the reply is complete"));
        co_return;
    }
    // Checked before anything is changed, so a refused message leaves the conversation and the
    // attachments as they were.
    for (const Attachment& a : m_attachments) {
        if (a.entry.value("uploading", false) == true) {
            refuseSend(text, QStringLiteral("附件正在上传，请稍候"), QStringLiteral("An attachment is still uploading, please wait"));
            co_return;
        }
        if (a.failed) {
            refuseSend(text, QStringLiteral("有附件上传失败，请移除后再发送"),
                       QStringLiteral("An attachment failed to upload; remove it before sending"));
            co_return;
        }
    }
    const int botId = bot["id"].get<int>();
    const Json files = attachments();
    // The ids are noted now because the user can attach more files while the reply streams; only
    // these are removed at the end.
    std::vector<quint64> sentIds;
    for (const Attachment& a : m_attachments)
        sentIds.push_back(a.id);

    // The order matters: the user's record goes in first and the empty reply after it, which
    // leaves the reply at index 0, where onReplyLine() writes, and the request at index 1.
    m_messages.insert(m_messages.begin(), botchat::textMessage("APP", botchat::shownContent(text, files), nowText()));
    m_messages.insert(m_messages.begin(), botchat::textMessage("BOT", QString(), QString()));
    Json body = botchat::requestBody(text, files);
    // The new number marks this reply. Lines carrying an earlier number are ignored, and a clear
    // raises it again.
    const quint64 run = ++m_replyRun;
    m_isSending = true;
    // Pinned before the rebuild, so the list follows the two new rows to the bottom.
    m_follow->pin();
    rebuild();

    QPointer<Velnor_Common_Chat> self(this);
    Velnor_API::StreamCallback callback = Velnor_API::lineCallback([self, run](const QString& line) {
        if (self)
            self->onReplyLine(run, line);
    });
    QCoro::Task<> call = m_api->callbot(botId, std::move(body), std::move(callback));
    co_await std::move(call);
    if (!self)
        co_return;
    print(QStringLiteral("hello,world"));
    m_isSending = false;
    // A clear during the reply took its records away: nothing to complete.
    if (run == m_replyRun && m_messages.size() >= 2) {
        // Record 0 is still this reply, as the run number is unchanged and a second send is
        // refused while one is under way. Its time is added only now that it is complete.
        m_messages[0]["time"] = toStd(nowText());
        if (m_onMessage) {
            // Copies, so the callback does not work on references into an array that it may cause
            // to change.
            const Json request = m_messages[1];
            const Json reply = m_messages[0];
            m_onMessage(request, reply);
        }
    }
    // Tested again because the callback above is the owner's code and may have closed the panel.
    if (!self)
        co_return;
    // The attachments that went with the message; ones added meanwhile stay for the next.
    for (quint64 id : sentIds) {
        auto it = std::find_if(m_attachments.begin(), m_attachments.end(), [id](const Attachment& a) { return a.id == id; });
        if (it != m_attachments.end())
            m_attachments.erase(it);
    }
    rebuild();
}

// A line from a reply that has been cleared carries an old number and is dropped; without this
// test it would be written into whatever record is newest now.
void Velnor_Common_Chat::onReplyLine(quint64 run, const QString& line)
{
    if (run != m_replyRun || m_messages.empty())
        return;
    botchat::applyReplyLine(m_messages[0], line);
    rebuild();
}

// ------------------------------------------------------------------------------------------------
// Clearing

void Velnor_Common_Chat::clearAll()
{
    // The button turns while the service clears the messages, and takes no second press.
    QPointer<QWidget> button = findChild<QWidget*>(QStringLiteral("clearAll"));
    // A second press is ignored while the clearing still runs.
    if (zoIsBusy(button))
        return;
    QPointer<Velnor_Common_Chat> self(this);
    ShowMessage(zhen(QStringLiteral("信息"), QStringLiteral("Information")),
                zhen(QStringLiteral("是否清除历史消息？"), QStringLiteral("Are you sure you want to clear historical messages?")), true,
                [self, button](int result) {
                    // The answer comes later, through this callback, so both the panel and the
                    // choice are checked. Closing the question any other way leaves the messages
                    // alone.
                    if (self && result == MessageResult::Confirm)
                        zoRunBusy(button, [self] { return self->doClear(); });
                },
                this);
}

// The service clears first and the panel follows only on success, so a failure leaves the
// conversation on screen.
QCoro::Task<> Velnor_Common_Chat::doClear()
{
    QPointer<Velnor_Common_Chat> self(this);
    const bool ok = co_await m_api->clearbotmessages();
    if (!self)
        co_return;
    if (!ok) {
        ShowToast(zhen(QStringLiteral("清除历史消息失败"), QStringLiteral("Failed to clear message history")), this);
        co_return;
    }
    // Only the conversation is emptied; attachments waiting for the next message stay. If a reply
    // is streaming, m_isSending holds until callbot() returns, and a new message is refused until
    // then.
    m_messages = Json::array();
    ++m_replyRun;  // a reply still streaming has no record to write to any more
    rebuild();
}

// ------------------------------------------------------------------------------------------------
// Attachments

Velnor_Common_Chat::Attachment* Velnor_Common_Chat::attachmentById(quint64 id)
{
    // The pointer leads into m_attachments, which changes as files come and go. Callers look the
    // id up again after a wait instead of keeping the pointer, and null means the attachment is
    // gone.
    for (Attachment& a : m_attachments)
        if (a.id == id)
            return &a;
    return nullptr;
}

void Velnor_Common_Chat::removeAttachment(quint64 id)
{
    auto it = std::find_if(m_attachments.begin(), m_attachments.end(), [id](const Attachment& a) { return a.id == id; });
    // Only a finished (or failed) upload offers its close button.
    if (it == m_attachments.end() || it->entry.value("uploading", false) == true)
        return;
    m_attachments.erase(it);
    rebuild();
}

QCoro::Task<> Velnor_Common_Chat::uploadattach()
{
    // The file dialog, and later the reading, can outlast the panel, so it is tested after both.
    // An empty path means that nothing was chosen.
    QPointer<Velnor_Common_Chat> self(this);
    QCoro::Task<QString> picking = pickFile();
    const QString path = co_await std::move(picking);
    if (!self || path.isEmpty())
        co_return;
    const QString name = QFileInfo(path).fileName();
    // The tile shows at once, as uploading: while the file is read (on a worker) and sent, no
    // message goes without it.
    Attachment a;
    a.id = m_nextAttachmentId++;
    a.entry = botchat::newAttachment(name, botchat::attachmentType(name));
    const bool picture = jsonString(a.entry, "type") == QLatin1String("image");
    // Kept apart because `a` is moved into the list on the next line.
    const quint64 id = a.id;
    m_attachments.push_back(std::move(a));
    rebuild();
    // A regular file no larger than the service takes; it is never read further. Refused: a
    // message names it, and its tile goes.
    QCoro::Task<std::optional<QByteArray>> reading = zoReadPickedFile(this, path, maxAttachBytes);
    const std::optional<QByteArray> bytes = co_await std::move(reading);
    if (!self)
        co_return;
    if (!bytes) {
        const auto it = std::find_if(m_attachments.begin(), m_attachments.end(), [id](const Attachment& x) { return x.id == id; });
        if (it != m_attachments.end()) {
            m_attachments.erase(it);
            rebuild();
        }
        co_return;
    }
    if (!attachmentById(id))
        co_return;  // the attachments were cleared meanwhile
    // The upload is started without waiting for it, so the thumbnail is decoded while the file is
    // being sent.
    startUpload(id, name, *bytes);
    // Its thumbnail is decoded on the pictures' worker at the size of the tile; the picture icon
    // shows until then, and stays when the file is no picture that may be shown.
    if (picture)
        zoDecodePictureFor(this, *bytes, QSize(kAttachmentThumb, kAttachmentThumb), Qt::KeepAspectRatio, [this, id](const QImage& image) {
            // Looked up by id again: the attachment may have been sent or removed before the
            // decode finished.
            Attachment* shown = attachmentById(id);
            if (!shown || image.isNull())
                return;
            shown->thumb = QPixmap::fromImage(image);
            rebuild();
        });
}

QCoro::Task<> Velnor_Common_Chat::uploadAttachment(quint64 id, QString name, QByteArray bytes)
{
    QPointer<Velnor_Common_Chat> self(this);
    // The fraction goes into the entry, and rebuild() hands it to the tile's ring. A report for an
    // attachment that no longer exists is ignored.
    Velnor_API::Progress progress = [self, id](double fraction) {
        if (!self)
            return;
        if (Attachment* a = self->attachmentById(id)) {
            a->entry["progress"] = fraction;
            self->rebuild();
        }
    };
    QCoro::Task<Json> upload = m_api->botuploadfiledata(name, std::move(bytes), std::move(progress));
    const Json files = co_await std::move(upload);
    if (!self)
        co_return;
    // Found again after the wait, as the list may have changed meanwhile.
    Attachment* a = attachmentById(id);
    if (!a)
        co_return;
    // The answer's "ossname" becomes the entry's "url". An answer without it counts as a failed
    // upload, even though the call itself returned.
    const QString url = jsonString(files, "ossname");
    if (url.isEmpty()) {
        markUploadFailed(id);
    } else {
        a->entry["url"] = toStd(url);
        a->entry["uploading"] = false;
    }
    print(QStringLiteral("attachments: %1").arg(jsonText(attachments())));
    rebuild();
}

// The entry must already be in the list, since progress and result find it by id. An upload that
// breaks off ends in markUploadFailed(), so the tile does not stay uploading and hold up every
// later message.
void Velnor_Common_Chat::startUpload(quint64 id, const QString& name, const QByteArray& bytes)
{
    velnor::startTask(uploadAttachment(id, name, bytes), this, [this, id] { markUploadFailed(id); });
}

void Velnor_Common_Chat::markUploadFailed(quint64 id)
{
    Attachment* a = attachmentById(id);
    if (!a)
        return;
    // It shows so, can be removed, and is never sent without its URL.
    a->entry["uploading"] = false;
    a->failed = true;
    ShowToast(zhen(QStringLiteral("上传失败"), QStringLiteral("Upload failed")), this);
    rebuild();
}

// ------------------------------------------------------------------------------------------------
// Voice clips

void Velnor_Common_Chat::micPressed()
{
    // A toast left from an earlier press is closed first, so there is one at a time.
    if (_audiotoast)
        _audiotoast->close();
    _audiotoast = ShowCustomToast(zhen(QStringLiteral("录音中........"), QStringLiteral("Recording........")), this,
                                  zoIcon(ZoIcon::Mic), true, ZoToast::Placement::Centre);
    if (!m_isRecording)
        startRecording();
}

void Velnor_Common_Chat::micReleased()
{
    // A press whose start was refused leaves nothing to stop: the release only closes the toast.
    if (m_isRecording)
        stopRecording();
    if (_audiotoast)
        _audiotoast->close();
    // Runs whether or not there was a recording, so the screen matches the state after each
    // release.
    rebuild();
}

// One call starts and the next one stops, in contrast to the microphone button, which records
// while it is held.
void Velnor_Common_Chat::_start()
{
    if (m_isRecording)
        stopRecording();
    else
        startRecording();
}

void Velnor_Common_Chat::startRecording()
{
    if (!m_recorder || !m_recorder->hasPermission()) {
        print(QStringLiteral("bot chat: recording is not permitted"));
        return;
    }
    print(QStringLiteral("pcm16bits supported: %1").arg(m_recorder->isEncoderSupported(QStringLiteral("pcm16bits")) ? "true" : "false"));
    print(m_recorder->listInputDevices().join(QStringLiteral(", ")));
    // Each clip has a buffer of its own. Encoder answers hold on to the buffer they were started
    // with, so late data of an earlier clip cannot get into this one.
    mp3Data = std::make_shared<QByteArray>();
    // Emptied so that nothing left over from the previous recording gets into the first samples of
    // this one.
    m_oddByte.clear();
    // Set before the stream starts, because onChunk() drops data while it is false and the first
    // chunk would otherwise be lost if it came at once. A failed start takes it back.
    m_isRecording = true;
    if (!m_recorder->startStream(velnor::RecordConfig())) {
        print(QStringLiteral("bot chat: start audio recorder failed: %1").arg(m_recorder->errorString()));
        m_isRecording = false;
        mp3Data.reset();
        ShowToast(zhen(QStringLiteral("无法打开麦克风"), QStringLiteral("The microphone cannot be opened")), this);
    }
    rebuild();
}

// Turns raw chunks into samples and hands them to the encoder, whose answer arrives later. Chunks
// that come in after the stop are ignored.
void Velnor_Common_Chat::onChunk(const QByteArray& pcm)
{
    if (!m_isRecording || !mp3Data)
        return;
    QVector<qint16> samples = pcm16Samples(m_oddByte, pcm);
    // The callback shares ownership of the buffer, so it can still append after stopRecording()
    // has emptied mp3Data.
    std::shared_ptr<QByteArray> clip = mp3Data;
    m_encoder->encode(std::move(samples), [clip](QByteArray mp3) { clip->append(mp3); });
}

void Velnor_Common_Chat::stopRecording()
{
    if (m_recorder)
        m_recorder->stop();
    m_isRecording = false;
    // The clip leaves the member here, so a new recording can begin at once while this one is
    // still being encoded.
    std::shared_ptr<QByteArray> clip = std::move(mp3Data);
    mp3Data.reset();
    if (!clip)
        return;
    // The flush is answered after every chunk handed in before it, so the clip is whole then,
    // the frames LAME still held included.
    QPointer<Velnor_Common_Chat> self(this);
    m_encoder->flush([self, clip](QByteArray tail) {
        if (!self)
            return;
        clip->append(tail);
        // A press too short to yield any encoded data leaves no attachment.
        if (clip->isEmpty())
            return;
        // A recording has no file name of its own; a random one keeps clips apart from each other.
        const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".mp3");
        Attachment a;
        a.id = self->m_nextAttachmentId++;
        a.entry = botchat::newAttachment(name, QStringLiteral("audio"));
        const quint64 id = a.id;
        self->m_attachments.push_back(std::move(a));
        self->rebuild();
        // From here on a clip is treated like a picked file: the same upload, the same failure
        // handling and the same checks before sending.
        self->startUpload(id, name, *clip);
    });
}
