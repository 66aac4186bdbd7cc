#pragma once
// The back office as an operator sees it: the stand-in, the operator holding a back-office
// token with the dealer selector loaded, and a window for the screen under test.

#include "fixture.h"
#include "kit/zo_be_table.h"

#include <QVBoxLayout>
#include <QWidget>

namespace testsupport {

struct OfficeScreen : ServiceFixture {
    OfficeScreen()
    {
        api->accessToken = QString::fromStdString(standin.issueToken("operator@velnor.test"));
        if (!wait(api->switchtobackend()))
            qFatal("the operator cannot enter the back office");
        api->isBackendUser = true;
        api->odmId = -1;
        if (!wait(api->gettoplevelodmlist()))
            qFatal("no dealer list");
        api->backendMode = true;
        window.resize(1280, 900);
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
    }
    // Puts the screen in the window and shows it.
    template <class W>
    W* show(W* screen)
    {
        window.layout()->addWidget(screen);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qWarning("the window was not exposed");
        return screen;
    }
    // The value of `key` in the last request to `path`, "<absent>" or "<no request>".
    std::string param(const std::string& path, const std::string& key)
    {
        auto seen = standin.lastRequest(path);
        return seen ? seen->param(key).value_or("<absent>") : "<no request>";
    }
    QWidget window;
};

// The first row of `table` whose `key` holds `value`, or -1.
inline int rowNamed(Velnor_table_display* table, const char* key, const std::string& value)
{
    const Json& rows = table->model()->rows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].value(key, std::string()) == value)
            return int(i);
    return -1;
}

}  // namespace testsupport
