#pragma once
// The program's icons: glyphs of the Material Icons font, compiled into the program's resources.
// They stay sharp at any scale and take their colour from the palette unless a caller gives one.

#include <QColor>
#include <QIcon>

class QPainterPath;

enum class ZoIcon {
    ArrowLeft,
    ArrowRight,
    Copy,
    Check,
    Add,
    Edit,
    Delete,
    Close,
    Person,
    Chat,
    AudioTrack,
    Lock,
    Settings,
    Folder,
    More,
    Send,
    Mic,
    Play,
    Pause,
    Refresh,
    Back,
    FolderOpen,
    Headset,
    Menu,
    FirstPage,
    LastPage,
    CardMembership,
    Attach,
    Document,
    ClearAll,
    Image,
    Error,
    LocationCity,
    History,
    Verified,
    Search,
    Download,
    Schedule,
    Merge,
    Visibility,
    Summarize,
    Transcribe,
    Share,
    Translate,
    Stop,
    Work,
    School,
    Home,
    LightMode,
    DarkMode,
    Logout,
    Info,
    QuestionAnswer,
    Warning,
    Upload,
    Save,
    ViewQuilt,
    SelectAll,
    Cancel,
    OpenInFull,
    TrendingUp,
    FileCopy,
    ImportExport,
    Calculate,
    List,
    Widgets,
    BarChart,
    Book,
    Help,
    ArrowDown,
    Money,
    PrivacyTip,
    CleaningServices,
    ManageAccounts,
    LinkOff,
    ZoomIn,
    ZoomOut,
    BugReport,
    SwapHoriz,
    SupervisedUserCircle,
    DeviceHub,
    VerifiedUser,
    ProductionQuantityLimits,
    Reorder,
    MoveDown,
    DashboardCustomize,
    Count  // not an icon: the number of kinds
};

// The icon in the given colour (the palette's text colour at paint time when none is given, so it
// follows a change of theme). Disabled icons are drawn faded.
QIcon zoIcon(ZoIcon which, QColor color = QColor());
// The icon in a colour of the theme's palette, read when it paints, so it follows a change of theme.
struct zo_theme_color;
QIcon zoIcon(ZoIcon which, QColor zo_theme_color::*role);

// Shows the icon as a label's picture, `size` pixels square, in a colour of the theme's palette;
// drawn again in the new colour after a change of theme.
class QLabel;
void zoShowIcon(QLabel* label, ZoIcon which, int size, QColor zo_theme_color::*role = nullptr);

// The glyph's outline on a 24 by 24 box with its origin at the top left; empty when the icon font
// is missing or lacks the glyph.
QPainterPath zoIconPath(ZoIcon which);
