// The back office's staff accounts as the stand-in adds to them: the password "qvspzqxz!" of an
// edited account means "keep the current password", and a new account may not take it.

#include "standin.h"

#include <httplib.h>

namespace standin {

void installBackofficeSystemRoutes(Standin& s)
{
    Handler update = s.routeFor("GET", "/backend/updateemployee");
    if (!update)
        return;
    s.route("GET", "/backend/updateemployee", [update](Call& c) {
        static const std::string keep = "qvspzqxz!";
        if (c.param("password").value_or("") != keep)
            return update(c);
        if (c.param("id").value_or("") == "-1")
            return c.reply(Json{{"code", 1}, {"msg", "密码无效 / this password cannot be used"}});
        // The account keeps the password it had, under its login name as saved.
        const std::string id = c.param("id").value_or("");
        std::string oldLogin;
        for (const Json& e : c.data["backoffice"]["employees"])
            if (std::to_string(e[0].get<int>()) == id)
                oldLogin = e[1].get<std::string>();
        const Json before = c.data["backoffice"]["employeePasswords"];
        update(c);
        Json& passwords = c.data["backoffice"]["employeePasswords"];
        passwords = before;
        std::string login = oldLogin;
        for (const Json& e : c.data["backoffice"]["employees"])
            if (std::to_string(e[0].get<int>()) == id)
                login = e[1].get<std::string>();
        if (!oldLogin.empty() && login != oldLogin && before.contains(oldLogin)) {
            passwords[login] = before[oldLogin];
            passwords.erase(oldLogin);
        }
    });
}

}  // namespace standin
