// The back office's products as the products page saves them: the whole product map of
// "/backend/updatebenifits" is kept (in-app purchase, model and subscription columns, and the
// benefit lines under "details"), on top of the back-office route that checks the token and the
// dealer scope and keeps the product's own texts.
//
// A product's status is kept as the text the page sends, whichever interface language it was
// saved in ("未上架"/"Not Listed", "已上架"/"Listed"); a language-neutral code would be kept the
// same way. A benefit line whose id is none of the product's stored lines (the editor gives a new
// line a random id) is new: it gets an id of the service's. A line id outside 0 to 999,999,999 is
// refused, as a strict service would.

#include "standin.h"

#include <httplib.h>
#include <set>

namespace standin {

namespace {

Json* productRowOf(Json& rows, int id)
{
    for (Json& r : rows)
        if (r.is_array() && !r.empty() && r[0] == id)
            return &r;
    return nullptr;
}

// 1 for true, a non-zero number or "1"/"true"; 0 otherwise.
int flagOf(const Json& v)
{
    if (v.is_boolean())
        return v.get<bool>() ? 1 : 0;
    if (v.is_number())
        return v.get<double>() != 0 ? 1 : 0;
    if (v.is_string())
        return v == "1" || v == "true" ? 1 : 0;
    return 0;
}

Json textOf(const Json& body, const char* key)
{
    const Json v = body.value(key, Json(""));
    return v.is_string() ? v : Json(v.is_null() ? "" : v.dump());
}

}  // namespace

void seedProducts(Json& data)
{
    Json& st = data["backoffice"];
    // The benefit line types the product editor names: 0 AI coins, 1 cloud storage, 2 4G data.
    st["productTypes"] = Json::array({Json::array({0, "AI豆"}), Json::array({1, "云存储"}), Json::array({2, "4G流量"})});
    st["nextBenefitLine"] = 1000;
}

void installProductRoutes(Standin& s)
{
    const std::string path = "/backend/updatebenifits";
    Handler office = s.routeFor("POST", path);
    s.route("POST", path, [office](Call& c) {
        const Json sent = c.jsonBody();
        if (sent.is_object() && sent.contains("details") && sent["details"].is_array())
            for (const Json& line : sent["details"])
                if (line.is_array() && !line.empty() &&
                    (!line[0].is_number_integer() || line[0].get<long long>() < 0 || line[0].get<long long>() > 999999999))
                    return c.reply(refused("权益编号无效 / a benefit line id must be 0 to 999999999"));
        Json& products = c.data["backoffice"]["products"];
        const size_t before = products.size();
        if (office)
            office(c);
        const Json reply = Json::parse(c.res.body, nullptr, false);
        if (!reply.is_object() || reply.value("code", -1) != 0)
            return;
        const Json body = c.jsonBody();
        const int id = body.contains("id") && body["id"].is_number_integer() ? body["id"].get<int>() : -1;
        const Json* details = body.contains("details") ? &body["details"] : nullptr;
        Json* row = id >= 0 ? productRowOf(products, id) : (products.size() > before ? &products.back() : nullptr);
        if (!row || row->size() < 14)
            return;
        (*row)[9] = flagOf(body.value("apple_product", Json(false)));
        (*row)[10] = textOf(body, "apple_product_id");
        (*row)[11] = textOf(body, "model");
        (*row)[12] = flagOf(body.value("issubscriber", Json(false)));
        (*row)[13] = textOf(body, "subgroupid");
        if (!details || !details->is_array())
            return;
        Json& st = c.data["backoffice"];
        const int productId = (*row)[0].get<int>();
        std::set<long long> stored;
        for (const Json& line : st["benefitLines"].value(std::to_string(productId), Json::array()))
            if (line.is_array() && !line.empty() && line[0].is_number_integer())
                stored.insert(line[0].get<long long>());
        Json lines = Json::array();
        for (Json line : *details) {
            if (!line.is_array() || line.size() < 12)
                continue;
            if (!line[0].is_number_integer() || !stored.count(line[0].get<long long>())) {
                line[0] = st["nextBenefitLine"].get<int>();
                st["nextBenefitLine"] = line[0].get<int>() + 1;
            }
            line[1] = productId;
            lines.push_back(line);
        }
        st["benefitLines"][std::to_string(productId)] = lines;
    });
}

}  // namespace standin
