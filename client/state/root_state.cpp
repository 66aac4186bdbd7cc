#include "root_state.h"

RootState ChangeThemeEvent::reduce(const RootState& current) const
{
    RootState next;  // a new state repeats the two fixed texts
    next.theme.brightness =
        current.theme.brightness == Brightness::Dark ? Brightness::Light : Brightness::Dark;
    return next;
}

void RootStore::dispatch(const BaseUIEvent& event)
{
    const Brightness before = m_state.theme.brightness;
    m_state = event.reduce(m_state);
    if (m_state.theme.brightness != before)
        emit themeChanged();
}

RootStore& rootStore()
{
    static RootStore* store = new RootStore();  // lives for the process, across restarts
    return *store;
}
