/*
 * Events turn the current RootState into a new one: dispatch stores what an event's reduce returns
 * and emits themeChanged only when the brightness differs.
 */
#pragma once
// The root store: one process-wide state whose one changing setting is light or dark.

#include <QObject>
#include <QString>

enum class Brightness { Light, Dark };

struct ThemeState {
    Brightness brightness = Brightness::Light;
};

struct RootState {
    ThemeState theme;
    QString language = QStringLiteral("en");
    QString route = QStringLiteral("/readme");
};

class BaseUIEvent {
public:
    virtual ~BaseUIEvent() = default;
    // Works out the next state without changing `current`; dispatch replaces the whole state with
    // the result.
    virtual RootState reduce(const RootState& current) const = 0;
};

class ChangeThemeEvent : public BaseUIEvent {
public:
    RootState reduce(const RootState& current) const override;
};

class RootStore : public QObject {
    Q_OBJECT
public:
    const RootState& state() const { return m_state; }
    void dispatch(const BaseUIEvent& event);

signals:
    void themeChanged();

private:
    RootState m_state;
};

RootStore& rootStore();
