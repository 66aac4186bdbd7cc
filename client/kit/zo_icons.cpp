#include "zo_icons.h"

#include "service/zo_globalvar.h"
#include "zo_theme.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <array>
#include <memory>

namespace {

// The glyph of each kind in the Material Icons font (its name there in the comment).
constexpr std::array<char32_t, int(ZoIcon::Count)> kGlyphs{
    0xe5cb,  // ArrowLeft: chevron_left
    0xe5cc,  // ArrowRight: chevron_right
    0xe14d,  // Copy: content_copy
    0xe5ca,  // Check: check
    0xe145,  // Add: add
    0xe3c9,  // Edit: edit
    0xe872,  // Delete: delete
    0xe5cd,  // Close: close
    0xe7fd,  // Person: person
    0xe0b7,  // Chat: chat
    0xe3a1,  // AudioTrack: audiotrack
    0xe897,  // Lock: lock
    0xe8b8,  // Settings: settings
    0xe2c7,  // Folder: folder
    0xe5d4,  // More: more_vert
    0xe163,  // Send: send
    0xe029,  // Mic: mic
    0xe037,  // Play: play_arrow
    0xe034,  // Pause: pause
    0xe5d5,  // Refresh: refresh
    0xe5c4,  // Back: arrow_back
    0xe2c8,  // FolderOpen: folder_open
    0xe310,  // Headset: headset
    0xe5d2,  // Menu: menu
    0xe5dc,  // FirstPage: first_page
    0xe5dd,  // LastPage: last_page
    0xe8f7,  // CardMembership: card_membership
    0xe226,  // Attach: attach_file
    0xe873,  // Document: description
    0xe0b8,  // ClearAll: clear_all
    0xe3f4,  // Image: image
    0xe000,  // Error: error
    0xe7f1,  // LocationCity: location_city
    0xe889,  // History: history
    0xef76,  // Verified: verified
    0xe8b6,  // Search: search
    0xe2c4,  // Download: file_download
    0xe8b5,  // Schedule: schedule
    0xe0b3,  // Merge: call_merge
    0xe8f4,  // Visibility: visibility
    0xf071,  // Summarize: summarize
    0xf8ec,  // Transcribe: transcribe
    0xe80d,  // Share: share
    0xe8e2,  // Translate: translate
    0xe047,  // Stop: stop
    0xe8f9,  // Work: work
    0xe80c,  // School: school
    0xe88a,  // Home: home
    0xe518,  // LightMode: light_mode
    0xe51c,  // DarkMode: dark_mode
    0xe9ba,  // Logout: logout
    0xe88e,  // Info: info
    0xe8af,  // QuestionAnswer: question_answer
    0xe002,  // Warning: warning
    0xe2c6,  // Upload: file_upload
    0xe161,  // Save: save
    0xe8f1,  // ViewQuilt: view_quilt
    0xe162,  // SelectAll: select_all
    0xe5c9,  // Cancel: cancel
    0xf1ce,  // OpenInFull: open_in_full
    0xe8e5,  // TrendingUp: trending_up
    0xe173,  // FileCopy: file_copy
    0xe0c3,  // ImportExport: import_export
    0xea5f,  // Calculate: calculate
    0xe896,  // List: list
    0xe1bd,  // Widgets: widgets
    0xe26b,  // BarChart: bar_chart
    0xe865,  // Book: book
    0xe8fd,  // Help: help_outline
    0xe313,  // ArrowDown: keyboard_arrow_down
    0xe263,  // Money: monetization_on
    0xf0dc,  // PrivacyTip: privacy_tip
    0xf0ff,  // CleaningServices: cleaning_services
    0xf02e,  // ManageAccounts: manage_accounts
    0xe16f,  // LinkOff: link_off
    0xe8ff,  // ZoomIn: zoom_in
    0xe900,  // ZoomOut: zoom_out
    0xe868,  // BugReport: bug_report
    0xe8d4,  // SwapHoriz: swap_horiz
    0xe939,  // SupervisedUserCircle: supervised_user_circle
    0xe335,  // DeviceHub: device_hub
    0xe8e8,  // VerifiedUser: verified_user
    0xe1d1,  // ProductionQuantityLimits: production_quantity_limits
    0xe8fe,  // Reorder: reorder
    0xeb61,  // MoveDown: move_down
    0xe99b,  // DashboardCustomize: dashboard_customize
};

constexpr qreal kBox = 24;  // the font's em box, in which the glyphs are drawn

// The icon font, read once from the resources; the glyphs' outlines are kept as they are asked for.
class IconFont {
public:
    static IconFont& instance()
    {
        static IconFont font;
        return font;
    }

    QPainterPath path(ZoIcon which)
    {
        const int i = int(which);
        if (i < 0 || i >= int(ZoIcon::Count) || !m_font.isValid())
            return {};
        auto it = m_paths.constFind(i);
        if (it != m_paths.constEnd())
            return *it;
        QPainterPath outline;
        const char32_t cp = kGlyphs[size_t(i)];
        if (m_font.supportsCharacter(uint(cp))) {
            const QList<quint32> glyphs = m_font.glyphIndexesForString(QString::fromUcs4(&cp, 1));
            if (!glyphs.isEmpty() && glyphs.first() != 0)
                outline = m_font.pathForGlyph(glyphs.first()).translated(0, m_font.ascent());
        }
        m_paths.insert(i, outline);
        return outline;
    }

private:
    IconFont()
    {
        QFile file(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
        if (file.open(QIODevice::ReadOnly))
            m_font = QRawFont(file.readAll(), kBox, QFont::PreferNoHinting);
    }

    QRawFont m_font;
    QHash<int, QPainterPath> m_paths;
};

class GlyphIconEngine : public QIconEngine {
public:
    GlyphIconEngine(ZoIcon which, QColor color, QColor zo_theme_color::*role = nullptr)
        : m_which(which), m_color(color), m_role(role)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor c = m_role ? zo_theme::theme().*m_role : m_color.isValid() ? m_color : zo_theme::theme().text;
        if (mode == QIcon::Disabled)
            c.setAlphaF(c.alphaF() * 0.35f);
        const QPainterPath outline = zoIconPath(m_which);
        if (outline.isEmpty() || rect.isEmpty())
            return;
        const qreal side = qMin(rect.width(), rect.height());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0);
        painter->scale(side / kBox, side / kBox);
        painter->fillPath(outline, c);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        QPixmap pm(size * scale);
        pm.fill(Qt::transparent);
        {
            QPainter p(&pm);
            paint(&p, QRect(QPoint(0, 0), pm.size()), mode, state);
        }
        pm.setDevicePixelRatio(scale);
        return pm;
    }

    QIconEngine* clone() const override { return new GlyphIconEngine(m_which, m_color, m_role); }
    QString key() const override { return QStringLiteral("zo_glyph"); }

private:
    ZoIcon m_which;
    QColor m_color;
    QColor zo_theme_color::*m_role;
};

}  // namespace

QPainterPath zoIconPath(ZoIcon which)
{
    return IconFont::instance().path(which);
}

QIcon zoIcon(ZoIcon which, QColor color)
{
    return QIcon(new GlyphIconEngine(which, color));
}

QIcon zoIcon(ZoIcon which, QColor zo_theme_color::*role)
{
    return QIcon(new GlyphIconEngine(which, QColor(), role));
}

void zoShowIcon(QLabel* label, ZoIcon which, int size, QColor zo_theme_color::*role)
{
    // The label may be given a picture of its own later (a user's photo in place of the generic
    // person): the icon is drawn again only while the label still shows the icon drawn last.
    auto shown = std::make_shared<qint64>(0);
    zo_theme::follow(label, [label, which, size, role, shown] {
        if (*shown != 0 && label->pixmap().cacheKey() != *shown)
            return;
        label->setPixmap(zoIcon(which, role ? zo_theme::theme().*role : zo_theme::theme().text).pixmap(size, size));
        *shown = label->pixmap().cacheKey();
    });
}
