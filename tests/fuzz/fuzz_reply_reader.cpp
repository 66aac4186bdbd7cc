// fuzz-sources: client/service/zo_reply.cpp
// fuzz-runs: 17000
// The request helper's reading of a reply body: a body is taken exactly when it is JSON within
// the nesting cap; whatever is taken can be printed, copied and read back unchanged.

#include "service/zo_reply.h"
#include "fuzz_support.h"

FUZZ_TARGET(data, size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    const bool isJson = Json::accept(body.constBegin(), body.constEnd());
    const bool shallow = jsonTooDeepAt(body) < 0;

    const ApiReply r = readReplyBody(200, true, QString(), body, true);
    FUZZ_CHECK(r.ok == (isJson && shallow));
    FUZZ_CHECK(r.ok == r.error.isEmpty());
    FUZZ_CHECK(r.body == body);
    if (r.ok) {
        // What the operations do with a reply: print it, copy it, read "code" and "msg".
        const Json copy = r.json;
        const std::string printed = copy.dump();
        const std::string pretty = copy.dump(2);
        FUZZ_CHECK(Json::parse(printed) == r.json);
        FUZZ_CHECK(Json::parse(pretty) == r.json);
        (void)r.code();
        (void)r.msg();
    } else {
        FUZZ_CHECK(r.json.is_null());
        FUZZ_CHECK(!r.codeIsZero());
    }
    // A refused status or a broken transfer is never taken, whatever the body.
    FUZZ_CHECK(!readReplyBody(500, true, QString(), body, true).ok);
    FUZZ_CHECK(!readReplyBody(200, false, QStringLiteral("cut"), body, true).ok);
    FUZZ_CHECK(readReplyBody(204, true, QString(), body, false).ok);
    return 0;
}
