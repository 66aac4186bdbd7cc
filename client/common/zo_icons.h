#pragma once
// The program's icons, drawn as vector paths so they stay sharp at any scale and follow the
// palette's colours.

#include <QColor>
#include <QIcon>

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
    Warning,
};

// The icon in the given colour (the palette's text colour when none is given).
QIcon zoIcon(ZoIcon which, QColor color = QColor());
