#pragma once
// Connections an object made and later drops together, before it stops or deletes what they
// listen to. They are kept rather than looked up again: dropping undoes exactly what was
// connected, however it was connected (a member, a lambda, another context), and a connection
// that is already gone (dropped before, or its sender deleted) is passed over, not searched for.

#include <QObject>
#include <utility>
#include <vector>

class ZoLinks {
public:
    ZoLinks& operator<<(QMetaObject::Connection link)
    {
        m_links.push_back(std::move(link));
        return *this;
    }
    // Disconnects every kept connection that is still connected.
    void drop()
    {
        for (const QMetaObject::Connection& link : std::exchange(m_links, {}))
            if (link)
                QObject::disconnect(link);
    }

private:
    std::vector<QMetaObject::Connection> m_links;
};
